// The markers a JPEG output carries, read as libjpeg meets them into
// records, as many as the metadata a file keeps allows. libjpeg's own
// saving keeps every one, however many: a file of thousands of 64 KB
// markers would cost gigabytes across the copies the run makes.
#pragma once

#include "formats/image_metadata.h"
#include "formats/metadata_allowance.h"

#include <jpeglib.h>

#include <cstdio>

struct JpegKeptMarkers {
    std::vector<MetadataRecord> records;
    MetadataAllowance allowance;
    uint8_t *gathering = nullptr; // a marker's bytes as read, in the decoder's pool
};

// Before jpeg_read_header: the kept markers go to markers, which must
// outlast the reading.
void ReadKeptJpegMarkers(j_decompress_ptr info, JpegKeptMarkers *markers);

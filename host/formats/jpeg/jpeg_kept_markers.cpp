#include "formats/jpeg/jpeg_kept_markers.h"

#include "formats/jpeg/jpeg_metadata.h"

#include <string>

namespace {

// libjpeg's stdio source never suspends: at the end of the file it warns,
// which is an error here, and hands out an end marker.
uint8_t NextByte(j_decompress_ptr info) {
    jpeg_source_mgr *source = info->src;
    if (source->bytes_in_buffer == 0)
        source->fill_input_buffer(info);
    --source->bytes_in_buffer;
    return *source->next_input_byte++;
}

std::string MarkerName(int code) {
    return code == 0xFE ? "COM marker" : "APP" + std::to_string(code - 0xE0) + " marker";
}

boolean KeepMarker(j_decompress_ptr info) {
    auto *markers = static_cast<JpegKeptMarkers *>(info->client_data);
    const uint32_t high = NextByte(info);
    const uint32_t length = (high << 8 | NextByte(info));
    const uint32_t dataBytes = length < 2 ? 0 : length - 2;
    const int code = info->unread_marker;
    if (!markers->allowance.Keep(MarkerName(code), dataBytes)) {
        if (dataBytes > 0)
            info->src->skip_input_data(info, static_cast<long>(dataBytes));
        return TRUE;
    }
    MetadataRecord record{static_cast<uint32_t>(code), std::vector<uint8_t>(dataBytes), false};
    for (uint8_t &byte : record.data)
        byte = NextByte(info);
    markers->records.push_back(std::move(record));
    return TRUE;
}

} // namespace

void ReadKeptJpegMarkers(j_decompress_ptr info, JpegKeptMarkers *markers) {
    info->client_data = markers;
    for (int marker : KeptJpegMarkers)
        jpeg_set_marker_processor(info, marker, KeepMarker);
}

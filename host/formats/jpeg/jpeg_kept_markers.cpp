#include "formats/jpeg/jpeg_kept_markers.h"

#include "formats/jpeg/jpeg_markers.h"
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
    // An error jumps out of NextByte past every C++ destructor, so the
    // bytes gather in libjpeg's own pool, which jpeg_destroy frees, and
    // become a record only once all are read.
    if (!markers->gathering)
        markers->gathering = static_cast<uint8_t *>((*info->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, MaxMarkerData));
    for (uint32_t i = 0; i < dataBytes; ++i)
        markers->gathering[i] = NextByte(info);
    markers->records.push_back(MetadataRecord{
        static_cast<uint32_t>(code),
        std::vector<uint8_t>(markers->gathering, markers->gathering + dataBytes), false});
    return TRUE;
}

} // namespace

void ReadKeptJpegMarkers(j_decompress_ptr info, JpegKeptMarkers *markers) {
    info->client_data = markers;
    for (int marker : KeptJpegMarkers)
        jpeg_set_marker_processor(info, marker, KeepMarker);
}

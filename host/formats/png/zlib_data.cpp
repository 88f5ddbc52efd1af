/*
 * Packs and unpacks whole zlib streams in memory. Inflating runs through a fixed buffer and gives
 * up once the output passes the caller's limit, so a small stream cannot grow without bound.
 * Deflating sizes its output for the worst case first and trims it afterwards.
 */
#include "formats/png/zlib_data.h"

#include <zlib.h>

std::optional<std::vector<uint8_t>> Inflate(const uint8_t *data, size_t size, size_t maxBytes) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    std::vector<uint8_t> out;
    uint8_t buffer[16384];
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        // Checked after the append, so out overshoots maxBytes by one buffer at most, and a stream
        // that ends in that same round still fails.
        if (out.size() > maxBytes)
            status = Z_MEM_ERROR;
        else if (status == Z_BUF_ERROR && stream.avail_in == 0)
            status = Z_DATA_ERROR; // cut short
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t> &data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

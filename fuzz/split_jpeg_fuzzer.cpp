// The split JPEG decoder and libjpeg's serial decode on the same bytes:
// where the split decoder takes the file, the serial decode must succeed
// with the same pixels. The file's size chooses how finely it is cut.
#include "formats/jpeg/jpeg_bytes.h"
#include "formats/jpeg/jpeg_split_decode.h"
#include "fuzz_target.h"
#include "threads/worker_pool.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

const uint64_t PixelCap = 1u << 22;

struct Jump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Reads the header of jpeg into info; false where libjpeg refuses it.
bool ReadHeader(const std::vector<uint8_t> &jpeg, jpeg_decompress_struct *info, Jump *errors) {
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(info, TRUE);
    return true;
}

// Whether the header reads and tells of no more than PixelCap pixels.
bool SmallEnough(const std::vector<uint8_t> &jpeg) {
    jpeg_decompress_struct info{};
    Jump errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr codec) {
        longjmp(reinterpret_cast<Jump *>(codec->err)->jump, 1);
    };
    errors.manager.emit_message = [](j_common_ptr, int) {};
    const bool small = ReadHeader(jpeg, &info, &errors) &&
                       uint64_t{info.image_width} * info.image_height <= PixelCap;
    jpeg_destroy_decompress(&info);
    return small;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static WorkerPool pool(3);
    const JpegSplit split = {1 + size % 13, static_cast<uint32_t>(1 + size / 13 % 3), 2};
    std::vector<uint8_t> jpeg(data, data + size);
    if (!SmallEnough(jpeg))
        return 0;
    std::unique_ptr<SplitJpegDecode> decode = SplitJpegDecode::Open(jpeg, pool, split);
    if (!decode)
        return 0;
    const std::optional<BgrImage> serial = DecodeJpegBytes(jpeg, PixelCap);
    if (!serial)
        std::abort(); // taken by the split decoder, refused by the serial one
    const size_t rowBytes = size_t{serial->width} * 3;
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < serial->height; ++y)
        if (decode->ReadRow(row.data()) ||
            !std::equal(row.begin(), row.end(), serial->pixels.begin() + y * rowBytes))
            std::abort();
    return 0;
}

/*
 * Puts each input through the shared round trip as a BMP.
 */
#include "fuzz_target.h"
#include "codec_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CodecRoundTrip(data, size, ImageFormat::Bmp);
    return 0;
}

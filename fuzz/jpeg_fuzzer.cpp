/*
 * Runs each fuzz input through the codec round trip with JpegFormat.
 */
#include "fuzz_target.h"
#include "codec_round_trip.h"
#include "formats/jpeg/jpeg_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CodecRoundTrip(data, size, JpegFormat);
    return 0;
}

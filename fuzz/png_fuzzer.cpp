/*
 * Runs each fuzz input through the codec round trip with PngFormat.
 */
#include "fuzz_target.h"
#include "codec_round_trip.h"
#include "formats/png/png_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CodecRoundTrip(data, size, PngFormat);
    return 0;
}

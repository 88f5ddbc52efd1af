// What the host knows of an image format, in one place: its names, how its
// files begin, what its fields hold, what it keeps besides pixels, and its
// decoder and encoder. Each format defines one in its own folder and the
// registry lists them; nothing else in the host tells formats apart.
#pragma once

#include "formats/decode_limits.h"
#include "values/host_error.h"
#include "values/settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileEnd;
class ImageSink;
class ImageSource;
class WorkerPool;
struct ImageMetadata;

struct ImageShape {
    int32_t width, height;
    int channels; // 3: blue, green, red; 4: with alpha after them
};

// What a format can carry besides its pixels, as bits of ImageFormat::holds.
enum MetadataKind : unsigned {
    HoldsIcc = 1u << 0,
    HoldsExif = 1u << 1,
    HoldsXmp = 1u << 2,
    HoldsOrientation = 1u << 3,
    HoldsDensity = 1u << 4,
    HoldsComments = 1u << 5,
    HoldsPages = 1u << 6,
};

struct ImageFormat {
    // Reads the header from file, which stays the caller's, and checks the
    // dimensions against limits, keeping no more metadata than they allow;
    // no pixel is decoded before Start. On failure returns null and sets
    // *failure.
    using SourceOpener = std::unique_ptr<ImageSource> (*)(FILE *file, const DecodeLimits &limits,
                                                          Failure *failure);
    // Writes the header to file, which stays the caller's, carrying what of
    // metadata the format holds unless settings say strip; what cannot be
    // carried is said in *warnings. Work that splits goes to pool.
    using SinkOpener = std::unique_ptr<ImageSink> (*)(FILE *file, const ImageShape &shape,
                                                      const ImageMetadata &metadata,
                                                      const EncodeSettings &settings,
                                                      WorkerPool &pool,
                                                      std::vector<std::string> *warnings,
                                                      Failure *failure);

    const char *name;                       // in messages, and lower case as --format takes it
    std::array<const char *, 4> extensions; // lower case; the first is the one outputs get
    bool (*sniff)(const uint8_t *bytes, size_t length); // over the first SignatureBytes
    uint32_t largestSide; // what its header fields or its library hold
    // Fails for sizes whose file the format's fields cannot describe, past
    // the largest side; null when the side is the only limit.
    std::optional<Failure> (*checkFileSize)(uint32_t width, uint32_t height);
    bool mustSeek;  // read and written out of order: never a pipe
    unsigned holds; // MetadataKind bits
    SourceOpener openSource;
    SinkOpener openSink;
    // The options that tune the encoder, as rq-sep names them
    std::array<const char *, 6> encoderOptions;
    // What the encoder must hold at once beyond a few rows: the whole image
    // for an encoder that takes only whole images; null for one that streams.
    uint64_t (*sinkWholeImageBytes)(const ImageShape &shape);
    // What a byte of a file takes on the file's own thread, read or written
    // (what the pool's threads take over does not count), measured on
    // 24 Mpix photos: a batch starts its costliest files first.
    uint32_t nanosecondsPerByte;
    // Rewrites metadata's records, this format's own, so that its colour is
    // told by its iccProfile alone: the records of the colour they told
    // dropped, the profile's put in. Null where the sink writes only the
    // parsed fields.
    void (*recordProfile)(ImageMetadata *metadata);
    // A walk that finds where a file of the format ends, for images one
    // after another in a stream; null where the end cannot be told without
    // reading the file out of order.
    std::unique_ptr<FileEnd> (*fileEnd)();
};

// The extension a file of the format is given, with its dot.
inline std::string ExtensionOf(const ImageFormat &format) {
    return std::string(".") + format.extensions[0];
}

// libtiff over a stdio stream, with its errors kept for the file's
// failure instead of printed, and no single allocation past a limit.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <tiffio.h>

// No single allocation of libtiff's may be larger: a strip or a tile of a
// sane file is far smaller, and a lying header must not cost gigabytes.
constexpr tmsize_t MaxTiffAllocation = tmsize_t{256} << 20;

struct TiffFile {
    TIFF *tiff = nullptr;
    FILE *file = nullptr;
    std::string error; // libtiff's last error, "" when none
    // Unknown tags of a type libtiff cannot hold, which it calls an error
    // yet reads the directory without, as other readers do: metadata
    // left out, not a fault of the image. Taken by whoever notes them.
    std::vector<uint32_t> unreadTags;
    int streamErrno = 0; // why a write or seek of the stream first failed

    TiffFile() = default;
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;
    ~TiffFile(); // closes the TIFF, which flushes a written one, not the stream

    // mode "r" or "w"; stream must be seekable (the format's descriptor
    // says so, and the pipeline refuses pipes). False on failure, with error.
    bool Open(FILE *stream, const char *mode, tmsize_t maxAllocation);
    // Closes the TIFF now; false when that fails (for a written one).
    bool Close();
    // What went wrong: the system's reason when the stream failed, which
    // libtiff reports only as its own "IO error".
    std::string Error() const;
};

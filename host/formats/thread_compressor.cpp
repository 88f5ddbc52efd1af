#include "formats/thread_compressor.h"

#include <libdeflate.h>

#include <pthread.h>

namespace {

// A thread_local with a destructor registers it on first use, and glibc
// aborts the program when that registration finds no memory; a thread
// key's destructor needs no registration per thread.
pthread_key_t CompressorKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        pthread_key_create(&made, [](void *compressor) {
            libdeflate_free_compressor(static_cast<libdeflate_compressor *>(compressor));
        });
        return made;
    }();
    return key;
}

struct HeldCompressor {
    libdeflate_compressor *compressor;
    int level;
};
thread_local HeldCompressor held = {nullptr, -1};

} // namespace

libdeflate_compressor *ThreadCompressor(int level) {
    if (held.compressor && held.level == level)
        return held.compressor;
    libdeflate_free_compressor(held.compressor);
    held = {libdeflate_alloc_compressor(level), level};
    if (pthread_setspecific(CompressorKey(), held.compressor) != 0) {
        libdeflate_free_compressor(held.compressor);
        held.compressor = nullptr;
    }
    return held.compressor;
}

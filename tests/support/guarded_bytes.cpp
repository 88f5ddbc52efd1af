/*
 * Maps whole pages for the bytes plus one more page, and takes away all access to that last one.
 * The bytes are pushed up against it, so any slack lies before data() and an underrun may go
 * unnoticed.
 */
#include "guarded_bytes.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageSize() {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

} // namespace

GuardedBytes::GuardedBytes(size_t size) : size_(size) {
    const size_t page = PageSize();
    // Rounds up to whole pages: with 4096-byte pages, 105 bytes take 4096 and data() starts at
    // offset 3991. A size of 0 leaves only the guard page.
    const size_t usable = (size + page - 1) / page * page;
    mapped_ = usable + page;
#ifdef _WIN32
    base_ = static_cast<unsigned char *>(
        VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (!base_ || !VirtualProtect(base_ + usable, page, PAGE_NOACCESS, &old))
        throw std::runtime_error("cannot map guarded bytes");
#else
    void *mapped =
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("cannot map guarded bytes");
    base_ = static_cast<unsigned char *>(mapped);
    if (mprotect(base_ + usable, page, PROT_NONE) != 0)
        throw std::runtime_error("cannot protect the guard page");
#endif
    end_ = base_ + usable;
}

GuardedBytes::~GuardedBytes() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

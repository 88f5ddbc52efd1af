/*
 * Creates a memfd whose size is fixed by seals and maps it for reading and writing; the object
 * then owns both descriptor and mapping.
 */
#include "run/module/shared_memory.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

std::unique_ptr<SharedMemory> SharedMemory::Create(size_t bytes, std::string *error) {
    // mmap refuses a length of 0, so an empty request still gets one byte.
    const size_t mapped = bytes ? bytes : 1;
    const int fd = memfd_create("rq-sep-rows", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    void *data = MAP_FAILED;
    // Sized before it is sealed, since the seals forbid any later change of size.
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(mapped)) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        *error =
            std::string("cannot share rows with the plug-in's process: ") + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(
        new SharedMemory(fd, static_cast<uint8_t *>(data), mapped));
}

SharedMemory::~SharedMemory() {
    munmap(data_, mapped_);
    close(fd_);
}

// Memory shared with a module's process: a sealed memfd, so that the other
// side can neither shrink it under our mapping nor grow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SharedMemory {
public:
    // Memory for bytes bytes, zeroed; on failure returns nothing and says
    // why in *error.
    static std::unique_ptr<SharedMemory> Create(size_t bytes, std::string *error);
    ~SharedMemory();
    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;

    uint8_t *Data() const { return data_; }
    int Descriptor() const { return fd_; }

private:
    SharedMemory(int fd, uint8_t *data, size_t mapped) : fd_(fd), data_(data), mapped_(mapped) {}

    int fd_;
    uint8_t *data_;
    size_t mapped_;
};

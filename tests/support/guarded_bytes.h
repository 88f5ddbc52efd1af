// Bytes that end where an inaccessible page begins, so that reading or
// writing one byte past them faults at once.
#pragma once

#include <cstddef>

class GuardedBytes {
public:
    explicit GuardedBytes(size_t size);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    unsigned char *data() const { return end_ - size_; }
    size_t size() const { return size_; }

private:
    size_t size_, mapped_;
    unsigned char *base_, *end_;
};

// The memory of a whole run, shared by its workers. Streamed images need
// a few rows; an image that must be decoded or encoded whole (each format's
// decoder and descriptor say when) first reserves what that needs, waiting
// while others hold the budget, so that -j never multiplies it past the
// total.
#pragma once

#include "values/host_error.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t total) : total_(total) {}
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    uint64_t Total() const { return total_; }

    // Holds bytes of the budget until it goes out of scope.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(const Reservation &) = delete;
        Reservation &operator=(const Reservation &) = delete;
        ~Reservation();

    private:
        friend class MemoryBudget;
        MemoryBudget *budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    // Waits until need bytes are free and takes them into *reservation,
    // which must be empty; fails at once when need alone is over the total.
    std::optional<Failure> Reserve(uint64_t need, Reservation *reservation);

private:
    void Release(uint64_t bytes);

    const uint64_t total_;
    uint64_t used_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

// A quarter of the machine's physical memory.
uint64_t DefaultMemoryBudget();

// 268435456 as "256M", 1536 as "1536": as --max-memory takes it.
std::string MaxMemoryText(uint64_t bytes);

/*
 * Makes callers wait on a condition variable until their bytes fit under a fixed total, gives the
 * bytes back when a reservation is destroyed, and words byte counts for messages.
 */
#include "run/memory_budget.h"

#include "run/usable_machine.h"

#include "values/number_text.h"

#include <unistd.h>

MemoryBudget::Reservation::~Reservation() {
    if (budget_)
        budget_->Release(bytes_);
}

std::optional<Failure> MemoryBudget::Reserve(uint64_t need, Reservation *reservation) {
    if (need > total_) {
        return Failure{HostError::OutOfMemory, "needs " + MebibytesText(need) +
                                                   ", more than --max-memory " +
                                                   MaxMemoryText(total_)};
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Written as a subtraction because used_ never passes total_, so it cannot wrap, whereas used_
    // + need could.
    freed_.wait(lock, [&] { return total_ - used_ >= need; });
    used_ += need;
    reservation->budget_ = this;
    reservation->bytes_ = need;
    return std::nullopt;
}

void MemoryBudget::Release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        used_ -= bytes;
    }
    // Waiters want different amounts, so all are woken to test their own need again.
    freed_.notify_all();
}

uint64_t DefaultMemoryBudget() { return UsableMemory() / 4; }

std::string MaxMemoryText(uint64_t bytes) {
    static const char suffixes[] = "KMG";
    int unit = -1;
    // Zero is kept out because it divides evenly each time and would end as "0G".
    while (unit < 2 && bytes != 0 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + (unit >= 0 ? std::string(1, suffixes[unit]) : "");
}

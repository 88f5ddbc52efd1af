#include "files/interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Every signal whose default action ends the program and that a user or
// the system sends to stop it.
const int EndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                             SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

sigset_t EndingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : EndingSignals)
        sigaddset(&set, signal);
    return set;
}

std::atomic<bool> ending{false};
std::atomic<int> sectionsOpen{0};

// Registered names, without a lock: a slot is claimed (Writing), filled,
// then published (Live); the handler removes only Live names.
enum SlotState { Free, Writing, Live };
// Initialised at compile time, so that the 8 MiB stay untouched pages of
// zeros until used: set up at start, they cost every run 2,048 page faults.
struct Slot {
    std::atomic<int> state{Free};
    char path[PATH_MAX]{};
};
constexpr int SlotCount = 2048;
Slot slots[SlotCount];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may use only lock-free atomics");

void Say(const char *text) {
    // Only when the write cannot block: nobody may be reading standard error.
    pollfd target = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&target, 1, 0) == 1 && (target.revents & POLLOUT))
        (void)!write(STDERR_FILENO, text, std::strlen(text));
}

void OnEndingSignal(int signal) {
    const int savedErrno = errno;
    ending.store(true);
    timespec pause = {0, 1000000};
    for (int waited = 0; sectionsOpen.load() > 0 && waited < 1000; ++waited)
        nanosleep(&pause, nullptr);
    for (Slot &slot : slots)
        if (slot.state.load() == Live)
            unlink(slot.path);
    Say("\nrq-sep: interrupted\n");

    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    errno = savedErrno; // only for signals whose default is to carry on
}

} // namespace

void InstallInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    action.sa_mask = EndingSet();
    for (int signal : EndingSignals) {
        struct sigaction previous;
        // a signal ignored by whoever started us stays ignored, as nohup expects
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

EndingSignalsBlocked::EndingSignalsBlocked() {
    sigset_t set = EndingSet();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

NamingSection::NamingSection() {
    sectionsOpen.fetch_add(1);
    open_ = !ending.load();
}

NamingSection::~NamingSection() { sectionsOpen.fetch_sub(1); }

RegisteredName::RegisteredName(const char *path) : slot_(-1) {
    if (std::strlen(path) >= PATH_MAX)
        return;
    for (int i = 0; i < SlotCount; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Writing)) {
            std::strcpy(slots[i].path, path);
            slots[i].state.store(Live);
            slot_ = i;
            return;
        }
    }
}

RegisteredName::~RegisteredName() {
    if (slot_ >= 0)
        slots[slot_].state.store(Free);
}

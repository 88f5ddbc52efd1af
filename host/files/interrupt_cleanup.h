// What an interrupt must not leave behind. Outputs are written unnamed and
// get a name only at the very end, in a short naming section; a signal that
// ends the program waits for the sections in progress (a second at most),
// lets no new one start, removes every temporary name still registered,
// and then ends the program by the same signal, as a shell expects.
//
// The handler takes no lock and calls only async-signal-safe functions, so
// a worker blocked on a full pipe or holding any lock cannot stall it.
#pragma once

#include <csignal>

// Installs the handlers, and ignores SIGPIPE and SIGXFSZ so that they
// surface as write errors (EPIPE, EFBIG) of the file concerned. Call once,
// from the main thread, before any other thread starts.
void InstallInterruptCleanup();

// Blocks the ending signals in this thread for its lifetime, and in every
// thread it starts meanwhile: workers run so, and the main thread, which
// only waits for them, takes the signals.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked();
    ~EndingSignalsBlocked();
    EndingSignalsBlocked(const EndingSignalsBlocked &) = delete;
    EndingSignalsBlocked &operator=(const EndingSignalsBlocked &) = delete;

private:
    sigset_t saved_;
};

// A stretch during which a file may get a name. Starting one fails once
// the program is being ended.
class NamingSection {
public:
    NamingSection();
    ~NamingSection();
    NamingSection(const NamingSection &) = delete;
    NamingSection &operator=(const NamingSection &) = delete;

    bool Open() const { return open_; }

private:
    bool open_;
};

// A temporary name the handler removes if the program ends while it is
// registered. Register inside a NamingSection, before the name exists.
class RegisteredName {
public:
    explicit RegisteredName(const char *path);
    ~RegisteredName();
    RegisteredName(const RegisteredName &) = delete;
    RegisteredName &operator=(const RegisteredName &) = delete;

    bool Registered() const { return slot_ >= 0; }

private:
    int slot_;
};

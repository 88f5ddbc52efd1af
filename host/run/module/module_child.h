// A foreign module's box: this program started again as the supervisor of
// the module's process (run/module/module_box.h), which the host speaks
// to over a socket. Ended, everything in it, and reaped when dropped.
#pragma once

#include "run/module/module_host_protocol.h"

#include <memory>
#include <string>

#include <sys/types.h>

class ModuleChild {
public:
    // Starts the box of the module at path on terms, handing it rowMemory
    // (-1: none). On failure returns nothing and says why in *error.
    static std::unique_ptr<ModuleChild> Start(const std::string &path, const ModuleBoxTerms &terms,
                                              int rowMemory, std::string *error);
    ~ModuleChild();
    ModuleChild(const ModuleChild &) = delete;
    ModuleChild &operator=(const ModuleChild &) = delete;

    enum class Heard { Message, Ended, Silent };
    // Hands message over within timeoutMilliseconds: Message once it went.
    // A child that keeps to its turn has taken the last answer before it
    // speaks, so only one that has not leaves the host waiting (Silent).
    Heard Send(const ModuleMessage &message, int timeoutMilliseconds);
    // Waits at most timeoutMilliseconds for the child's next message.
    Heard Receive(ModuleMessage *message, int timeoutMilliseconds);

    // Once it has Ended: "exited with status 0", "crashed (Segmentation fault)".
    std::string HowItEnded();

private:
    ModuleChild(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
    // Has the supervisor end the box, and waits for it to, a while.
    void EndTheBox();

    pid_t pid_;
    int socket_;
    bool reaped_ = false;
};

// A foreign module's process: this program started again as the module's
// host, spoken to over a socket. Killed and reaped when dropped.
#pragma once

#include "run/module/module_host_protocol.h"

#include <memory>
#include <string>

#include <sys/types.h>

class ModuleChild {
public:
    // Starts the host of the module at path, handing it rowMemory (-1:
    // none). On failure returns nothing and says why in *error.
    static std::unique_ptr<ModuleChild> Start(const std::string &path, int rowMemory,
                                              std::string *error);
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

    pid_t pid_;
    int socket_;
    bool reaped_ = false;
};

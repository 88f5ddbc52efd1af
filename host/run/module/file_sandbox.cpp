#include "run/module/file_sandbox.h"

#include <cstdint>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The rights and structures of later kernels than the headers built with.
constexpr uint64_t ExecuteFile = LANDLOCK_ACCESS_FS_EXECUTE,
                   WriteFile = LANDLOCK_ACCESS_FS_WRITE_FILE,
                   ReadFile = LANDLOCK_ACCESS_FS_READ_FILE, ReadDir = LANDLOCK_ACCESS_FS_READ_DIR,
                   Refer = uint64_t{1} << 13, // ABI 2
    Truncate = uint64_t{1} << 14,             // ABI 3
    IoctlDev = uint64_t{1} << 15;             // ABI 5
constexpr uint64_t FileSystemRights =
    ExecuteFile | WriteFile | ReadFile | ReadDir | LANDLOCK_ACCESS_FS_REMOVE_DIR |
    LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
    LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
    LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM | Refer | Truncate | IoctlDev;
constexpr uint64_t BindTcp = 1, ConnectTcp = 2;                  // ABI 4
constexpr uint64_t AbstractUnixSocketScope = 1, SignalScope = 2; // ABI 6

struct RulesetAttributes {
    uint64_t handledFileSystem, handledNetwork, scoped;
};

// Whatever the ABI, only these: a folder's files and listing, or a file.
constexpr uint64_t ReadFolder = ReadFile | ReadDir, ReadOneFile = ReadFile;

struct Readable {
    const char *path;
    uint64_t rights;
};

// What the dynamic loader reads to load a module and the libraries it
// needs, where this system has them, and the module's own process.
const Readable SystemLibraries[] = {
    {"/usr/lib", ReadFolder},   {"/lib", ReadFolder},           {"/lib64", ReadFolder},
    {"/usr/lib64", ReadFolder}, {"/usr/local/lib", ReadFolder}, {"/etc/ld.so.cache", ReadOneFile},
    {"/proc/self", ReadFolder},
};

int CreateRuleset(const RulesetAttributes *attributes, size_t size, uint32_t flags) {
    return static_cast<int>(syscall(SYS_landlock_create_ruleset, attributes, size, flags));
}

// Lets the ruleset read beneath path (a folder, or a file alone) when
// the system has it.
void AllowReading(int ruleset, const char *path, uint64_t rights) {
    const int beneath = open(path, O_PATH | O_CLOEXEC);
    if (beneath < 0)
        return;
    landlock_path_beneath_attr rule = {};
    rule.allowed_access = rights;
    rule.parent_fd = beneath;
    syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    close(beneath);
}

} // namespace

bool ConfineFiles(const char *modulePath) {
    const int abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    RulesetAttributes attributes = {FileSystemRights, BindTcp | ConnectTcp,
                                    AbstractUnixSocketScope | SignalScope};
    switch (abi) {
    case 1:
        attributes.handledFileSystem &= ~Refer;
        [[fallthrough]];
    case 2:
        attributes.handledFileSystem &= ~Truncate;
        [[fallthrough]];
    case 3:
        attributes.handledNetwork = 0;
        [[fallthrough]];
    case 4:
        attributes.handledFileSystem &= ~IoctlDev;
        [[fallthrough]];
    case 5:
        attributes.scoped = 0;
        break;
    default:
        break;
    }
    const int ruleset = CreateRuleset(&attributes, sizeof attributes, 0);
    if (ruleset < 0)
        return false;
    for (const Readable &readable : SystemLibraries)
        AllowReading(ruleset, readable.path, readable.rights);
    AllowReading(ruleset, modulePath, ReadOneFile);
    const bool confined = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                          syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return confined;
}

#include "run/module/call_filter.h"

#include <cerrno>
#include <cstdint>

#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// By name, so that calls the installed libseccomp does not know are
// skipped rather than missing the build.
const char *const Refused[] = {
    "socket",
    "connect",
    "bind",
    "listen",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "pidfd_open",
    "pidfd_getfd",
    "pidfd_send_signal",
    "execve",
    "execveat",
    "mount",
    "umount2",
    "setns",
    "unshare",
    "pivot_root",
    "chroot",
    "open_tree",
    "move_mount",
    "fsopen",
    "fsconfig",
    "fsmount",
    "fspick",
    "mount_setattr",
    "keyctl",
    "add_key",
    "request_key",
    "bpf",
    "perf_event_open",
    "userfaultfd",
    "io_uring_setup",
    "io_uring_enter",
    "io_uring_register",
    "kexec_load",
    "kexec_file_load",
    "init_module",
    "finit_module",
    "delete_module",
    "swapon",
    "swapoff",
    "reboot",
    "acct",
    "quotactl",
    "open_by_handle_at",
    "migrate_pages",
    "move_pages",
    "chmod",
    "fchmod",
    "fchmodat",
    "fchmodat2",
    "chown",
    "fchown",
    "lchown",
    "fchownat",
    "truncate",
    "utime",
    "utimes",
    "utimensat",
    "futimesat",
    "setxattr",
    "lsetxattr",
    "fsetxattr",
    "removexattr",
    "lremovexattr",
    "fremovexattr",
};

// Calls that take the process to signal first: allowed only for this one.
const char *const Signalling[] = {"kill", "tgkill", "tkill", "rt_sigqueueinfo",
                                  "rt_tgsigqueueinfo"};

// A new namespace gives a process the rights to undo the sandbox.
constexpr uint64_t NamespaceFlags[] = {CLONE_NEWUSER, CLONE_NEWNS,  CLONE_NEWPID,   CLONE_NEWNET,
                                       CLONE_NEWIPC,  CLONE_NEWUTS, CLONE_NEWCGROUP};

// Typing into the terminal, or its console's own controls.
constexpr uint64_t TerminalInput[] = {TIOCSTI, TIOCLINUX};

bool Build(scmp_filter_ctx filter) {
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    bool built = true;
    for (const char *name : Refused) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR)
            built &= seccomp_rule_add(filter, refuse, call, 0) == 0;
    }
    const uint64_t self = static_cast<uint64_t>(getpid());
    for (const char *name : Signalling) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR)
            built &= seccomp_rule_add(filter, refuse, call, 1, SCMP_A0(SCMP_CMP_NE, self)) == 0;
    }
    for (uint64_t flag : NamespaceFlags)
        built &= seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)) == 0;
    for (uint64_t request : TerminalInput)
        built &= seccomp_rule_add(filter, refuse, SCMP_SYS(ioctl), 1,
                                  SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffu, request)) == 0;
    // its flags cannot be looked into: the C library falls back to clone
    built &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // calls of another architecture's numbering would pass every rule above
    built &= seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(ENOSYS)) == 0;
    built &= seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    // A tree of comparisons rather than a list: the kernel runs the filter
    // for every call number when it is installed, once per file.
    seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    return built;
}

} // namespace

bool RefuseReachingCalls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return false;
    const bool installed = Build(filter) && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return installed;
}

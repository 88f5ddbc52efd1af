// seccomp, through libseccomp, set on a module's process before the module
// is loaded: the system calls that reach past the process, or change what
// the sandbox holds, fail with EPERM rather than kill it, so that a module
// that merely tries goes on with an error. Refused: creating sockets (the
// host's socket is given), connecting, binding and listening; tracing and
// reading or writing another process's memory; signalling any process but
// its own; running a program; mounts, namespaces, changing root; keys,
// BPF, performance counters, userfaultfd, io_uring (whose requests would
// pass no filter); the modes, owners, times and extended attributes of
// files, which Landlock leaves alone; typing into the terminal.
#pragma once

// Installs the filter on this process and every process it starts; false
// when the kernel has no seccomp filters.
bool RefuseReachingCalls();

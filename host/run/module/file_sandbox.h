// Landlock, the kernel's access control for unprivileged processes, set
// on a module's process before the module is loaded: it may read its own
// file, the system's libraries and its own process's entries under /proc,
// and nothing else; it may write, create, remove or rename nothing; it
// may neither bind nor connect a TCP socket where the kernel's Landlock
// has network rules, nor signal or reach into a process outside its own
// where it has scopes. Each right the kernel's Landlock does not know is
// left out, as its documentation's best-effort use does.
#pragma once

// Confines this process and every process it starts; false when the
// kernel has no Landlock (or it is disabled), nothing confined then.
bool ConfineFiles(const char *modulePath);

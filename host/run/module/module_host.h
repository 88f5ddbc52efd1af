// The child's side: the process of the box that runs a foreign module, so
// that whatever the module does to its own process cannot reach the
// host's. Its memory bounded and its sandbox set up, it tells the host
// what the sandbox lacks, loads the module, answers one request (the
// title, or one image's run) and ends.
#pragma once

#include "run/module/module_host_protocol.h"

// The whole life of the module's process; returns its exit status.
int RunModuleHost(const char *modulePath, const ModuleBoxTerms &terms);

// The cores this process may run on: those of its CPU affinity, which
// taskset, cgroups' cpusets and container limits narrow, or the machine's.
#pragma once

unsigned AvailableCores();

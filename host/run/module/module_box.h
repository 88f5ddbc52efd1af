// The box a foreign module runs in: this program started again with the
// hidden argument, as a small supervisor. It starts the module's own
// process in a process group of its own, where the module is loaded only
// once its memory is bounded and its sandbox set up, and is the subreaper
// of everything that process starts: once the module's process ends, or
// the host ends the box, the group is killed, then every process that
// left it, so that none outlives its file holding the host's standard
// error. It stays in the host's process group, so that Ctrl-Z at the
// terminal stops it, and it stops and continues the module's group in turn.
#pragma once

// The supervisor's whole life, from the program's arguments; it ends as
// the module's process ended, by its exit status or its signal.
int RunModuleBox(int argc, char **argv);

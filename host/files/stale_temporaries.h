// Named temporaries are locked while their writer lives, so that a writer
// killed outright (SIGKILL, a power cut) leaves one that a later run can
// tell from one still being written, and remove.
#pragma once

#include <string>

// Marks the output open on fd as written by a live process, for as long
// as the descriptor stays open.
bool LockAsLive(int fd);

// Removes from directory the temporaries whose writer is gone, once per
// directory in a run.
void RemoveStaleTemporaries(const std::string &directory);

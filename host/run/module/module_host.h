// The child's side: this program re-executed to run a foreign module, so
// that whatever the module does to its own process cannot reach the
// host's. It answers one request (the title, or one image's run) and ends.
#pragma once

// The whole life of the child; returns its exit status.
int RunModuleHost(const char *modulePath);

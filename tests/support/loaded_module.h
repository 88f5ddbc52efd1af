// The module under test, loaded the way a host loads it, from the file
// beside the test program.
#pragma once

#include "module_loader.h"

// Loaded once per process; fails the calling test if it cannot be.
const LoadedModule &TheModule();

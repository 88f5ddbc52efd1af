// The module under test, loaded the way a host loads it, from the file
// beside the test program.
#pragma once

#include "module_loader.h"
#include "program_directory.h"

// Loaded once per process, before the first test; the run stops at once
// if it cannot be.
const LoadedModule &TheModule();

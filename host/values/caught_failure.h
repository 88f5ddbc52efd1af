#pragma once

#include "values/host_error.h"

// Inside a catch (...): what the exception in flight means for the file.
// An allocation that failed is the file's "out of memory"; anything else
// is a fault of the host.
Failure FailureOfCaughtException();

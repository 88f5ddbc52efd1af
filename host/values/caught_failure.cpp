/*
 * Rethrows the exception being handled so that typed handlers can sort it into a Failure. With no
 * exception in flight, the bare throw would end the process.
 */
#include "values/caught_failure.h"

#include <new>
#include <stdexcept>

Failure FailureOfCaughtException() {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return Failure{HostError::OutOfMemory, ""};
    } catch (const std::length_error &) {
        return Failure{HostError::OutOfMemory, ""};
    } catch (const std::exception &exception) {
        try {
            // Copying the text into the detail allocates, and may itself run out of memory; that
            // is then what gets reported.
            return Failure{HostError::Internal, exception.what()};
        } catch (const std::bad_alloc &) {
            return Failure{HostError::OutOfMemory, ""};
        }
    } catch (...) {
        return Failure{HostError::Internal, "an unknown exception"};
    }
}

// rq-sep's options as Python keywords: the option table shown to the
// package, and keywords read into the settings rq-sep would make of the
// same options, checked as it checks them.
#pragma once

#include "cli/command_line.h"
#include "cli/option_table.h"

#include <pybind11/pybind11.h>

// The table, an entry a dict, for the package to build its signatures,
// documentation and rq-sep-dask's options from.
pybind11::list OptionTable();

// keywords, as function (a face: InToneFile, ...) takes them, over rq-sep's
// defaults. A keyword the face does not take, or a value of the wrong
// type, raises TypeError; a value out of the option's range ValueError,
// with rq-sep's words. None is the option not given.
CommandLine KeywordOptions(const pybind11::dict &keywords, OptionFace face, const char *function);

// rq_sep.tone: a numpy image through the plug-in, by the program's row
// bridge.
#pragma once

#include "run/module/plugin_module.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

// What the plug-in or the checks of its row routines said when an image could not be toned.
struct ImageFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// pixels toned into out (None: a new array), which is returned. Anything
// but a uint8 array of (height, width, 3 or 4) raises TypeError or
// ValueError; the module runs without the GIL.
pybind11::array TonePixels(const PluginModule &plugin, const pybind11::object &pixels,
                           const pybind11::object &out);

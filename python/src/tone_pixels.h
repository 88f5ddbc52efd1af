// rq_sep.tone: a numpy image through the plug-in, by the program's row
// bridge.
#pragma once

#include "run/module/plugin_module.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

// pixels, anything numpy.asarray takes, toned into out (None: a new
// array), which is returned. Anything but uint8 of (height, width, 3 or 4),
// or (height, width) for grey, which gives (height, width, 3), raises
// TypeError or ValueError, as does an out that is not such a numpy array;
// the module runs without the GIL.
pybind11::array TonePixels(const PluginModule &plugin, const pybind11::object &pixels,
                           const pybind11::object &out);

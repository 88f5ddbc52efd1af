// The plug-in every fuzz target runs: the module built beside it, loaded
// once; a target that cannot load it stops at once.
#pragma once

#include "run/module/plugin_module.h"

const PluginModule &FuzzPlugin();

// The two ways an output comes to its name: an unnamed file linked in, or,
// where the file system has none, a named temporary renamed onto it. Tests
// of naming run over both; a preloaded library forces the second.
#pragma once

#include "run_program.h"

#include <gtest/gtest.h>

#include <string>

enum class OutputPath { Unnamed, NamedTemporary };

inline RunOptions OptionsFor(OutputPath path) {
    RunOptions options;
    if (path == OutputPath::NamedTemporary)
        options.preload = RQ_SEP_NO_UNNAMED_FILES;
    return options;
}

class OverBothOutputPaths : public testing::TestWithParam<OutputPath> {
protected:
    RunOptions Options() const { return OptionsFor(GetParam()); }
};

inline std::string OutputPathName(const testing::TestParamInfo<OutputPath> &info) {
    return info.param == OutputPath::Unnamed ? "UnnamedFile" : "NamedTemporary";
}

inline auto BothOutputPaths() {
    return testing::Values(OutputPath::Unnamed, OutputPath::NamedTemporary);
}

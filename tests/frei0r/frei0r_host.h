// The frei0r plug-in loaded as a frei0r host loads it, each copy in a
// folder of its own (a file loaded twice is one library to dlopen), with a
// module of the test's choosing beside it, or none.
#pragma once

#include <frei0r.h>

#include <cstdint>
#include <string>
#include <vector>

class Frei0rHost {
public:
    // Copies the plug-in, and module as the RQ_SEP module unless empty,
    // into a new folder and loads the copy, without calling f0r_init.
    explicit Frei0rHost(const std::string &module);
    ~Frei0rHost();
    Frei0rHost(const Frei0rHost &) = delete;
    Frei0rHost &operator=(const Frei0rHost &) = delete;

    const std::string &folder() const { return folder_; }

    int (*init)();
    void (*deinit)();
    void (*pluginInfo)(f0r_plugin_info_t *);
    void (*paramInfo)(f0r_param_info_t *, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*getParam)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t *, uint32_t *);

private:
    std::string folder_;
    void *handle_ = nullptr;
};

// The module built for the tests, and the misbehaving ones by name.
std::string BuiltModule();
std::string MisbehavingModule(const std::string &name);

// A frame of width x height RGBA pixels: every colour in turn from
// firstColour, with alpha varied apart from the colour.
std::vector<uint8_t> ColourFrame(unsigned width, unsigned height, unsigned firstColour = 0);

// The frame toned by the closed form at percent strength, alpha kept.
std::vector<uint8_t> Toned(std::vector<uint8_t> frame, int percent = 100);

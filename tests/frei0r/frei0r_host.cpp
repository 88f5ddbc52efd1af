/*
 * Plays the frei0r host for the tests: copies the plug-in and perhaps a module into a new folder,
 * loads the copy and resolves its entry points into the function pointers that tests call
 * directly. It also makes test frames and works out, without the plug-in, what toning should give.
 * Calling init and deinit is left to the tests; the destructor only unloads the library and
 * removes the folder.
 */
#include "frei0r_host.h"

#include "partial_tone.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The function type is deduced from the member being filled, so the cast follows the member's
// declaration.
template <typename Function> void Look(void *handle, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function)
        throw std::runtime_error(std::string("the plug-in lacks ") + name);
}

} // namespace

Frei0rHost::Frei0rHost(const std::string &module) {
    // The process id tells apart test programs running at once, the counter the hosts within one.
    // A folder left by an earlier process of the same id is cleared first.
    static int copies;
    const fs::path folder = fs::path(testing::TempDir()) / ("frei0r-" + std::to_string(::getpid()) +
                                                            "-" + std::to_string(++copies));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(RQ_SEP_FREI0R_PLUGIN, folder / "rq_sep.so");
    if (!module.empty())
        fs::copy_file(module, folder / "RQ_SEP.so");
    folder_ = folder.string();
    // RTLD_NOW makes an unresolved symbol fail here rather than at its first call; RTLD_LOCAL
    // keeps one copy's symbols out of the libraries loaded after it.
    handle_ = dlopen((folder / "rq_sep.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(dlerror());
    Look(handle_, "f0r_init", init);
    Look(handle_, "f0r_deinit", deinit);
    Look(handle_, "f0r_get_plugin_info", pluginInfo);
    Look(handle_, "f0r_get_param_info", paramInfo);
    Look(handle_, "f0r_construct", construct);
    Look(handle_, "f0r_destruct", destruct);
    Look(handle_, "f0r_set_param_value", setParam);
    Look(handle_, "f0r_get_param_value", getParam);
    Look(handle_, "f0r_update", update);
}

Frei0rHost::~Frei0rHost() {
    dlclose(handle_);
    fs::remove_all(folder_);
}

std::string BuiltModule() { return RQ_SEP_BUILT_MODULE; }

std::string MisbehavingModule(const std::string &name) {
    return std::string(RQ_SEP_TEST_PLUGINS) + "/" + name + ".so";
}

std::vector<uint8_t> ColourFrame(unsigned width, unsigned height, unsigned firstColour) {
    std::vector<uint8_t> frame(size_t{width} * height * 4);
    for (size_t i = 0; i < size_t{width} * height; ++i) {
        // Past 0xFFFFFF the colours start again from 0.
        const unsigned colour = (firstColour + static_cast<unsigned>(i)) & 0xFFFFFF;
        const size_t x = i % width, y = i / width;
        frame[4 * i] = static_cast<uint8_t>(colour >> 16);
        frame[4 * i + 1] = static_cast<uint8_t>(colour >> 8);
        frame[4 * i + 2] = static_cast<uint8_t>(colour);
        // Kept to 8 bits: pixel (2, 1) gets 14 + 13 + 1 = 28.
        frame[4 * i + 3] = static_cast<uint8_t>(x * 7 + y * 13 + 1);
    }
    return frame;
}

std::vector<uint8_t> Toned(std::vector<uint8_t> frame, int percent) {
    for (size_t i = 0; i < frame.size(); i += 4) {
        // The frame has red first and Bgr has blue first, so the order is turned round on the way
        // in, and again by 2 - c on the way out: c = 0, red, reads toned[2].
        const Bgr toned = ClosedFormSepia({frame[i + 2], frame[i + 1], frame[i]});
        for (int c = 0; c < 3; ++c)
            frame[i + static_cast<size_t>(c)] = PartialTone(
                frame[i + static_cast<size_t>(c)], toned[static_cast<size_t>(2 - c)], percent);
    }
    return frame;
}

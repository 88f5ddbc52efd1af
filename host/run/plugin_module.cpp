#include "run/plugin_module.h"

#include "values/display_name.h"
#include "program_directory.h"

#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

PluginModule::~PluginModule() {
    if (handle_)
        dlclose(handle_);
}

bool PluginModule::Load(const std::string &path, std::string *error) {
    // a bare name would send dlopen through the library search path
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    name_ = DisplayName(file.substr(file.find_last_of('/') + 1));
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        *error = "cannot load the plug-in: " + DisplayName(dlerror());
        return false;
    }
    filterProc = reinterpret_cast<FilterProcFn>(dlsym(handle_, "FilterProc"));
    getTitle = reinterpret_cast<FilterGetTitleFn>(dlsym(handle_, "FilterGetTitle"));
    if (!filterProc || !getTitle) {
        *error = DisplayName(file) + " is not a filter plug-in: it lacks " +
                 (filterProc ? "FilterGetTitle" : "FilterProc");
        return false;
    }
    return true;
}

std::string PluginModule::TitleUtf8() const {
    // the title's size is the module's to choose; leave it ample room
    std::vector<char> title(256, '\0');
    int32_t first, second;
    getTitle(0, title.data(), &first, &second);
    title.back() = '\0';

    std::string shiftJis(title.data());
    iconv_t convert = iconv_open("UTF-8", "CP932");
    if (convert == reinterpret_cast<iconv_t>(-1))
        convert = iconv_open("UTF-8", "SHIFT_JIS");
    if (convert == reinterpret_cast<iconv_t>(-1))
        return shiftJis;
    std::string utf8(shiftJis.size() * 3 + 1, '\0');
    char *in = shiftJis.data(), *out = utf8.data();
    size_t inLeft = shiftJis.size(), outLeft = utf8.size();
    size_t converted = iconv(convert, &in, &inLeft, &out, &outLeft);
    iconv_close(convert);
    if (converted == static_cast<size_t>(-1))
        return shiftJis;
    utf8.resize(utf8.size() - outLeft);
    return utf8;
}

std::optional<std::string> FindDefaultPlugin(std::string *error) {
    const std::string directory = ProgramDirectory();
    // never a name relative to here
    const std::vector<std::string> places =
        directory.empty()
            ? std::vector<std::string>{RQ_SEP_INSTALLED_MODULE_PATH}
            : std::vector<std::string>{directory + "RQ_SEP.so",
                                       std::filesystem::path(directory + RQ_SEP_INSTALLED_MODULE)
                                           .lexically_normal()
                                           .string()};
    std::string looked;
    for (const std::string &place : places) {
        if (access(place.c_str(), F_OK) == 0)
            return place;
        looked += (looked.empty() ? "" : " and ") + DisplayName(place);
    }
    *error =
        "cannot find the RQ_SEP module; looked for " + looked + "; give its path with --plugin";
    return std::nullopt;
}

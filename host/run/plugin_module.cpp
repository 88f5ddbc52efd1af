#include "run/plugin_module.h"

#include "values/display_name.h"
#include "program_directory.h"

#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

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
    filterProc_ = reinterpret_cast<FilterProcFn>(dlsym(handle_, "FilterProc"));
    getTitle_ = reinterpret_cast<FilterGetTitleFn>(dlsym(handle_, "FilterGetTitle"));
    if (!filterProc_ || !getTitle_) {
        *error = DisplayName(file) + " is not a filter plug-in: it lacks " +
                 (filterProc_ ? "FilterGetTitle" : "FilterProc");
        return false;
    }
    return true;
}

std::string PluginModule::TitleUtf8() const {
    // the title's size is the module's to choose; leave it ample room
    std::vector<char> title(256, '\0');
    int32_t first, second;
    getTitle_(0, title.data(), &first, &second);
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

std::string DefaultPluginPath() {
    std::string directory = ProgramDirectory();
    if (directory.empty())
        return RQ_SEP_INSTALLED_MODULE_PATH; // never a name relative to here
    std::string beside = directory + "RQ_SEP.so";
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    return directory + RQ_SEP_INSTALLED_MODULE;
}

#include "filter_module.h"

#include <dlfcn.h>
#include <string.h>

/* ISO C has no cast from an object pointer to a function pointer; POSIX
 * guarantees dlsym's result may be copied into one. */
static void Routine(void *handle, const char *name, void *routine) {
    void *symbol = dlsym(handle, name);
    memcpy(routine, &symbol, sizeof symbol);
}

static gboolean TryLoad(const char *path, FilterModule *module, GString *tried) {
    module->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module->handle) {
        g_string_append_printf(tried, "\n%s", dlerror());
        return FALSE;
    }
    Routine(module->handle, "FilterGetTitle", &module->getTitle);
    Routine(module->handle, "FilterProc", &module->filterProc);
    if (module->getTitle && module->filterProc)
        return TRUE;
    g_string_append_printf(tried, "\n%s is not a filter plug-in", path);
    dlclose(module->handle);
    module->handle = NULL;
    return FALSE;
}

gboolean FilterModuleLoad(const char *pluginPath, FilterModule *module, char **error) {
    /* the plug-in's own directory, made absolute so dlopen never searches */
    char *self = g_file_read_link("/proc/self/exe", NULL);
    char *program = self ? self : g_canonicalize_filename(pluginPath, NULL);
    char *directory = g_path_get_dirname(program);
    char *beside = g_build_filename(directory, "RQ_SEP.so", NULL);
    char *installed = g_build_filename(directory, RQ_SEP_GIMP_MODULE_FROM_PLUGIN, NULL);
    GString *tried = g_string_new("cannot load the RQ_SEP module:");
    gboolean loaded = TryLoad(beside, module, tried) || TryLoad(installed, module, tried) ||
                      TryLoad(RQ_SEP_GIMP_INSTALLED_MODULE, module, tried);

    *error = loaded ? NULL : g_string_free(tried, FALSE);
    if (loaded)
        g_string_free(tried, TRUE);
    g_free(installed);
    g_free(beside);
    g_free(directory);
    g_free(program);
    return loaded;
}

char *FilterModuleTitle(const FilterModule *module) {
    /* the title's size is the module's to choose; leave it ample room */
    char title[256] = {0};
    int32_t first, second;
    char *utf8;

    module->getTitle(0, title, &first, &second);
    title[sizeof title - 1] = '\0';
    utf8 = g_convert(title, -1, "UTF-8", "CP932", NULL, NULL, NULL);
    if (!utf8)
        utf8 = g_convert(title, -1, "UTF-8", "SHIFT_JIS", NULL, NULL, NULL);
    return utf8 ? utf8 : g_strdup("RQ_SEP");
}

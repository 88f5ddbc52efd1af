#include "filter_module.h"

static gboolean TryLoad(const char *path, FilterModule *module, GString *tried) {
    char error[1024];
    if (OpenFilterModule(path, module, error, sizeof error) == ModuleLoaded)
        return TRUE;
    g_string_append_printf(tried, "\n%s", error);
    return FALSE;
}

gboolean FilterModuleLoad(const char *pluginPath, FilterModule *module, char **error) {
    /* the plug-in's own directory, made absolute so dlopen never searches */
    char *self = g_file_read_link("/proc/self/exe", NULL);
    char *program = self ? self : g_canonicalize_filename(pluginPath, NULL);
    char *directory = g_path_get_dirname(program);
    char *beside = g_build_filename(directory, "RQ_SEP.so", NULL);
    /* the install's way from plug-in to module holds only inside an install,
     * wherever its prefix was moved, not in the user's own plug-in folder */
    char *installed = g_str_has_suffix(directory, "/" RQ_SEP_GIMP_PLUGIN_INSTALL_DIR)
                          ? g_build_filename(directory, RQ_SEP_GIMP_MODULE_FROM_PLUGIN, NULL)
                          : NULL;
    GString *tried = g_string_new("cannot load the RQ_SEP module:");
    gboolean loaded = TryLoad(beside, module, tried) ||
                      (installed && TryLoad(installed, module, tried)) ||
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
    char utf8[1024];
    return g_strdup(FilterModuleTitleUtf8(module, utf8, sizeof utf8) ? utf8 : "RQ_SEP");
}

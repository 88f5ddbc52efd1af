#include "shipped_files.h"

char **ShippedFilePlaces(const char *pluginPath, const char *besideName, const char *fromPlugin,
                         const char *installed) {
    /* the plug-in's own directory, made absolute so dlopen never searches */
    char *self = g_file_read_link("/proc/self/exe", NULL);
    char *program = self ? self : g_canonicalize_filename(pluginPath, NULL);
    char *directory = g_path_get_dirname(program);
    GPtrArray *places = g_ptr_array_new();

    g_ptr_array_add(places, g_build_filename(directory, besideName, NULL));
    /* the install's way from plug-in to the file holds only inside an
     * install, wherever its prefix was moved, not in a user's own folder */
    if (g_str_has_suffix(directory, "/" RQ_SEP_GIMP_PLUGIN_INSTALL_DIR))
        g_ptr_array_add(places, g_canonicalize_filename(fromPlugin, directory));
    g_ptr_array_add(places, g_strdup(installed));
    g_ptr_array_add(places, NULL);
    g_free(directory);
    g_free(program);
    return (char **)g_ptr_array_free(places, FALSE);
}

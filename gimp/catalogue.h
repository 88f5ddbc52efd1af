/*
 * The plug-in's message catalogue: its texts, and the menu label and help
 * that GIMP shows for it, are looked up in the rq-sep-gimp domain, bound to
 * the locale folder shipped with the plug-in (found as the module is).
 */
#ifndef RQ_SEP_GIMP_CATALOGUE_H
#define RQ_SEP_GIMP_CATALOGUE_H

/* Binds the domain for the plug-in at pluginPath and returns the folder it
 * is bound to, or NULL when none is there (the English texts then stand). */
const char *BindCatalogue(const char *pluginPath);

#endif

/*
 * Loading a filter module the way a host does: the file opened by the path
 * given (never looked for along the loader's search path), both routines
 * looked up by name, and the title converted from the module's Shift_JIS.
 * Shared by rq-sep, the GIMP plug-in, the tests and the benchmark.
 */
#ifndef RQ_SEP_MODULE_LOADER_H
#define RQ_SEP_MODULE_LOADER_H

#include "rq_sep.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The title's bytes, its terminating zero included, as the contract fixes
 * them: what a module writes past them is not the title. */
enum { FilterTitleBytes = 7 };

typedef struct LoadedModule {
    void *handle;
    FilterGetTitleFn getTitle;
    FilterProcFn filterProc;
} LoadedModule;

typedef enum ModuleLoad {
    ModuleLoaded = 0,
    ModuleNotLoadable, /* no such file, or not a library this system loads */
    ModuleNotAFilter,  /* loaded, but one of the two routines is missing */
} ModuleLoad;

/* Loads the module at path (a bare name is taken as one in the current
 * directory, never searched for). On failure leaves *module empty and says
 * why in error, of errorSize bytes. */
ModuleLoad OpenFilterModule(const char *path, LoadedModule *module, char *error, size_t errorSize);

void CloseFilterModule(LoadedModule *module);

/* The module's title in UTF-8, NUL-terminated in utf8 of size bytes: 0 when
 * the title is not Shift_JIS or does not fit. */
int FilterModuleTitleUtf8(const LoadedModule *module, char *utf8, size_t size);

/* The same for a title's bytes already in hand, NUL-terminated. */
int FilterTitleToUtf8(const char *title, char *utf8, size_t size);

#ifdef __cplusplus
}
#endif

#endif

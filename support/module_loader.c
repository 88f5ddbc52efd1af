/*
 * Opens a filter library, looks up its two routines by name and turns its title from Shift_JIS
 * into UTF-8, through Win32 calls on Windows and through dlopen and iconv elsewhere.
 * OpenFilterModule has to succeed before the title is asked of a module, because
 * FilterModuleTitleUtf8 calls the stored pointer without testing it. CloseFilterModule unloads the
 * library, and both pointers end with it.
 */
#include "module_loader.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <iconv.h>
#endif

/* ISO C has no cast from an object pointer to a function pointer; POSIX
 * guarantees dlsym's result may be copied into one. */
static void Routine(void *handle, const char *name, void *routine) {
#ifdef _WIN32
    FARPROC symbol = GetProcAddress((HMODULE)handle, name);
#else
    void *symbol = dlsym(handle, name);
#endif
    /* Copies the address into the caller's function pointer; a name that was not found leaves it
       null, which OpenFilterModule tests. */
    memcpy(routine, &symbol, sizeof symbol);
}

static void *Open(const char *path, char *error, size_t errorSize) {
#ifdef _WIN32
    void *handle = LoadLibraryA(path);
    if (!handle)
        snprintf(error, errorSize, "cannot load %s (error %lu)", path, GetLastError());
#else
    char relative[4096];
    void *handle;
    /* a bare name would send dlopen through the library search path */
    if (!strchr(path, '/') &&
        snprintf(relative, sizeof relative, "./%s", path) < (int)sizeof relative)
        path = relative;
    /* RTLD_NOW makes a library with unresolved functions fail here and not at a later call;
       RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards. */
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        snprintf(error, errorSize, "%s", dlerror());
#endif
    return handle;
}

ModuleLoad OpenFilterModule(const char *path, LoadedModule *module, char *error, size_t errorSize) {
    memset(module, 0, sizeof *module);
    module->handle = Open(path, error, errorSize);
    if (!module->handle)
        return ModuleNotLoadable;
    Routine(module->handle, "FilterGetTitle", &module->getTitle);
    Routine(module->handle, "FilterProc", &module->filterProc);
    if (module->getTitle && module->filterProc)
        return ModuleLoaded;
    /* Written before the close, which clears the pointer that picks the name. When both routines
       are missing, FilterProc is the one reported. */
    snprintf(error, errorSize, "%s is not a filter plug-in: it lacks %s", path,
             module->filterProc ? "FilterGetTitle" : "FilterProc");
    CloseFilterModule(module);
    return ModuleNotAFilter;
}

void CloseFilterModule(LoadedModule *module) {
    if (module->handle) {
#ifdef _WIN32
        FreeLibrary((HMODULE)module->handle);
#else
        dlclose(module->handle);
#endif
    }
    /* With the handle cleared, closing the same module again does nothing. */
    memset(module, 0, sizeof *module);
}

int FilterModuleTitleUtf8(const LoadedModule *module, char *utf8, size_t size) {
    /* the title's size is the module's to choose; leave it ample room */
    char title[256] = {0};
    int32_t first, second;
    module->getTitle(0, title, &first, &second);
    title[sizeof title - 1] = '\0';
    return FilterTitleToUtf8(title, utf8, size);
}

int FilterTitleToUtf8(const char *title, char *utf8, size_t size) {
#ifdef _WIN32
    wchar_t wide[256];
    int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, title, -1, wide, 256);
    /* The length of -1 converts the terminating zero too, so utf8 comes out terminated; a result
       too long for either buffer gives 0. */
    return length > 0 && WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, (int)size, NULL, NULL) > 0;
#else
    /* CP932 is Windows' Shift_JIS, which the module's bytes are */
    iconv_t convert = iconv_open("UTF-8", "CP932");
    char *in = (char *)title, *out = utf8;
    size_t inLeft = strlen(title), outLeft = size, converted;
    if (convert == (iconv_t)-1)
        convert = iconv_open("UTF-8", "SHIFT_JIS");
    if (convert == (iconv_t)-1 || size == 0)
        return 0;
    converted = iconv(convert, &in, &inLeft, &out, &outLeft);
    iconv_close(convert);
    /* iconv was not given the terminator, so one byte must remain for it: 6 bytes of UTF-8 need a
       size of at least 7. */
    if (converted == (size_t)-1 || outLeft == 0)
        return 0;
    *out = '\0';
    return 1;
#endif
}

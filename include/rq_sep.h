/*
 * RQ_SEP: a sepia-tone filter plug-in.
 *
 * A host loads the module (RQ_SEP.dll on Windows, RQ_SEP.so elsewhere) and
 * looks up two routines, by name or, on Windows, by ordinal:
 *
 *   ordinal 1  FilterGetTitle  the filter's title and two descriptor words
 *   ordinal 2  FilterProc      runs the filter over the host's image
 *
 * Title. FilterGetTitle writes exactly 7 bytes to title: "セピア" in
 * Shift_JIS (code page 932) with its terminating zero, 83 5A 83 73 83 41 00.
 * Nothing past those 7 bytes is touched. It stores 0 through firstWord and
 * 10 through secondWord, ignores reserved and always returns 1.
 *
 * Run. FilterProc obtains one zero-filled row buffer of 3 * width +
 * FilterRowSlack bytes and, for y = 0 .. height - 1, calls
 *
 *   fetch(y, 0, width - 1, buffer, -1)    host copies row y into buffer
 *   ... every pixel of the row is recoloured in place ...
 *   store(y, 0, width - 1, buffer, -1)    host takes row y back
 *
 * Pixel x of a row is bytes 3x, 3x+1, 3x+2 holding blue, green, red: the
 * layout of a 24-bit device-independent bitmap row. The FilterRowSlack
 * bytes past 3 * width are never read or written; the buffer is not cleared
 * between rows. The last argument is always -1 from this module; what it
 * means is the host's affair. The host passes a *cell* holding each routine's address: the store
 * cell third, the fetch cell fourth. The routines' results are ignored.
 * Width <= 0 recolours nothing but still calls both routines for every row;
 * height <= 0 calls neither.
 *
 * Failure. FilterProc returns 1 when every row was fetched, recoloured and
 * stored, and 0, having called no host routine, when the row buffer cannot
 * be obtained or 3 * width + FilterRowSlack does not fit in a 32-bit signed
 * integer.
 *
 * Ownership. The image, the FilterImageInfo record and the row routines are
 * the host's for the whole call; the buffer passed to the row routines is
 * the module's and is valid only during that callback. The module keeps no
 * pointer of the host's after returning, holds no state between calls and
 * creates no threads: row routines are called back synchronously on the
 * caller's thread, so runs on different threads are independent.
 *
 * Calling convention. On 32-bit Windows the exports and the row routines
 * are __stdcall (the callee pops its arguments) with undecorated export
 * names; elsewhere they are plain C functions.
 */
#ifndef RQ_SEP_H
#define RQ_SEP_H

#include <stdint.h>

/* The version of the module and of its hosts, which the build reads from
 * here; a host may compare it with what it was written against. */
#define RQ_SEP_VERSION_MAJOR 1
#define RQ_SEP_VERSION_MINOR 0
#define RQ_SEP_VERSION_PATCH 0

#if (defined(_WIN32) && defined(__i386__)) || defined(_M_IX86)
#define RQ_SEP_CALL __stdcall
#else
#define RQ_SEP_CALL
#endif

/* The module is built with hidden visibility and sets RQ_SEP_BUILDING; only
 * the exports are made visible. On Windows the .def file alone fixes the
 * export names and ordinals: dllexport would add the decorated names too. */
#if defined(RQ_SEP_BUILDING) && defined(__GNUC__) && !defined(_WIN32)
#define RQ_SEP_EXPORT __attribute__((visibility("default")))
#else
#define RQ_SEP_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's description of its image. The host's own record may continue
 * past these members; the module reads only these two. */
typedef struct FilterImageInfo {
    int32_t width;
    int32_t height;
} FilterImageInfo;

/* Bytes of the row buffer past the row's 3 * width, which hosts have always
 * been given and which the module never touches. */
enum { FilterRowSlack = 100 };

/* A host row routine. hostArgument is always -1 from this module. */
typedef int32_t(RQ_SEP_CALL *FilterRowProc)(int32_t row, int32_t firstColumn, int32_t lastColumn,
                                            unsigned char *buffer, int32_t hostArgument);

/* The exports are declared through their function types, so that the
 * pointer types of hosts that look them up cannot drift from them. */
typedef int32_t(RQ_SEP_CALL FilterGetTitleFunction)(intptr_t reserved, char *title,
                                                    int32_t *firstWord, int32_t *secondWord);
typedef int32_t(RQ_SEP_CALL FilterProcFunction)(intptr_t reserved, const FilterImageInfo *info,
                                                const FilterRowProc *storeCell,
                                                const FilterRowProc *fetchCell);

RQ_SEP_EXPORT FilterGetTitleFunction FilterGetTitle;
RQ_SEP_EXPORT FilterProcFunction FilterProc;

/* For hosts that look the routines up at run time. */
typedef FilterGetTitleFunction *FilterGetTitleFn;
typedef FilterProcFunction *FilterProcFn;

#ifdef __cplusplus
}
#endif

#endif

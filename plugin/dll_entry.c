/*
 * The DLL's entry point. The module links no C runtime, so this stands in
 * for the runtime's start-up routine; nothing needs setting up or tearing
 * down, so every notification simply succeeds.
 */
#include <windows.h>

/* Named by the link, not called by any code of the module. */
BOOL WINAPI _DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved);

BOOL WINAPI _DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}

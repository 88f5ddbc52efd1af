// What only the Windows loader offers: exports by ordinal and the DLL's own
// entry routine.
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

HMODULE Module() { return static_cast<HMODULE>(TheModule().handle); }

TEST(WindowsLoader, FindsBothRoutinesByOrdinalAndName) {
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(Module(), MAKEINTRESOURCEA(1))),
              reinterpret_cast<void *>(TheModule().getTitle));
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(Module(), MAKEINTRESOURCEA(2))),
              reinterpret_cast<void *>(TheModule().filterProc));
    EXPECT_NE(TheModule().getTitle, nullptr);
    EXPECT_NE(TheModule().filterProc, nullptr);
}

TEST(WindowsLoader, EntryRoutineAcceptsEveryNotification) {
    auto base = reinterpret_cast<const unsigned char *>(Module());
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    ASSERT_NE(nt->OptionalHeader.AddressOfEntryPoint, 0u) << "the DLL has no entry point";
    auto entry = reinterpret_cast<BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID)>(
        base + nt->OptionalHeader.AddressOfEntryPoint);

    for (DWORD reason :
         {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        EXPECT_EQ(entry(Module(), reason, nullptr), TRUE) << "reason " << reason;
}

} // namespace

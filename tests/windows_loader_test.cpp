// What only the Windows loader offers: exports by ordinal and the DLL's own
// entry routine.
#include "loaded_module.h"
#include "memory_host.h"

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

// The loader has called the entry only to attach this process and its
// threads, and ignores what it answers to the rest. Here it also hears
// every detach, as a static load or an ending process would send it
// (reserved not null), and must answer 1 to each and tear nothing down:
// the module still runs afterwards.
TEST(WindowsLoader, EntryRoutineSucceedsForEveryNotificationAndTearsNothingDown) {
    auto base = reinterpret_cast<const unsigned char *>(Module());
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    ASSERT_NE(nt->OptionalHeader.AddressOfEntryPoint, 0u) << "the DLL has no entry point";
    auto entry = reinterpret_cast<BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID)>(
        base + nt->OptionalHeader.AddressOfEntryPoint);

    int reserved = 0;
    for (LPVOID second : {static_cast<LPVOID>(nullptr), static_cast<LPVOID>(&reserved)})
        for (DWORD reason :
             {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
            EXPECT_EQ(entry(Module(), reason, second), TRUE)
                << "reason " << reason << ", reserved " << second;

    MemoryHost host(2, 2, std::vector<unsigned char>(12, 255));
    ASSERT_EQ(host.Run(TheModule().filterProc), 1);
    EXPECT_EQ(host.pixels, (std::vector<unsigned char>{128, 205, 255, 128, 205, 255, 128, 205, 255,
                                                       128, 205, 255}));
}

} // namespace

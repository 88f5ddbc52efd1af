#include "run/module/module_host.h"

#include "module_loader.h"
#include "row_contract.h"
#include "run/module/call_filter.h"
#include "run/module/file_sandbox.h"
#include "run/module/memory_limit.h"
#include "run/module/module_host_protocol.h"
#include "run/module/row_blocks.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the current run needs in the row routines, which take no context.
struct ChildRun {
    RowBlocks blocks;
    pthread_t thread{};
    uint8_t *memory = nullptr;             // the log's side of the row memory
    int32_t aheadFirst = 0, aheadRows = 0; // the rows the host read ahead
    int32_t logged = 0, stored = 0;        // since the host last answered
    // The contract again, only so that a call the host will refuse is
    // handed over at once and the module gets no further, as when every
    // call was a message; the host trusts none of it.
    RowContract contract{};
};
ChildRun run;

bool boxed = false; // this process is the module's, in its box

} // namespace

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>

// LeakSanitizer's check at exit stops the process's threads with ptrace,
// which the box refuses; what a module leaks as its process ends is not
// the program's to report.
extern "C" int __lsan_is_turned_off() { return boxed; }
#endif

namespace {

void Say(const ModuleMessage &message, size_t size = ModuleMessageHeader) {
    if (send(ModuleHostSocket, &message, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        _exit(1);
}

void SayText(ModuleMessageKind kind, const char *text, size_t length, int32_t value = 0) {
    ModuleMessage message{kind};
    message.value = value;
    length = length < sizeof message.text - 1 ? length : sizeof message.text - 1;
    std::memcpy(message.text, text, length);
    Say(message, ModuleMessageHeader + length + 1);
}

ModuleMessage Hear() {
    ModuleMessage message{};
    if (recv(ModuleHostSocket, &message, sizeof message, 0) <
        static_cast<ssize_t>(ModuleMessageHeader))
        _exit(1); // the host has gone
    return message;
}

// Past a misbehaviour the host fails the file and kills this process; the
// module gets no further.
[[noreturn]] void Misbehaved(ModuleMessageKind kind, int32_t value = 0) {
    ModuleMessage message{kind};
    message.value = value;
    Say(message);
    pause();
    _exit(1);
}

void OnRunThread() {
    if (!pthread_equal(pthread_self(), run.thread))
        Misbehaved(ModuleMessageKind::OtherThread);
}

void Log(LoggedCallKind kind, int32_t row, int32_t first, int32_t last) {
    const LoggedCall call = {kind, row, first, last};
    std::memcpy(run.memory + run.blocks.LogOffset() +
                    static_cast<size_t>(run.logged) * sizeof(LoggedCall),
                &call, sizeof call);
    __atomic_store_n(reinterpret_cast<int32_t *>(run.memory + run.blocks.LogLengthOffset()),
                     ++run.logged, __ATOMIC_RELEASE);
}

bool LogFull() { return run.logged == run.blocks.LogCalls(); }

// The host carries out the log and answers with the rows read ahead; a
// call it refuses gets no answer, this process killed first.
void HandOverLog() {
    Say(ModuleMessage{ModuleMessageKind::CallsLogged});
    const ModuleMessage answer = Hear();
    if (answer.kind != ModuleMessageKind::Proceed)
        _exit(1);
    run.aheadFirst = answer.row;
    run.aheadRows = answer.first;
    run.logged = run.stored = 0;
}

bool InBlock(int32_t row) {
    return row >= run.aheadFirst && int64_t{row} < int64_t{run.aheadFirst} + run.aheadRows;
}

// The kernel copies the row, so a buffer that is not the module's to give
// is reported rather than faulted on.
void CheckCopied(ssize_t copied, ModuleBadBuffer unusable) {
    if (copied != static_cast<ssize_t>(run.blocks.rowBytes))
        Misbehaved(ModuleMessageKind::BadBuffer, copied < 0 ? unusable : BufferShort);
}

int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    OnRunThread();
    Log(LoggedFetch, row, first, last);
    if (!RowContractFetch(&run.contract, row, first, last) || !InBlock(row) || LogFull())
        HandOverLog();
    if (!InBlock(row))
        _exit(1); // a host that lets the fetch through has read the row
    const off_t at = static_cast<off_t>(run.blocks.FetchedOffset(row - run.aheadFirst));
    CheckCopied(pread(ModuleHostRowMemory, buffer, run.blocks.rowBytes, at), BufferNotWritable);
    return 1;
}

int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    OnRunThread();
    const off_t at = static_cast<off_t>(run.blocks.StoredOffset(run.stored));
    CheckCopied(pwrite(ModuleHostRowMemory, buffer, run.blocks.rowBytes, at), BufferNotReadable);
    Log(LoggedStore, row, first, last);
    ++run.stored;
    if (!RowContractStore(&run.contract, row, first, last) || run.stored == run.blocks.blockRows ||
        LogFull())
        HandOverLog();
    return 1;
}

// The module writes the title where it likes; it gets ample room with a
// page it cannot write past; the host keeps only the contract's bytes.
void AnswerTitle(const LoadedModule &module) {
    constexpr size_t Room = 64 * 1024, Page = 4096;
    void *pages =
        mmap(nullptr, Room + Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(static_cast<char *>(pages) + Room, Page, PROT_NONE) != 0)
        _exit(1);
    char *title = static_cast<char *>(pages);
    int32_t first = 0, second = 0;
    module.getTitle(0, title, &first, &second);
    SayText(ModuleMessageKind::Title, title, strnlen(title, Room));
}

void AnswerRun(const LoadedModule &module, const ModuleMessage &request, bool memoryBounded) {
    const FilterImageInfo info = {request.row, request.first};
    run.blocks.rowBytes = static_cast<size_t>(info.width) * 3;
    run.blocks.blockRows = request.last;
    run.thread = pthread_self();
    void *memory = mmap(nullptr, run.blocks.Bytes(), PROT_READ | PROT_WRITE, MAP_SHARED,
                        ModuleHostRowMemory, 0);
    if (memory == MAP_FAILED ||
        !RowContractInit(&run.contract, info.width, info.height, 0, "image"))
        _exit(1);
    run.memory = static_cast<uint8_t *>(memory);
    const FilterRowProc storeCell = StoreRow, fetchCell = FetchRow;
    ModuleMessage finished{ModuleMessageKind::Finished};
    errno = 0;
    finished.value = module.filterProc(0, &info, &storeCell, &fetchCell);
    // memory refused is what the module last met before it gave up
    if (finished.value == 0 && errno == ENOMEM && memoryBounded)
        finished.kind = ModuleMessageKind::OutOfMemory;
    Say(finished);
}

// What of the box could not be set up, as ModuleSandboxGap bits.
int32_t SetUpTheBox(const char *modulePath, const ModuleBoxTerms &terms) {
    if (terms.memoryLimit && !LimitDataFromNow(terms.memoryLimit))
        _exit(1);
    int32_t gaps = 0;
    if (!ConfineFiles(modulePath))
        gaps |= NoLandlock;
    if (!RefuseReachingCalls())
        gaps |= NoSeccomp;
    return gaps;
}

} // namespace

int RunModuleHost(const char *modulePath, const ModuleBoxTerms &terms) {
    boxed = true;
    ModuleMessage told{ModuleMessageKind::Boxed};
    told.value = SetUpTheBox(modulePath, terms);
    Say(told);
    if (told.value != 0 && terms.sandboxRequired)
        return 1;
    LoadedModule module;
    char reason[1024];
    const ModuleLoad loaded = OpenFilterModule(modulePath, &module, reason, sizeof reason);
    if (loaded != ModuleLoaded) {
        SayText(ModuleMessageKind::NotLoaded, reason, std::strlen(reason), loaded);
        return 1;
    }
    Say(ModuleMessage{ModuleMessageKind::Loaded});
    const ModuleMessage request = Hear();
    if (request.kind == ModuleMessageKind::QueryTitle)
        AnswerTitle(module);
    else if (request.kind == ModuleMessageKind::RunFilter)
        AnswerRun(module, request, terms.memoryLimit != 0);
    // the module's own teardown is not the host's to wait for
    _exit(0);
}

/*
 * Drives a module in a child process by messages, while the rows pass through memory shared with
 * it. Both entry points start a child and hear first what its sandbox lacks, then whether the
 * module loaded; one goes on to ask for a title, the other for a filter run. During a run the
 * calls the child has logged are carried out through the checked row routines before its message
 * is acted on, and the answer tells it which rows are now read ahead.
 */
#include "run/module/isolated_module.h"

#include "module_loader.h"
#include "run/module/logged_calls.h"
#include "run/module/module_child.h"
#include "run/module/checked_row_routines.h"
#include "run/module/row_blocks.h"
#include "run/module/fetch_block_reader.h"
#include "run/module/shared_memory.h"
#include "values/display_name.h"

#include <memory>

namespace {

// Whether the child answered; if not, what stopped it in *what: its end,
// or its silence for the time it is given.
bool Answered(ModuleChild::Heard heard, ModuleChild &child, const IsolatedModule &module,
              std::string *what) {
    switch (heard) {
    case ModuleChild::Heard::Message:
        return true;
    case ModuleChild::Heard::Ended:
        *what = child.HowItEnded();
        break;
    case ModuleChild::Heard::Silent:
        *what = "made no progress for " + std::to_string(module.timeoutMilliseconds / 1000) +
                (module.timeoutMilliseconds == 1000 ? " second" : " seconds") +
                " (--plugin-timeout)";
        break;
    }
    return false;
}

// The child's next message, or nothing and what stopped it in *what.
std::optional<ModuleMessage> Next(ModuleChild &child, const IsolatedModule &module,
                                  std::string *what) {
    ModuleMessage message;
    // The full timeout is passed to each wait afresh, so it limits the silence before one message,
    // not the length of the run.
    if (Answered(child.Receive(&message, module.timeoutMilliseconds), child, module, what))
        return message;
    return std::nullopt;
}

// Whether the child took message; if not, what stopped it in *what.
bool Tell(ModuleChild &child, const IsolatedModule &module, const ModuleMessage &message,
          std::string *what) {
    return Answered(child.Send(message, module.timeoutMilliseconds), child, module, what);
}

// What the child found wrong with a row buffer of rowBytes.
std::string BadBuffer(int32_t which, size_t rowBytes) {
    switch (which) {
    case BufferNotWritable:
        return "gave a row buffer the host cannot write to";
    case BufferNotReadable:
        return "gave a row buffer the host cannot read";
    case BufferShort:
        return "gave a row buffer shorter than a row of " + std::to_string(rowBytes) + " bytes";
    // The value comes from the module's process, so one outside the three known is reported as
    // misbehaviour too.
    default:
        return "sent its host a message out of turn";
    }
}

// A child with the module loaded in it, what its sandbox lacks in *gaps,
// or nothing and why in *error.
std::unique_ptr<ModuleChild> StartLoaded(const IsolatedModule &module, int rowMemory, int32_t *gaps,
                                         std::string *error) {
    // The child must say Boxed, then Loaded, in that order; anything else ends in an error, and
    // the child is dropped with its unique_ptr.
    std::unique_ptr<ModuleChild> child =
        ModuleChild::Start(module.path, module.box, rowMemory, error);
    if (!child)
        return nullptr;
    std::string what;
    std::optional<ModuleMessage> heard = Next(*child, module, &what);
    if (heard && heard->kind == ModuleMessageKind::Boxed) {
        *gaps = heard->value & (NoLandlock | NoSeccomp);
        if (*gaps && module.box.sandboxRequired) {
            *error = "cannot box the plug-in: this system lacks " + SandboxGapWords(*gaps) +
                     " (--plugin-sandbox require)";
            return nullptr;
        }
        // Replaces the first message, so the code below words the error alike whether the child
        // stopped at its sandbox or at loading.
        heard = Next(*child, module, &what);
        if (heard && heard->kind == ModuleMessageKind::Loaded)
            return child;
    }
    // A message of another kind leaves what empty, hence the fixed "did not load"; with no message
    // at all, what says how the child stopped.
    if (heard && heard->kind == ModuleMessageKind::NotLoaded)
        *error = (heard->value == ModuleNotLoadable ? "cannot load the plug-in: " : "") +
                 DisplayName(heard->text);
    else
        *error = "plug-in " + module.name + " " + (heard ? "did not load" : what);
    return nullptr;
}

} // namespace

// Expects at least one gap: 0 would read as "seccomp".
std::string SandboxGapWords(int32_t gaps) {
    if (gaps == (NoLandlock | NoSeccomp))
        return "Landlock and seccomp";
    return gaps == NoLandlock ? "Landlock" : "seccomp";
}

std::optional<std::string> IsolatedTitle(const IsolatedModule &module, int32_t *sandboxGaps,
                                         std::string *error) {
    // A title needs no rows, so -1 stands in place of a shared memory descriptor.
    std::unique_ptr<ModuleChild> child = StartLoaded(module, -1, sandboxGaps, error);
    if (!child)
        return std::nullopt;
    std::string what;
    std::optional<ModuleMessage> heard;
    // If the request cannot be sent, heard stays empty and what holds the reason; a reply of the
    // wrong kind leaves what empty, which gives "gave no title" below.
    if (Tell(*child, module, ModuleMessage{ModuleMessageKind::QueryTitle}, &what))
        heard = Next(*child, module, &what);
    if (heard && heard->kind == ModuleMessageKind::Title)
        return std::string(heard->text).substr(0, FilterTitleBytes - 1);
    *error = "plug-in " + module.name + " " + (what.empty() ? "gave no title" : what);
    return std::nullopt;
}

std::optional<Failure> RunIsolatedOverRows(const IsolatedModule &module, ImageSource &source,
                                           ImageSink &sink, const FileEvents &events) {
    CheckedRowRoutines rows(module.name, source, sink, events);
    const RowBlocks blocks = RowBlocks::For(source.Width(), source.Height());
    std::string error;
    std::unique_ptr<SharedMemory> shared = SharedMemory::Create(blocks.Bytes(), &error);
    int32_t gaps = 0;
    // Without shared memory no child is started and error keeps the reason from Create. The child
    // is declared after shared, so on every return it is destroyed before that memory is.
    std::unique_ptr<ModuleChild> child =
        shared ? StartLoaded(module, shared->Descriptor(), &gaps, &error) : nullptr;
    if (!child)
        return Failure{HostError::PluginFailed, error};
    // Colour rows are read straight into the shared memory, from the place of the first fetched
    // row on.
    FetchBlockReader ahead(source, shared->Data() + blocks.FetchedOffset(0), blocks.blockRows);
    ModuleMessage request{ModuleMessageKind::RunFilter, source.Width(), source.Height(),
                          blocks.blockRows};
    std::string what;
    if (!Tell(*child, module, request, &what))
        return rows.Failed(what);
    for (;;) {
        std::optional<ModuleMessage> heard = Next(*child, module, &what);
        // whatever stopped the module, the calls it made before come first
        const std::optional<int32_t> carriedOut =
            CarryOutLoggedCalls(blocks, shared->Data(), rows, ahead);
        // A failure met while carrying out the calls is already held by rows, and is returned in
        // place of whatever the child said or how it ended.
        if (!carriedOut)
            return rows.Outcome();
        if (!heard)
            return rows.Failed(what + " before it finished the image");
        const ModuleMessage &m = *heard;
        switch (m.kind) {
        case ModuleMessageKind::CallsLogged:
            // each call the contract lets through is a row further, so
            // only a log with calls keeps the run from going on for ever
            if (*carriedOut == 0)
                return rows.Failed("sent its host a message out of turn");
            // The one case that reaches the answer below; every other message ends the run.
            break;
        case ModuleMessageKind::BadBuffer:
            return rows.Failed(BadBuffer(m.value, blocks.rowBytes));
        case ModuleMessageKind::OtherThread:
            return rows.Failed("called the row routines from another thread");
        case ModuleMessageKind::Finished:
            // The module's result alone does not decide: Finish also returns any failure already
            // recorded.
            return rows.Finish(m.value);
        case ModuleMessageKind::OutOfMemory:
            // The limit is in bytes, and the shift by 20 turns it into MiB: 536870912 reads as
            // 512.
            return rows.Failed("ran out of its memory limit (" +
                               std::to_string(module.box.memoryLimit >> 20) + " MiB)");
        default:
            return rows.Failed("sent its host a message out of turn");
        }
        // Names the block the shared memory now holds: First() 64 with Rows() 64 means rows 64 to
        // 127. Rows() is smaller when the image ends or the source fails inside the block.
        const ModuleMessage answer{ModuleMessageKind::Proceed, ahead.First(), ahead.Rows()};
        if (!Tell(*child, module, answer, &what))
            return rows.Failed(what + " before it finished the image");
    }
}

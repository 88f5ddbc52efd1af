// What the host and the child that runs a foreign module say to each other
// over their socket, one message a datagram. Rows and the module's calls
// do not travel here: they pass through the shared row memory
// (run/module/row_blocks.h), whose rows the child reads and writes with pread and
// pwrite so that a bad row buffer is an error, not a crash.
#pragma once

#include <cstddef>
#include <cstdint>

// The hidden first argument that makes the program the box of a module;
// after it, the module's path and the terms below, in that order.
inline constexpr const char ModuleHostArgument[] = "--rq-sep-module-host";
inline constexpr int ModuleHostArguments = 6;

// What the box holds the module to, told in its arguments.
struct ModuleBoxTerms {
    uint64_t memoryLimit = 0;     // bytes of data the module may take; 0: unbounded
    bool sandboxRequired = false; // no module code runs where the sandbox is not whole
};

// What the child could not set up of the sandbox, as bits.
enum ModuleSandboxGap : int32_t { NoLandlock = 1, NoSeccomp = 2 };
// The descriptors the child finds its socket and its row memory on.
inline constexpr int ModuleHostSocket = 3, ModuleHostRowMemory = 4;

enum class ModuleMessageKind : int32_t {
    // to the child
    QueryTitle,
    RunFilter, // row: width, first: height, last: the rows of a block
    Proceed,   // the log carried out; row: the first row read ahead, first: how many
    // to the host
    Loaded,      // the module loaded; it may be asked
    NotLoaded,   // text: why
    Title,       // text: the title's bytes, cut at the contract's length
    CallsLogged, // rows wanted past those read ahead, or the log or stored block full
    BadBuffer,   // value: what was wrong with the module's row buffer (ModuleBadBuffer)
    OtherThread, // a row routine called from a thread the module made
    Finished,    // value: FilterProc's result
    OutOfMemory, // the module failed once memory was refused it
    Boxed, // first, before the module's code runs; value: the sandbox's gaps (ModuleSandboxGap)
};

// The host words a bad buffer itself: text from the child would be the
// module's to write.
enum ModuleBadBuffer : int32_t { BufferNotWritable, BufferNotReadable, BufferShort };

struct ModuleMessage {
    ModuleMessageKind kind;
    int32_t row = 0, first = 0, last = 0, value = 0;
    char text[1024] = {};
};

// Only the fields before the text travel unless a text does.
inline constexpr size_t ModuleMessageHeader = offsetof(ModuleMessage, text);

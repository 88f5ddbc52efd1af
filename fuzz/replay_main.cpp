// Runs a fuzz target over files without libFuzzer: each argument is a file,
// or a directory whose files are all run. A crash shows which one.
#include "fuzz_target.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

bool Replay(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // Printed before the run, so that after a crash the last path on stderr is the input that
    // caused it.
    std::fprintf(stderr, "%s\n", path.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int replayed = 0, unreadable = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        // With an error_code this returns false instead of throwing for a missing path, which then
        // goes to Replay and counts as unreadable.
        if (std::filesystem::is_directory(argv[i], error)) {
            // Takes the regular files directly inside the directory; subdirectories are not
            // entered.
            for (const auto &entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.push_back(argv[i]);
        }
        for (const auto &file : files)
            ++(Replay(file) ? replayed : unreadable);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-DIRECTORY...\n", argv[0]);
        return 2;
    }
    std::fprintf(stderr, "%d inputs ran\n", replayed);
    // Success needs at least one input run and none unreadable, so an empty directory on its own
    // exits with 1.
    return unreadable == 0 && replayed > 0 ? 0 : 1;
}

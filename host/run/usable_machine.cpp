#include "run/usable_machine.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Where each cgroup controller of this process has its files: the
// unified hierarchy's under "", version 1's under their names ("cpu,cpuacct").
std::vector<std::pair<std::string, std::string>> CgroupPaths() {
    std::vector<std::pair<std::string, std::string>> paths;
    std::ifstream lines("/proc/self/cgroup");
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first != std::string::npos && second != std::string::npos)
            paths.emplace_back(line.substr(first + 1, second - first - 1), line.substr(second + 1));
    }
    return paths;
}

// The files a limit may be in: the process's own cgroup and, in a
// container that sees its cgroup as the root, the mount itself.
std::vector<std::string> LimitFiles(const std::string &controller, const std::string &file) {
    std::vector<std::string> files;
    for (const auto &[names, path] : CgroupPaths()) {
        const bool unified = names.empty() && controller.empty();
        const bool named = !controller.empty() &&
                           ("," + names + ",").find("," + controller + ",") != std::string::npos;
        if (!unified && !named)
            continue;
        const std::string mount = "/sys/fs/cgroup" + (unified ? std::string() : "/" + names);
        files.push_back(mount + path + "/" + file);
        files.push_back(mount + "/" + file);
    }
    return files;
}

// The first words of each of the files that can be read.
std::vector<std::vector<std::string>> Read(const std::vector<std::string> &files) {
    std::vector<std::vector<std::string>> contents;
    for (const std::string &file : files) {
        std::ifstream in(file);
        std::string first, second;
        if (in >> first) {
            in >> second;
            contents.push_back({first, second});
        }
    }
    return contents;
}

std::optional<uint64_t> Number(const std::string &text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt; // "max", "-1": no limit
    return std::stoull(text);
}

// ceil(quota / period) of each quota found: version 2's "QUOTA PERIOD" in
// cpu.max, version 1's cfs files.
std::optional<unsigned> QuotaCores() {
    std::optional<unsigned> cores;
    auto take = [&](std::optional<uint64_t> quota, std::optional<uint64_t> period) {
        if (quota && period && *period > 0) {
            const uint64_t whole = std::max<uint64_t>(1, (*quota + *period - 1) / *period);
            cores = std::min<uint64_t>(cores.value_or(UINT32_MAX), whole);
        }
    };
    for (const auto &words : Read(LimitFiles("", "cpu.max")))
        take(Number(words[0]), Number(words[1]));
    const auto quotas = Read(LimitFiles("cpu", "cpu.cfs_quota_us"));
    const auto periods = Read(LimitFiles("cpu", "cpu.cfs_period_us"));
    for (size_t i = 0; i < std::min(quotas.size(), periods.size()); ++i)
        take(Number(quotas[i][0]), Number(periods[i][0]));
    return cores;
}

} // namespace

unsigned UsableCores() {
    cpu_set_t set;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    if (std::optional<unsigned> quota = QuotaCores())
        cores = std::min(cores, *quota);
    return cores;
}

uint64_t UsableMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t memory = pages > 0 && pageSize > 0
                          ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                          : uint64_t{4} << 30;
    std::vector<std::string> files = LimitFiles("", "memory.max");
    for (const std::string &file : LimitFiles("memory", "memory.limit_in_bytes"))
        files.push_back(file);
    for (const auto &words : Read(files))
        if (std::optional<uint64_t> limit = Number(words[0]); limit && *limit > 0)
            memory = std::min(memory, *limit);
    return memory;
}

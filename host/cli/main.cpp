// rq-sep: a host for the RQ_SEP sepia filter plug-in that applies it to
// image files.
#include "run/batch/batch.h"
#include "cli/command_line.h"
#include "cli/batch_jobs.h"
#include "cli/version_text.h"
#include "cli/hald_clut.h"
#include "files/interrupt_cleanup.h"
#include "files/output_directory.h"
#include "run/module/memory_limit.h"
#include "run/module/module_box.h"
#include "run/module/module_host_protocol.h"
#include "run/module/plugin_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

enum ExitStatus { AllFiltered = 0, SomeFailed = 1, UsageError = 2 };

// Run with a standard descriptor closed (2>&-, as daemons and cron do), the
// first file opened would take its number, and messages meant for it would
// land in an output. Each closed one is opened onto /dev/null first.
void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            _exit(SomeFailed);
}

int Usage(const std::string &why) {
    std::fprintf(stderr, "rq-sep: %s\nTry 'rq-sep --help' for more information.\n", why.c_str());
    return UsageError;
}

// What was printed must have reached standard output: a full disk or a
// closed pipe is a failure, not a success.
int Printed() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return AllFiltered;
    std::fprintf(stderr, "rq-sep: cannot write to standard output: %s\n", std::strerror(errno));
    return SomeFailed;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], ModuleHostArgument) == 0)
        return RunModuleBox(argc, argv);
    OpenStandardDescriptors();
    std::string error;
    std::optional<CommandLine> line = ParseCommandLine(argc, argv, &error);
    if (!line)
        return Usage(error);
    if (line->mode == Mode::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return Printed();
    }
    if (line->mode == Mode::Version) {
        std::fputs(VersionText("rq-sep").c_str(), stdout);
        return Printed();
    }

    std::unique_ptr<BatchJobs> jobs;
    if (line->mode == Mode::Filter) {
        jobs = BatchJobs::Plan(line->request, line->reportPath, &error);
        if (!jobs)
            return Usage(error);
        if (jobs->Total() == size_t{0})
            return AllFiltered; // an empty list is nothing to do, as with xargs -r
    }

    // A foreign module is code in our address space that no check of its
    // calls can keep from corrupting us; ours is verified bit for bit.
    const bool isolated = line->isolate || !line->pluginPath.empty();
    PluginModule plugin;
    std::optional<std::string> path =
        line->pluginPath.empty() ? FindDefaultPlugin(&error) : line->pluginPath;
    ModuleBoxTerms box;
    box.memoryLimit = ModuleMemoryLimit(line->batch.settings.maxMemory, line->batch.jobs);
    box.sandboxRequired = line->pluginSandboxRequired;
    if (!path ||
        !(isolated ? plugin.LoadIsolated(*path, line->pluginTimeoutSeconds * 1000, box, &error)
                   : plugin.Load(*path, &error))) {
        std::fprintf(stderr, "rq-sep: %s\n", error.c_str());
        return SomeFailed;
    }
    if (plugin.SandboxGaps() && line->batch.verbose)
        std::fprintf(stderr, "rq-sep: the plug-in's box is without %s, which this system lacks\n",
                     SandboxGapWords(plugin.SandboxGaps()).c_str());
    if (line->mode == Mode::Title) {
        std::printf("%s\n", plugin.TitleUtf8().c_str());
        return Printed();
    }
    if (line->mode == Mode::HaldClut) {
        InstallInterruptCleanup();
        bool existed = false;
        if (std::optional<Failure> failed =
                WriteHaldClut(plugin, line->haldLevel, line->request.output, *line->request.format,
                              line->batch.settings, &existed)) {
            std::fprintf(stderr, "rq-sep: %s: %s\n", line->request.output.c_str(),
                         failed->Message().c_str());
            return SomeFailed;
        }
        if (existed)
            std::fprintf(stderr, "rq-sep: %s exists; skipped\n", line->request.output.c_str());
        return AllFiltered;
    }
    if ((!line->request.outputDirectory.empty() &&
         !MakeOutputDirectory(line->request.outputDirectory, &error)) ||
        !jobs->MakeOutputFolders(&error)) {
        std::fprintf(stderr, "rq-sep: %s\n", error.c_str());
        return SomeFailed;
    }
    OutcomeReport report;
    if (!line->reportPath.empty() && !report.Open(line->reportPath, &error)) {
        std::fprintf(stderr, "rq-sep: %s\n", error.c_str());
        return SomeFailed;
    }
    if (!line->reportPath.empty())
        jobs->ReportOpened(report.Descriptor());
    InstallInterruptCleanup();
    const BatchResult result =
        RunBatch(plugin, *jobs, line->batch, line->reportPath.empty() ? nullptr : &report);
    if (!line->reportPath.empty() && !report.Close(&error)) {
        std::fprintf(stderr, "rq-sep: %s\n", error.c_str());
        return SomeFailed;
    }
    // A name the list should not have held is the user's to fix, as on a
    // command line; what was toned before it stays done.
    if (std::optional<std::string> stopped = jobs->Stopped())
        return Usage(*stopped + "; nothing from there on was filtered");
    return result.failed == 0 ? AllFiltered : SomeFailed;
}

/*
 * Plans file jobs and tones them one at a time inside the Python process. PlanFiles reduces each
 * job's format to a word, so a plan holds nothing but strings, and ToneFile looks the word up
 * again before running the job. A planning error raises ValueError, whereas a failure that
 * RunFileJob returns is put into the reply.
 */
#include "tone_one_file.h"

#include "image_failure.h"

#include "cli/job_plan.h"
#include "cli/option_table.h"
#include "formats/format_registry.h"
#include "formats/image_limits.h"
#include "run/pipeline/run_file_job.h"
#include "run/memory_budget.h"
#include "run/run_context.h"

#include <algorithm>
#include <thread>

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

const ImageFormat *FormatNamed(const std::optional<std::string> &word) {
    if (!word)
        return nullptr;
    const ImageFormat *format = FormatFromWord(*word);
    if (!format)
        throw py::value_error(RefusedValue("format", *OptionNamed("format"), "'" + *word + "'"));
    return format;
}

// The first extension stands for the format. It has to be a word FormatFromWord accepts, because
// ToneFile reads it back through FormatNamed.
std::optional<std::string> WordOf(const ImageFormat *format) {
    if (!format)
        return std::nullopt;
    return std::string(format->extensions[0]);
}

} // namespace

std::vector<PlannedFile> PlanFiles(const std::vector<std::string> &inputs,
                                   const std::string &output, const std::string &outputDirectory,
                                   const std::optional<std::string> &format) {
    JobRequest request;
    request.inputs = inputs;
    request.output = output;
    request.outputDirectory = outputDirectory;
    request.format = FormatNamed(format);
    std::string error;
    std::optional<std::vector<FileJob>> jobs = PlanJobs(request, &error);
    if (!jobs)
        throw py::value_error(error);
    std::vector<PlannedFile> planned;
    for (const FileJob &job : *jobs)
        planned.push_back(PlannedFile{job.input, job.output, WordOf(job.format)});
    return planned;
}

ToneFileReply ToneFile(const PluginModule &plugin, const PlannedFile &file,
                       const FilterSettings &settings) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    const size_t helpers = std::max(1u, std::thread::hardware_concurrency());
    // Built on the first call and kept until the process ends.
    static RunContext shared(DefaultMemoryBudget(), helpers);
    std::optional<RunContext> own;
    // A limit equal to the shared total uses the shared context. Another limit builds a context
    // that lasts for this call only.
    if (settings.maxMemory != shared.budget.Total())
        own.emplace(settings.maxMemory, helpers);
    RunContext &run = own ? *own : shared;
    const FileJob job{file.input, file.output, FormatNamed(file.format)};
    ToneFileReply reply;
    FileEvents events;
    // Called while the GIL is released, so it may touch C++ data only, not Python objects.
    events.warned = [&](const std::string &warning) { reply.warnings.push_back(warning); };
    FileOutcome outcome;
    {
        py::gil_scoped_release released;
        outcome = RunFileJob(run, plugin, job, settings, events);
    }
    reply.pixels = outcome.pixels;
    if (outcome.failure) {
        reply.status = "failed";
        reply.message = outcome.failure->Message();
        reply.code = CodeOf(outcome.failure->error);
        reply.systemError = outcome.failure->systemError;
    } else {
        reply.status = outcome.skipped ? "skipped" : "toned";
    }
    return reply;
}

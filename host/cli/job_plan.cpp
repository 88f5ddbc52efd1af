/*
 * Turns the operands of a request into jobs before the run starts. With no output directory, no
 * suffix and no --in-place, the request is one input and one named output, which TwoNameJob
 * handles without JobPlanner::Plan; only the report check is shared. Otherwise each operand is
 * first expanded by PlaceInput, and then each resulting file goes through the one planner, which
 * remembers the earlier ones. The first error drops the whole plan.
 */
#include "cli/job_plan.h"

#include "files/output_target.h"
#include "formats/format_registry.h"
#include "values/display_name.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<FileJob> TwoNameJob(const JobRequest &request, std::string *error) {
    // Needs at least one input; that is not checked here.
    FileJob job{request.inputs[0], request.output, request.format};
    if (job.output == "-") {
        if (isatty(STDOUT_FILENO)) {
            *error = "refusing to write an image to a terminal; redirect standard output";
            return std::nullopt;
        }
        return job;
    }
    // Null when the name tells no format. So out.png with --format png passes, out.png with
    // another format is refused, and a bare "out" takes the format asked for.
    const ImageFormat *named = FormatFromName(job.output);
    if (named && request.format && named != request.format) {
        *error = DisplayName(job.output) + " is named as " + named->name + ", but --format is " +
                 request.format->name;
        return std::nullopt;
    }
    // a device or a FIFO, like standard output, gets the input's format
    if (!named && !request.format && !IsWrittenInOrder(job.output)) {
        *error = "cannot tell the format of " + DisplayName(job.output) + " from its name; use " +
                 OutputExtensions("or") + ", or --format";
        return std::nullopt;
    }
    job.format = named ? named : request.format;
    return job;
}

} // namespace

std::optional<std::string> MistakenOutputDirectory(const std::string &directory, size_t inputs) {
    // "-o out.png" for one input most likely meant the output's name
    struct stat status;
    // A path that exists is taken at its word, so a folder really called out.png is still
    // accepted.
    if (inputs == 1 && FormatFromName(directory) && stat(directory.c_str(), &status) != 0)
        return "-o takes a directory; to name the output, write INPUT OUTPUT";
    return std::nullopt;
}

std::optional<std::vector<FileJob>> PlanOperands(const JobRequest &request, JobPlanner &planner,
                                                 std::string *error) {
    if (request.outputDirectory.empty() && !request.inPlace && request.suffix.empty()) {
        std::optional<FileJob> job = TwoNameJob(request, error);
        if (!job)
            return std::nullopt;
        // The job never enters the planner's records, so the report has to be checked here.
        if (std::optional<std::string> clash = planner.ReportClash(*job)) {
            *error = *clash;
            return std::nullopt;
        }
        return std::vector<FileJob>{*job};
    }
    if (request.inPlace && request.format) {
        *error = "--in-place keeps each file's name and format; use -o DIR with --format";
        return std::nullopt;
    }

    // All operands are expanded before any is planned, because the check on -o needs the number of
    // files, not of operands: one folder may hold many.
    std::vector<PlacedInput> placed;
    for (const std::string &input : request.inputs) {
        std::optional<std::vector<PlacedInput>> images = PlaceInput(input, request, error);
        if (!images)
            return std::nullopt;
        placed.insert(placed.end(), images->begin(), images->end());
    }
    // with a list, how many inputs there are is known only as it is read
    if (request.filesFrom.empty()) {
        if (std::optional<std::string> mistaken =
                MistakenOutputDirectory(request.outputDirectory, placed.size())) {
            *error = *mistaken;
            return std::nullopt;
        }
    }
    // Order matters: each job is checked against those planned before it, and messages name the
    // earlier input first.
    std::vector<FileJob> jobs;
    for (const PlacedInput &input : placed) {
        std::optional<FileJob> job = planner.Plan(input, nullptr, error);
        if (!job)
            return std::nullopt;
        jobs.push_back(std::move(*job));
    }
    return jobs;
}

std::optional<std::vector<FileJob>> PlanJobs(const JobRequest &request, std::string *error) {
    JobPlanner planner(request);
    return PlanOperands(request, planner, error);
}

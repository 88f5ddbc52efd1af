// From a command line to the files of the run: which output each input goes
// to and in what format, and that no output would overwrite another or,
// unasked, an input. The operands are checked as a whole before anything
// is written; the names of --files-from are planned as they are read (see
// batch_jobs.h).
#pragma once

#include "cli/job_planner.h"
#include "cli/job_request.h"
#include "run/pipeline/file_job.h"

#include <optional>
#include <string>
#include <vector>

// The operands' jobs, each planned by planner; the two-name form is one
// job, planned alone. On a usage error returns nothing and says why in
// *error. Operands whose folders name no files have no jobs.
std::optional<std::vector<FileJob>> PlanOperands(const JobRequest &request, JobPlanner &planner,
                                                 std::string *error);

// PlanOperands with a planner of its own, for a request without a list.
std::optional<std::vector<FileJob>> PlanJobs(const JobRequest &request, std::string *error);

// Why "-o DIRECTORY" for a batch of that many inputs is likely a mistake,
// if it is.
std::optional<std::string> MistakenOutputDirectory(const std::string &directory, size_t inputs);

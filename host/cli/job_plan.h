// From a command line to the files of the run, checked as a whole before
// anything is written: which output each input goes to and in what format,
// and that no output would overwrite another or, unasked, an input.
#pragma once

#include "cli/job_request.h"
#include "run/file_job.h"

#include <optional>
#include <string>
#include <vector>

// On a usage error returns nothing and says why in *error. A batch whose
// lists and folders name no files has no jobs.
std::optional<std::vector<FileJob>> PlanJobs(const JobRequest &request, std::string *error);

// The names listed in the file at path ("-": standard input), one a line or
// NUL-separated; blank lines are skipped. A name listed twice, one longer
// than PATH_MAX and an empty NUL-separated one are refused as soon as they
// are read. On failure returns nothing and says why in *error.
std::optional<std::vector<std::string>> ReadFileList(const std::string &path, bool nulSeparated,
                                                     std::string *error);

/*
 * Puts together the line for one finished file: names, pixel size, bytes written if they can be
 * looked up, and seconds. FileReport asks the file system for the size, so the output must already
 * be in place by then.
 */
#include "run/batch/file_report.h"

#include "values/display_name.h"

#include <sys/stat.h>

#include <cstdio>

std::string ByteText(uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double size = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // Ends at TiB at the latest, so units is not overrun: 1536 bytes stay 1.5 KiB, 3145728 become
    // 3072 and then 3.0 MiB.
    for (; size >= 1024 && unit + 1 < sizeof units / sizeof *units; ++unit)
        size /= 1024;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", size, units[unit]);
    return text;
}

std::string FileReport(const FileJob &job, int32_t width, int32_t height, double seconds) {
    std::string line = DisplayName(job.input == "-" ? "standard input" : job.input) + " -> " +
                       DisplayName(job.output == "-" ? "standard output" : job.output) + ": " +
                       std::to_string(width) + "x" + std::to_string(height);
    struct stat written;
    if (job.output != "-" && stat(job.output.c_str(), &written) == 0)
        line += ", " + ByteText(static_cast<uint64_t>(written.st_size));
    char time[32];
    std::snprintf(time, sizeof time, ", %.2f s", seconds);
    return line + time;
}

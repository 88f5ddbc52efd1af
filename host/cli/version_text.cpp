/*
 * Joins the boundary header's version macros into one literal at compile time, then adds the
 * program's name and licence around it.
 */
#include "cli/version_text.h"

#include "rq_sep.h"

#define RQ_SEP_TEXT(x) #x
// The extra step expands x first, since # alone would quote the macro's name.
#define RQ_SEP_NUMBER_TEXT(x) RQ_SEP_TEXT(x)

std::string ProgramVersion() {
    return RQ_SEP_NUMBER_TEXT(RQ_SEP_VERSION_MAJOR) "." RQ_SEP_NUMBER_TEXT(
        RQ_SEP_VERSION_MINOR) "." RQ_SEP_NUMBER_TEXT(RQ_SEP_VERSION_PATCH);
}

std::string VersionText(const std::string &program) {
    return program + " " + ProgramVersion() + "\nLicence: " RQ_SEP_LICENCE "\n";
}

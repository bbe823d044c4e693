#pragma once
// What every Quillbrook program answers to --version and --help, before it opens a window
// or touches a prefix. The version is the one users see in the windows, the metainfo and
// the package: the Major, Minor and Revision parts of the four-part program version.
#include <optional>

namespace qb {

// "2.0.5" for program version 2.0.0.5.
const char* shownVersion();

// When the first argument is --version, prints "PROGRAM VERSION"; when it is --help or -h,
// prints `help`; both on standard output, and the caller exits with the status returned.
// Only the first argument counts, so that a later "--help" stays data (a registry value).
std::optional<int> answerVersionOrHelp(int argc, char** argv, const char* program, const char* help);

} // namespace qb

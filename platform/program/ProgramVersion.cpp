/*
 * Answers --version, --help or -h given as the first argument, printing to standard output and
 * returning exit status 0 when the flush succeeds, 1 otherwise. Any other argument, or none,
 * returns nullopt.
 */
#include "platform/program/ProgramVersion.h"
#include <cstdio>
#include <cstring>

namespace qb {

const char* shownVersion() { return QB_VERSION_SHOWN; }

std::optional<int> answerVersionOrHelp(int argc, char** argv, const char* program, const char* help)
{
    if (argc < 2)
        return std::nullopt;
    const char* first = argv[1];
    if (std::strcmp(first, "--version") == 0)
        std::printf("%s %s\n", program, shownVersion());
    else if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)
        std::fputs(help, stdout);
    else
        return std::nullopt;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace qb

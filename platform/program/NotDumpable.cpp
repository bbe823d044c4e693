/*
 * Clears the process's dumpable flag on Linux; elsewhere it reports success without doing
 * anything.
 */
#include "platform/program/NotDumpable.h"
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace qb {

bool markNotDumpable()
{
#ifdef __linux__
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return true;
#endif
}

} // namespace qb

#pragma once
// One Landlock ruleset, put together and applied to the calling process: the kernel's
// system calls behind a small class, so that each sandboxed process states only its own
// policy (which paths, which rights) and gets the rights of the kernel's ABI right.
//
// Everything a ruleset handles is refused unless a rule gives it; rights the running
// kernel does not know are left out of the ruleset, so it can always be made.
#include <QString>
#include <QtGlobal>

namespace qb::sandbox {

class LandlockRuleset {
public:
    // What the ruleset takes away besides the ABI's file rights; each layer only where the
    // kernel's ABI has it.
    struct Handled {
        bool deviceIoctl = false; // ioctl on device files (ABI 5)
        bool tcp = false;         // binding and connecting TCP sockets, with no port allowed (ABI 4)
        quint64 scopes = 0;       // kScope* (ABI 6)
    };
    static constexpr quint64 kScopeAbstractUnix = 1ULL << 0;
    static constexpr quint64 kScopeSignal = 1ULL << 1;

    enum class Access {
        Read,       // reading files, listing folders
        Everything, // every file right the ruleset handles
    };

    // The kernel's Landlock ABI version, 0 when it has none (or it is disabled); errno then
    // says why.
    static int abi();

    LandlockRuleset(int abi, Handled handled);
    ~LandlockRuleset();
    LandlockRuleset(const LandlockRuleset&) = delete;
    LandlockRuleset& operator=(const LandlockRuleset&) = delete;

    bool ok() const { return m_fd >= 0 && m_problem.isEmpty(); }
    // Why the ruleset cannot be applied: the first failure, for a report.
    const QString& problem() const { return m_problem; }

    // Gives `access` below the folder `path`, or on the file `path` (only the rights that
    // apply to files). A path that is not there is left out: there is nothing to reach
    // through it. False when the kernel refused the rule.
    bool allow(const QString& path, Access access);

    // Sets no_new_privs (Landlock needs it) and fences the calling thread, and every
    // thread and process it starts later, for good. False, with problem() set, when a
    // rule or the fence itself failed.
    bool restrictSelf();

private:
    int m_fd = -1;
    quint64 m_handledFs = 0;
    QString m_problem;
};

} // namespace qb::sandbox

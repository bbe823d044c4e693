#pragma once
// How Wine is started in a prefix on this machine: the one place that decides which Wine
// program runs a Windows program (the registry helper, a linked program, Wine's tools in
// the tests).
//
// Debian splits Wine by architecture: its `wine` is a script that runs the 32-bit loader
// (lib/wine/wine, from the wine32 package) whenever that is installed, the 64-bit one
// (lib/wine/wine64) otherwise. Wine's own builds install `wine` as the 32-bit loader with
// `wine64` beside it. A kernel built without 32-bit support refuses the 32-bit loader
// ("Exec format error"), and then `wine` fails for 64-bit prefixes too. So whether the
// 32-bit loader runs is found out by trying it (once per loader and process), and where it
// does not, a 64-bit prefix is started with the 64-bit loader directly and a 32-bit prefix
// is refused with the reason. Where it runs, `wine` is started as before.
#include <QProcessEnvironment>
#include <QString>

namespace qb {

enum class WineArch { Win64, Win32 };

// The prefix's architecture, from the #arch line near the top of its user.reg; a prefix
// without one (or without a user.reg yet) is 64-bit, as Wine makes them by default.
WineArch prefixArch(const QString& prefixRoot);

struct WineCommand {
    QString program; // started with the Windows program and its arguments after it
    QString loader;  // for WINELOADER, when a loader is started directly; else empty
    QString problem; // why Wine cannot run the prefix here; program is then empty

    bool ok() const { return problem.isEmpty(); }
    // What the started Wine needs in its environment: WINELOADER names the loader started
    // directly, so that the programs Wine starts itself use it too (unless the user set one).
    void addTo(QProcessEnvironment& env) const;
};

// How to start Wine for a prefix of that architecture. wine: the program the caller names;
// empty: `wine` on PATH.
WineCommand wineCommand(WineArch arch, const QString& wine = QString());

struct RunCheck {
    bool runs = true;
    bool wrongFormat = false; // the kernel refused the file (ENOEXEC): it cannot run such programs
    QString why;              // "Exec format error", "it ended with status 127", ...
};

// Whether this machine can run the program: started once with --version (stdin, stdout and
// stderr on /dev/null) and its end awaited for a few seconds; the answer is kept for the
// life of the process. A program that starts but does not end in time counts as running.
RunCheck tryRunning(const QString& program);

// Whether the kernel runs 32-bit x86 programs at all: the smallest one tried once per process
// (for a 32-bit prefix where Wine's 32-bit part is not installed, whose install would not help
// on such a kernel). True when it cannot be told.
bool kernelRuns32BitPrograms();

} // namespace qb

/*
 * Decides how Wine is started for a prefix on this machine. wineCommand finds the wine program,
 * locates the 32-bit and 64-bit loaders from its ELF class and the files beside it, and tries the
 * 32-bit one. The result is a program to start, a loader for WINELOADER, or the reason the prefix
 * cannot run. tryRunning keeps one trial per program for the life of the process behind a mutex,
 * and spawnVersion makes the trial.
 */
#include "platform/registry/WineLoader.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qb {

namespace {

constexpr int kVersionWaitMs = 5000; // a loader takes a few milliseconds to print its version

// The ELF class of a file: 1 for a 32-bit program, 2 for a 64-bit one, 0 for anything else
// (a script).
int elfClass(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Four magic bytes, then the class byte, which is returned as it stands; a short or unreadable
    // file gives 0.
    const QByteArray head = f.read(5);
    return head.size() == 5 && head.startsWith("\x7f" "ELF") ? int(head[4]) : 0;
}

bool executable(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// posix_spawn reports a refused exec (ENOEXEC, ENOENT for a missing interpreter) as its
// result, and never retries a file of an unknown format through /bin/sh as execvp would.
RunCheck spawnVersion(const QString& program)
{
    // argv points into these arrays, so they must outlive posix_spawn.
    QByteArray path = QFile::encodeName(program);
    QByteArray versionArg("--version");
    char* argv[] = {path.data(), versionArg.data(), nullptr};

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // All three standard streams go to /dev/null, so the trial neither reads this process's input
    // nor prints into its output.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    // The child starts with nothing blocked and every signal at its default action, so this
    // process's signal setup does not change the trial.
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.constData(), &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    RunCheck r;
    // Only ENOEXEC marks the format as refused; other errors, such as a missing file, just mean it
    // does not run.
    if (rc != 0) {
        r.runs = false;
        r.wrongFormat = rc == ENOEXEC;
        r.why = QString::fromLocal8Bit(std::strerror(rc));
        return r;
    }
    int status = 0;
    pid_t done = 0;
    // Polls every 5 ms. done stays 0 while the child runs, becomes its pid once it ends, and is
    // negative if waitpid fails.
    for (int waited = 0; waited < kVersionWaitMs; waited += 5) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done != 0)
            break;
        sleepMs(5);
    }
    // Past the limit the child is killed and then reaped, so no zombie is left, and runs stays
    // true.
    if (done == 0) { // it runs; what it does with --version is its own affair
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return r;
    }
    // A failed waitpid also counts as running. Exit status 127, for example, gives runs = false
    // with why "it ended with status 127".
    if (done < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return r;
    r.runs = false;
    r.why = WIFEXITED(status) ? QStringLiteral("it ended with status %1").arg(WEXITSTATUS(status))
                              : QStringLiteral("it was ended by signal %1").arg(WTERMSIG(status));
    return r;
}

} // namespace

bool kernelRuns32BitPrograms()
{
    // A function-local static, so the trial runs once per process however many callers there are.
    static const bool runs = [] {
        // The smallest 32-bit x86 program: exit(0) through int 0x80.
        static const unsigned char program[] = {
            0x7f, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0, 1, 0, 0, 0, 0x54, 0x80, 0x04, 0x08,
            0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0, 0x20, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
            0, 0x80, 0x04, 0x08, 0, 0x80, 0x04, 0x08, 0x5d, 0, 0, 0, 0x5d, 0, 0, 0, 5, 0, 0, 0, 0, 0x10, 0, 0,
            0xb8, 1, 0, 0, 0, 0x31, 0xdb, 0xcd, 0x80};
        // The directory and its file are removed when dir goes out of scope at the end of the
        // lambda.
        const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillbrook-32bit-XXXXXX"));
        QFile file(dir.filePath(QStringLiteral("exit0")));
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(program), sizeof program) != qint64(sizeof program))
            return true; // cannot tell
        file.close(); // a file open for writing cannot be run
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // Only a refusal for the format says no: a folder mounted noexec proves nothing.
        return !tryRunning(file.fileName()).wrongFormat;
    }();
    return runs;
}

WineArch prefixArch(const QString& prefixRoot)
{
    QFile f(prefixRoot + QStringLiteral("/user.reg"));
    // A prefix with no user.reg yet, or one that cannot be opened, counts as 64-bit; only the
    // first 4096 bytes are searched for the #arch line.
    if (!QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly))
        return WineArch::Win64;
    return f.read(4096).contains("\n#arch=win32") ? WineArch::Win32 : WineArch::Win64;
}

void WineCommand::addTo(QProcessEnvironment& env) const
{
    // A WINELOADER the user already set wins; an empty loader adds nothing.
    if (!loader.isEmpty() && env.value(QStringLiteral("WINELOADER")).isEmpty())
        env.insert(QStringLiteral("WINELOADER"), loader);
}

RunCheck tryRunning(const QString& program)
{
    static QMutex mutex;
    static QHash<QString, RunCheck> known;
    // Keyed by canonical path, so two names for one file share a trial; a path that does not
    // resolve is keyed as given.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    const QString key = canonical.isEmpty() ? program : canonical;
    QMutexLocker lock(&mutex); // one trial at a time; a second caller waits for the answer
    if (auto it = known.constFind(key); it != known.constEnd())
        return *it;
    const RunCheck r = spawnVersion(program);
    known.insert(key, r);
    return r;
}

WineCommand wineCommand(WineArch arch, const QString& wine)
{
    WineCommand c;
    c.program = wine.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("wine")) : wine;
    if (c.program.isEmpty()) {
        c.problem = QStringLiteral("the wine program is not installed");
        return c;
    }
    // The loaders: Debian's beside its script (found through the alternatives link), Wine's
    // own builds' the program itself when it is a 32-bit one.
    const QString real = QFileInfo(c.program).canonicalFilePath();
    QString loader32, loader64;
    bool debian = false;
    if (!real.isEmpty()) {
        const QString dir = QFileInfo(real).absolutePath();
        // A script looks in ../lib/wine beside its real file (/opt/w/bin/wine gives
        // /opt/w/lib/wine/wine and wine64), and both are taken only if either exists. A 32-bit ELF
        // is itself the 32-bit loader, with wine64 beside it. A 64-bit ELF sets nothing, so wine
        // is returned unchanged.
        switch (elfClass(real)) {
        case 0: {
            const QString lib = QDir::cleanPath(dir + QStringLiteral("/../lib/wine"));
            debian = QFileInfo::exists(lib + QStringLiteral("/wine")) || QFileInfo::exists(lib + QStringLiteral("/wine64"));
            if (debian) {
                loader32 = lib + QStringLiteral("/wine");
                loader64 = lib + QStringLiteral("/wine64");
            }
            break;
        }
        case 1:
            loader32 = real;
            loader64 = dir + QStringLiteral("/wine64");
            break;
        default:
            break;
        }
    }
    if (loader32.isEmpty())
        return c; // a layout of its own: wine as it is
    // Clearing program and filling problem is what makes ok() false for the caller.
    const auto refuse = [&c](const QString& why) {
        c.program.clear();
        c.problem = why;
        return c;
    };
    // A missing 32-bit loader is refused only for a 32-bit prefix in the script layout; in every
    // other case wine is started as found.
    if (!executable(loader32)) {
        if (arch == WineArch::Win32 && debian && !kernelRuns32BitPrograms())
            return refuse(QStringLiteral("the prefix is 32-bit, and the kernel of this machine cannot run 32-bit programs, "
                                         "which Wine needs for it (Debian's wine32 would not run here either)"));
        if (arch == WineArch::Win32 && debian)
            return refuse(QStringLiteral("the prefix is 32-bit and Wine's 32-bit part is not installed (Debian's wine32 "
                                         "package: dpkg --add-architecture i386; apt-get update; apt-get install wine32)"));
        return c;
    }
    const RunCheck check = tryRunning(loader32);
    if (check.runs)
        return c;
    // wrongFormat decides whether the kernel or the loader itself is blamed.
    if (arch == WineArch::Win32)
        return refuse(check.wrongFormat
                          ? QStringLiteral("the prefix is 32-bit, and the kernel of this machine cannot run 32-bit programs, "
                                           "which Wine needs for it (%1: %2)")
                                .arg(loader32, check.why)
                          : QStringLiteral("the prefix is 32-bit, and Wine's 32-bit loader cannot run on this machine (%1: %2)")
                                .arg(loader32, check.why));
    // A 64-bit prefix falls back to the 64-bit loader, which is only checked for being executable,
    // not trial-run; naming it in loader makes addTo set WINELOADER.
    if (!executable(loader64))
        return refuse(QStringLiteral("Wine's 32-bit loader cannot run on this machine (%1: %2), and its 64-bit loader %3 "
                                     "is not installed")
                          .arg(loader32, check.why, loader64));
    c.program = loader64;
    c.loader = loader64;
    return c;
}

} // namespace qb

// qb-wine-run PROGRAM [ARGS...]: runs a Windows program (wineboot.exe, reg.exe) in
// $WINEPREFIX the way Quillbrook starts Wine there, for the test scripts that make and use
// a real prefix. The prefix's architecture comes from its user.reg, or from WINEARCH for a
// prefix still to be made. `qb-wine-run --check` only tells whether Wine can run it here.
// When it cannot, the reason goes to stderr and the exit status is 77.
#include "platform/registry/WineLoader.h"
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace qb;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: qb-wine-run --check | PROGRAM [ARGS...]\n");
        return 2;
    }
    const QString prefix = QFile::decodeName(qgetenv("WINEPREFIX"));
    const WineArch arch = QFileInfo::exists(prefix + QStringLiteral("/user.reg")) ? prefixArch(prefix)
                          : qgetenv("WINEARCH") == "win32"                       ? WineArch::Win32
                                                                                  : WineArch::Win64;
    const WineCommand wine = wineCommand(arch);
    if (!wine.ok()) {
        std::fprintf(stderr, "Wine cannot run a %s prefix on this machine: %s\n", arch == WineArch::Win32 ? "32-bit" : "64-bit",
                     wine.problem.toLocal8Bit().constData());
        return 77;
    }
    if (QByteArray(argv[1]) == "--check")
        return 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    wine.addTo(env);
    if (env.contains(QStringLiteral("WINELOADER")))
        ::setenv("WINELOADER", env.value(QStringLiteral("WINELOADER")).toLocal8Bit().constData(), 1);
    const QByteArray program = QFile::encodeName(wine.program);
    std::vector<char*> args{const_cast<char*>(program.constData())};
    for (int i = 1; i <= argc; ++i)
        args.push_back(argv[i]); // argv[argc] is the closing null
    ::execv(program.constData(), args.data());
    std::perror(program.constData());
    return 127;
}

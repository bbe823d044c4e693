#include "platform/filesystem/Prefix.h"
#include "platform/program/ProgramVersion.h"
#include "tools/reg/RegTool.h"
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // --help is the tool's own usage, which also answers /? as reg.exe does.
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0)
        return *qb::answerVersionOrHelp(argc, argv, "quillbrook-reg", "");
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr), in(stdin);
    const int status = qb::runRegTool(app.arguments().mid(1), qb::Prefix::defaultRoot(), out, err, in);
    out.flush();
    err.flush();
    return status;
}

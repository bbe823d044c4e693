#include "platform/filesystem/Prefix.h"
#include "tools/reg/RegTool.h"
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr), in(stdin);
    const int status = qb::runRegTool(app.arguments().mid(1), qb::Prefix::defaultRoot(), out, err, in);
    out.flush();
    err.flush();
    return status;
}

#include "platform/shell/ShellServices.h"
#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace qb {

bool QtShellServices::openUrl(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

bool QtShellServices::startProgram(const QString& commandLine)
{
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    return QProcess::startDetached(program, args);
}

void QtShellServices::beep() { QApplication::beep(); }

} // namespace qb

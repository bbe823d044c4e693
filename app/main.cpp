#include "app/StartOptions.h"
#include "mainwindow/QuillbrookApp.h"
#include "platform/program/ProgramVersion.h"
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    const qb::StartOptions options = qb::parseStartOptions(argc, argv);
    switch (options.action) {
    case qb::StartOptions::Action::Help:
        std::fputs(qb::helpText().c_str(), stdout);
        return 0;
    case qb::StartOptions::Action::Version:
        std::printf("quillbrook %s\n", qb::shownVersion());
        return 0;
    case qb::StartOptions::Action::Fail:
        std::fprintf(stderr, "quillbrook: %s\nTry 'quillbrook --help'.\n", options.error.c_str());
        return 2;
    case qb::StartOptions::Action::Run:
        break;
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbrook"));
    QApplication::setApplicationVersion(QString::fromLatin1(qb::shownVersion()));
    qb::QuillbrookApp app;
    if (app.error()) {
        std::fprintf(stderr, "quillbrook: %s\n", qPrintable(*app.error()));
        return 1;
    }
    app.Main();
    return QApplication::exec();
}

#include "mainwindow/QuillbrookApp.h"
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbrook"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.0.5"));
    qb::QuillbrookApp app;
    if (app.error()) {
        std::fprintf(stderr, "quillbrook: %s\n", qPrintable(*app.error()));
        return 1;
    }
    app.Main();
    return QApplication::exec();
}

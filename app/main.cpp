#include "shell/QuillbrookApp.h"
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbrook"));
    qb::QuillbrookApp app;
    if (app.error()) {
        std::fprintf(stderr, "quillbrook: %s\n", qPrintable(*app.error()));
        return 1;
    }
    app.Main();
    return QApplication::exec();
}

#include "app/StartOptions.h"
#include "mainwindow/PrefixStart.h"
#include "mainwindow/QuillbrookApp.h"
#include "platform/forms/MessageBoxes.h"
#include "platform/program/ProgramVersion.h"
#include "platform/window/SessionPlatform.h"
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    const qb::StartOptions standard = qb::parseStartOptions(argc, argv);
    switch (standard.action) {
    case qb::StartOptions::Action::Help:
        std::fputs(qb::helpText().c_str(), stdout);
        return 0;
    case qb::StartOptions::Action::Version:
        std::printf("quillbrook %s\n", qb::shownVersion());
        return 0;
    case qb::StartOptions::Action::Fail:
        std::fprintf(stderr, "quillbrook: %s\nTry 'quillbrook --help'.\n", standard.error.c_str());
        return 2;
    case qb::StartOptions::Action::Run:
        break;
    }
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const qb::PrefixOptions prefixOptions = qb::PrefixOptions::parse(args);
    if (!prefixOptions.error.isEmpty()) {
        std::fprintf(stderr, "quillbrook: %s\n", qPrintable(prefixOptions.error));
        return 2;
    }
    if (prefixOptions.list) {
        // Needs no display: nothing but the folders and the registry files is read.
        qb::IniSettingsStore settings;
        return qb::listPrefixes(prefixOptions, qb::PrefixSearchPlaces::fromEnvironment(), qb::Prefix::ownRoot(), settings, stdout);
    }

    qb::PreferX11UnderWayland(); // docking and placements need X11, XWayland too
    QApplication qapp(argc, argv);
    qb::NoteWaylandLimits();
    QApplication::setApplicationName(QStringLiteral("Quillbrook"));
    QApplication::setApplicationVersion(QString::fromLatin1(qb::shownVersion()));

    qb::QuillbrookApp::Options options;
    {
        qb::IniSettingsStore settings(options.settingsFolder);
        const qb::StartPrefix start = qb::startPrefix(prefixOptions, qb::PrefixSearchPlaces::fromEnvironment(),
                                                      qb::Prefix::ownRoot(), settings);
        if (!start.root) {
            if (!start.problem.isEmpty()) {
                std::fprintf(stderr, "quillbrook: %s\n", qPrintable(start.problem));
                if (start.exitCode != 0)
                    qb::QtMessageBoxes().show(nullptr, start.problem, QStringLiteral("Quillbrook"));
            }
            return start.exitCode;
        }
        options.prefixRoot = *start.root;
        options.noMailPrefix = start.noMailFound;
    }
    qb::QuillbrookApp app(std::move(options));
    if (app.error()) {
        std::fprintf(stderr, "quillbrook: %s\n", qPrintable(*app.error()));
        return 1;
    }
    app.Main();
    return QApplication::exec();
}

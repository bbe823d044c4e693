#include "app/StartOptions.h"
#include "mainwindow/PrefixStart.h"
#include "mainwindow/QuillbrookApp.h"
#include "platform/forms/MessageBoxes.h"
#include "platform/program/NotDumpable.h"
#include "platform/program/ProgramVersion.h"
#include "platform/shell/PrefixInstance.h"
#include "platform/window/SessionPlatform.h"
#include <QApplication>
#include <cstdio>
#include <memory>

namespace {

// One Quillbrook per prefix: on a prefix that has one, this start hands it the request and
// ends (the exit status is set); otherwise it keeps the prefix for itself.
std::unique_ptr<qb::PrefixInstance> claimPrefix(const QString& root, qb::PrefixInstance::Request request, int& exitCode)
{
    auto instance = std::make_unique<qb::PrefixInstance>(root);
    switch (instance->claim(request)) {
    case qb::PrefixInstance::Claim::First:
        // Held all the same; what is said is what may not work (a later start reaching it).
        if (!instance->problem().isEmpty())
            std::fprintf(stderr, "quillbrook: %s\n", qPrintable(instance->problem()));
        return instance;
    case qb::PrefixInstance::Claim::Handed:
        exitCode = 0;
        return nullptr;
    case qb::PrefixInstance::Claim::NoAnswer:
    case qb::PrefixInstance::Claim::CannotCheck:
        std::fprintf(stderr, "quillbrook: %s\n", qPrintable(instance->problem()));
        qb::QtMessageBoxes().show(nullptr, instance->problem(), QStringLiteral("Quillbrook"));
        exitCode = 1;
        return nullptr;
    }
    return instance;
}

} // namespace

int main(int argc, char** argv)
{
    qb::markNotDumpable();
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
    std::unique_ptr<qb::PrefixInstance> instance;
    {
        qb::IniSettingsStore settings(options.settingsFolder);
        // Asked to choose again while a Quillbrook runs on the prefix picked before: that one
        // asks. The check comes before the chooser and before any window; it only looks, so the
        // prefix is let go again when none runs there.
        if (prefixOptions.chooseAgain && prefixOptions.prefix.isEmpty()) {
            const qb::PrefixChoice before =
                qb::choosePrefix(qb::PrefixSearchPlaces::fromEnvironment(), qb::Prefix::ownRoot(), &settings);
            int exitCode = 0;
            if (before.kind == qb::PrefixChoice::Kind::Remembered &&
                !claimPrefix(before.root, qb::PrefixInstance::Request::ChoosePrefix, exitCode))
                return exitCode;
        }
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
        int exitCode = 0;
        instance = claimPrefix(options.prefixRoot, qb::PrefixInstance::Request::Show, exitCode);
        if (!instance)
            return exitCode;
    }
    qb::QuillbrookApp app(std::move(options));
    if (app.error()) {
        std::fprintf(stderr, "quillbrook: %s\n", qPrintable(*app.error()));
        return 1;
    }
    QObject::connect(instance.get(), &qb::PrefixInstance::requested, [&app](qb::PrefixInstance::Request r) {
        if (r == qb::PrefixInstance::Request::ChoosePrefix)
            app.askForPrefix();
        else
            app.bringToFront();
    });
    app.Main();
    return QApplication::exec();
}

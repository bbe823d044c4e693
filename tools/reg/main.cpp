/*
 * Entry point of quillbrook-reg. It answers --version before Qt starts, then picks the prefix the
 * way Quillbrook would. An unusable or still-unchosen prefix stops the tool unless help was asked
 * for. Otherwise it passes the arguments, without the program name, to runRegTool and returns that
 * status.
 */
#include "oesettings/MailPrefixes.h"
#include "platform/filesystem/Prefix.h"
#include "platform/program/ProgramVersion.h"
#include "platform/settings/SettingsStore.h"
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
    // The prefix Quillbrook would open, its pick of several included; never a chooser here.
    const qb::IniSettingsStore settings;
    // Both the environment and the saved settings feed the choice, so a prefix picked earlier in
    // Quillbrook is used here.
    const qb::PrefixChoice choice = qb::choosePrefix(qb::PrefixSearchPlaces::fromEnvironment(), qb::Prefix::ownRoot(), &settings);
    const QStringList args = app.arguments().mid(1);
    // The same help words runRegTool checks; spotting them here lets help work even when no prefix
    // can be used.
    const bool help = args.isEmpty() || args.first() == QLatin1String("/?") || args.first() == QLatin1String("--help")
                      || args.first() == QLatin1String("-h");
    if (!help && choice.kind == qb::PrefixChoice::Kind::Unusable) {
        err << "quillbrook-reg: ERROR: the prefix named by " << choice.source << " cannot be used: " << choice.problem << "\n";
        return 1;
    }
    if (!help && choice.kind == qb::PrefixChoice::Kind::Choose) {
        err << "quillbrook-reg: ERROR: several Wine prefixes hold Outlook Express and none was picked yet; name one "
               "with QUILLBROOK_PREFIX=FOLDER, or pick one in Quillbrook (quillbrook --choose-prefix). "
               "quillbrook --list-prefixes lists them.\n";
        return 1;
    }
    const int status = qb::runRegTool(args, choice.root, out, err, in);
    out.flush();
    err.flush();
    return status;
}

#pragma once
// The prefix Quillbrook starts on, from the command line (--prefix DIR, --choose-prefix,
// --list-prefixes), the environment and the prefixes found on the machine; with several
// found and none picked before, the user picks one in a small window, which is kept in
// the settings for the next start.
#include "oesettings/MailPrefixes.h"
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace qb {

class SettingsStore;

struct PrefixOptions {
    QString prefix;           // --prefix DIR
    bool list = false;        // --list-prefixes
    bool chooseAgain = false; // --choose-prefix
    QString error;            // an option without its value

    // Options of other kinds are left for others to read.
    static PrefixOptions parse(const QStringList& args);
};

// What --list-prefixes prints; returns the exit status (1 when a named prefix is unusable).
int listPrefixes(const PrefixOptions& options, const PrefixSearchPlaces& places, const QString& ownRoot,
                 const SettingsStore& settings, std::FILE* out);

struct StartPrefix {
    std::optional<QString> root; // nullopt: do not start (exitCode says how to end)
    bool noMailFound = false;    // Quillbrook's own prefix, for want of one with Outlook Express
    int exitCode = 0;
    QString problem;             // why not, for the user
};

// Finds the prefix; asks the user when several hold Outlook Express. SIGTERM, SIGINT and
// SIGHUP close the question as its close box does.
StartPrefix startPrefix(const PrefixOptions& options, const PrefixSearchPlaces& places, const QString& ownRoot,
                        SettingsStore& settings);

} // namespace qb

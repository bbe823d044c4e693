#pragma once
// Which prefix Quillbrook works on: the one the user named, else ~/.wine, else the Wine
// managers' prefixes in which Outlook Express keeps an identity. What each holds (the
// identities, their Outlook Express versions, the code page) is read from its registry
// files; a file that cannot be read is reported with the prefix, and the search goes on.
#include "platform/filesystem/PrefixSearch.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

class SettingsStore;

struct MailIdentity {
    QString id;               // "{GUID}" as in HKCU\Identities
    QString userName;         // its "Username", empty when none
    QStringList versions;     // Outlook Express versions that have settings there ("5.0")
    QString stationeryVersion; // the first of them whose mail settings name a stationery
    bool current = false;     // the "Last User ID"
};

struct MailPrefix {
    QString root;
    QString source;
    QList<MailIdentity> identities; // those with Outlook Express settings
    unsigned codePage = 1252;
    QString problem; // why its registry could not be read; empty when it could

    bool hasMail() const { return !identities.isEmpty(); }
};

// Reads what the prefix holds; never writes.
MailPrefix surveyPrefix(const PrefixPlace& place);

struct PrefixChoice {
    enum class Kind {
        Named,        // the user named it (command line or environment)
        HomeWine,     // ~/.wine
        Found,        // the one manager prefix with Outlook Express
        Remembered,   // of several, the one picked before
        Choose,       // several, none picked before: the user picks one of `found`
        NoneFound,    // Quillbrook's own prefix; the main window says how to name one
        Unusable,     // the named prefix cannot serve; `problem` says why
    };
    Kind kind = Kind::NoneFound;
    QString root;
    QString source;
    QString problem;
    QList<MailPrefix> found;  // the manager prefixes with Outlook Express
    QList<MailPrefix> passed; // the manager prefixes left out (no identity, or unreadable)
};

// The prefix to use. `ownRoot` is Quillbrook's own prefix; `settings` holds the prefix
// picked before (may be null); with `chooseAgain` a remembered pick is not taken.
PrefixChoice choosePrefix(const PrefixSearchPlaces& places, const QString& ownRoot, const SettingsStore* settings,
                          bool chooseAgain = false);

// The pick of several, kept for the next start.
void rememberPrefix(SettingsStore& settings, const QString& root);
std::optional<QString> rememberedPrefix(const SettingsStore& settings);

// For --list-prefixes: every prefix looked at, what it holds, and which one is used.
QString describePrefixes(const PrefixSearchPlaces& places, const QString& ownRoot, const SettingsStore* settings);
// One line about a prefix's identities, versions and code page, for lists and the chooser.
QString describeMail(const MailPrefix& prefix);

// The plain words the main window shows when no prefix with Outlook Express was found.
QString noMailPrefixText();

} // namespace qb

#pragma once
// Where the user's Wine prefixes are. A prefix the user names wins, in this order: the
// command line (--prefix DIR), QUILLBROOK_PREFIX, WINEPREFIX. Without one, ~/.wine when it
// holds a user.reg; and beyond it the prefixes that the usual Wine managers keep in their
// own folders (Bottles, native and Flatpak; Lutris; PlayOnLinux; CrossOver). Only folders
// and the managers' own files are read; none of their programs is run.
#include <QList>
#include <QString>
#include <optional>

namespace qb {

// What the search looks at, so that a test can point it at folders of its own.
struct PrefixSearchPlaces {
    QString commandLine;      // --prefix DIR, empty when not given
    QString quillbrookPrefix; // $QUILLBROOK_PREFIX
    QString winePrefix;       // $WINEPREFIX
    QString home;             // $HOME

    // The running program's: the environment and the user's home.
    static PrefixSearchPlaces fromEnvironment(const QString& commandLine = {});
};

struct PrefixPlace {
    QString root;   // absolute, links resolved where they can be
    QString source; // "--prefix", "QUILLBROOK_PREFIX", "WINEPREFIX", "~/.wine", "Bottles", ...
};

// The prefix the user named, nullopt when none was.
std::optional<PrefixPlace> namedPrefix(const PrefixSearchPlaces& places);

// Why a folder named as a prefix cannot serve as one; nullopt when it can. A folder that
// does not exist yet, or an empty one, can: a fresh prefix is made there. A folder that
// holds other things but no registry files is not a prefix, and is never written to; nor
// is the root of the file system, whatever link leads there.
// Without allowFresh (a folder named by WINEPREFIX, which is Wine's to make) only an
// existing prefix can serve.
std::optional<QString> unusablePrefix(const QString& root, bool allowFresh = true);

// ~/.wine when it holds a user.reg.
std::optional<PrefixPlace> homeWinePrefix(const PrefixSearchPlaces& places);

// The prefixes the Wine managers keep, each folder once, in a stable order: every folder
// that holds a user.reg, one level below each manager's folder of prefixes, and the
// prefixes that Lutris's game files name. Links are followed one step at a time and each
// real folder is looked at once, so a loop of links ends the search there.
QList<PrefixPlace> managedPrefixes(const PrefixSearchPlaces& places);

} // namespace qb

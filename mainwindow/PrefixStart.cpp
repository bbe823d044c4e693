/*
 * Turns the command line's prefix options into the prefix to run with. parse reads the options,
 * listPrefixes prints what the search finds, and startPrefix settles the prefix, asking through a
 * dialog when the choice is Choose; both add a --prefix folder to the search places as its
 * command-line entry.
 */
#include "mainwindow/PrefixStart.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/EndSignals.h"
#include "smallwindows/frmChoosePrefix.h"
#include <QObject>

namespace qb {

PrefixOptions PrefixOptions::parse(const QStringList& args)
{
    PrefixOptions o;
    // Starts at 1 to pass over the program name; unknown arguments are ignored, and a later
    // --prefix replaces an earlier one.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--prefix")) {
            // A --prefix that is last or followed by empty text sets the error and stops, so later
            // options are not read.
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                o.error = QStringLiteral("--prefix needs a folder: --prefix DIR");
                return o;
            }
            o.prefix = args[++i];
        } else if (a.startsWith(QLatin1String("--prefix="))) {
            // Nine characters is the length of "--prefix=".
            o.prefix = a.mid(9);
            if (o.prefix.isEmpty()) {
                o.error = QStringLiteral("--prefix needs a folder: --prefix=DIR");
                return o;
            }
        } else if (a == QLatin1String("--list-prefixes")) {
            o.list = true;
        } else if (a == QLatin1String("--choose-prefix")) {
            o.chooseAgain = true;
        }
    }
    return o;
}

static PrefixSearchPlaces withCommandLine(PrefixSearchPlaces places, const PrefixOptions& options)
{
    if (!options.prefix.isEmpty())
        places.commandLine = options.prefix;
    return places;
}

int listPrefixes(const PrefixOptions& options, const PrefixSearchPlaces& places, const QString& ownRoot,
                 const SettingsStore& settings, std::FILE* out)
{
    const PrefixSearchPlaces p = withCommandLine(places, options);
    const QString text = describePrefixes(p, ownRoot, &settings);
    std::fputs(text.toLocal8Bit().constData(), out);
    std::fflush(out);
    // The listing is printed either way; the exit code is 1 only when the choice is Unusable.
    return choosePrefix(p, ownRoot, &settings).kind == PrefixChoice::Kind::Unusable ? 1 : 0;
}

StartPrefix startPrefix(const PrefixOptions& options, const PrefixSearchPlaces& places, const QString& ownRoot,
                        SettingsStore& settings)
{
    const PrefixChoice c = choosePrefix(withCommandLine(places, options), ownRoot, &settings, options.chooseAgain);
    StartPrefix s;
    switch (c.kind) {
    case PrefixChoice::Kind::Unusable:
        s.exitCode = 1;
        s.problem = QStringLiteral("The prefix named by %1 cannot be used, and nothing was written to it: %2.")
                        .arg(c.source, c.problem);
        return s;
    case PrefixChoice::Kind::NoneFound:
        s.noMailFound = true;
        s.root = c.root;
        return s;
    case PrefixChoice::Kind::Choose:
        break;
    // Any other kind uses the root found, without the dialog.
    default:
        s.root = c.root;
        return s;
    }

    frmChoosePrefix dialog(c.found, rememberedPrefix(settings).value_or(QString()));
    EndSignals ending;
    // A request to end while the dialog is open rejects it, so exec returns and startup ends with
    // no prefix chosen.
    QObject::connect(&ending, &EndSignals::EndRequested, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) {
        s.problem = QStringLiteral("No prefix was chosen.");
        return s;
    }
    s.root = dialog.chosen();
    // Only a prefix picked in the dialog is remembered.
    rememberPrefix(settings, *s.root);
    return s;
}

} // namespace qb

/*
 * Resolves a CSS font-family list to one installed family name. A table built once from
 * QFontDatabase maps lower-case names to their installed spelling and fixes the serif, sans-serif
 * and monospace defaults. resolveUncached walks the split list and returns at the first name that
 * is a generic keyword, an installed family or a known metric-compatible alias. resolveFontFamily
 * puts a mutex-guarded cache, keyed by the unsplit list string, in front of that.
 */
#include "miniatures/instant/FontResolver.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QStringList>

namespace qb::render {
namespace {

// After construction serif, sans and mono are never empty, because each falls back to its generic
// CSS name.
struct FamilyTable {
    QHash<QString, QString> installed; // lower-case name -> name as installed
    QString serif, sans, mono;
};

// Candidates must already be lower case, since the keys are lower-cased. The result is the first
// candidate present, in its installed spelling, or empty when none is installed.
QString firstInstalled(const QHash<QString, QString>& installed, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        const auto it = installed.constFind(QString::fromLatin1(n));
        if (it != installed.constEnd())
            return *it;
    }
    return {};
}

const FamilyTable& familyTable()
{
    // The static initialiser runs once, and the language makes it thread-safe. Fonts installed
    // after the first call are therefore never seen.
    static const FamilyTable table = [] {
        FamilyTable t;
        // When two families differ only in case, the later one replaces the earlier under the same
        // key.
        for (const QString& f : QFontDatabase::families())
            t.installed.insert(f.toLower(), f);
        t.serif = firstInstalled(t.installed, {"times new roman", "liberation serif", "tinos", "dejavu serif"});
        t.sans = firstInstalled(t.installed, {"arial", "liberation sans", "arimo", "dejavu sans"});
        t.mono = firstInstalled(t.installed, {"dejavu sans mono", "liberation mono", "courier new", "cousine"});
        // With none of the candidates installed, the generic CSS name itself is kept as the
        // family.
        if (t.serif.isEmpty())
            t.serif = QStringLiteral("serif");
        if (t.sans.isEmpty())
            t.sans = QStringLiteral("sans-serif");
        if (t.mono.isEmpty())
            t.mono = QStringLiteral("monospace");
        return t;
    }();
    return table;
}

// Metric-compatible stand-ins that fontconfig binds strongly to the requested name; a
// browser takes these and nothing looser.
QString metricAlias(const QHash<QString, QString>& installed, const QString& name)
{
    // The name must be lower case. Example: "helvetica" with "Liberation Sans" installed gives
    // "Liberation Sans"; with neither candidate installed it gives empty, and the caller moves to
    // the next name.
    if (name == u"arial" || name == u"helvetica" || name == u"arimo")
        return firstInstalled(installed, {"liberation sans", "arimo"});
    if (name == u"times new roman" || name == u"times" || name == u"tinos")
        return firstInstalled(installed, {"liberation serif", "tinos"});
    if (name == u"courier new" || name == u"courier" || name == u"cousine")
        return firstInstalled(installed, {"liberation mono", "cousine"});
    if (name == u"arial narrow")
        return firstInstalled(installed, {"liberation sans narrow"});
    if (name == u"calibri")
        return firstInstalled(installed, {"carlito"});
    if (name == u"cambria")
        return firstInstalled(installed, {"caladea"});
    if (name == u"georgia")
        return firstInstalled(installed, {"gelasio"});
    return {};
}

// Splits on commas outside quotes, drops the quote characters and collapses white space. Example:
// "\"Times New Roman\", serif," gives ["Times New Roman", "serif"], and the empty trailing entry
// is removed. An unclosed quote takes the rest of the string, commas included.
QStringList splitFamilies(const QString& list)
{
    QStringList out;
    QString current;
    QChar quote;
    for (QChar c : list) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                current += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u',') {
            out << current.simplified();
            current.clear();
        } else {
            current += c;
        }
    }
    out << current.simplified();
    out.removeAll(QString());
    return out;
}

// Names that are neither generic, installed nor aliased are skipped. The monospace flag is true
// only for a list of exactly one entry: "Foo, monospace" gives {mono, false}.
ResolvedFamily resolveUncached(const QString& list)
{
    const FamilyTable& t = familyTable();
    const QStringList names = splitFamilies(list);
    for (const QString& raw : names) {
        const QString name = raw.toLower();
        if (name == u"serif" || name == u"cursive" || name == u"fantasy")
            return {name == u"serif" ? t.serif : defaultSerifFamily(), false};
        if (name == u"sans-serif" || name == u"system-ui" || name == u"-apple-system")
            return {t.sans, false};
        if (name == u"monospace")
            return {t.mono, names.size() == 1};
        const auto it = t.installed.constFind(name);
        if (it != t.installed.constEnd())
            return {*it, false};
        const QString alias = metricAlias(t.installed, name);
        if (!alias.isEmpty())
            return {alias, false};
    }
    // Reached for an empty list or when no name matched.
    return {defaultSerifFamily(), false};
}

} // namespace

QString defaultSerifFamily()
{
    return familyTable().serif;
}

ResolvedFamily resolveFontFamily(const QString& cssFamilyList)
{
    // The lookup and the insert each hold the lock, but resolution runs outside it. Two threads
    // may resolve the same list at once; both store the same result.
    static QMutex mutex;
    static QHash<QString, ResolvedFamily> cache;
    {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(cssFamilyList);
        if (it != cache.constEnd())
            return *it;
    }
    const ResolvedFamily resolved = resolveUncached(cssFamilyList);
    QMutexLocker lock(&mutex);
    // Dropping the whole cache past 4096 entries keeps its memory bounded without tracking use.
    if (cache.size() > 4096) // pages can invent any number of names
        cache.clear();
    cache.insert(cssFamilyList, resolved);
    return resolved;
}

} // namespace qb::render

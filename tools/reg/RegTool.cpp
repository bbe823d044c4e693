/*
 * Runs reg.exe-style commands against one prefix's registry. runRegTool answers help itself;
 * otherwise a Tool sends the command word to query, add, delete, import or export, after parseArgs
 * has turned the slash options into an Args. Errors are thrown as Failure and caught once in
 * runRegTool, which prints a single ERROR line and returns 1. Reads go through the RegistryRouter.
 * Each write command first checks its key, type, data and code page and asks its confirmation, and
 * only then makes its changes inside one batch run by change.
 */
#include "tools/reg/RegTool.h"
#include "platform/filesystem/Prefix.h"
#include "platform/registry/RegistryRouter.h"
#include "platform/registry/WineHive.h"
#include "platform/registry/RegFile.h"
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <functional>

namespace qb {

namespace {

// Printed to err with status 1 when there are no arguments, and to out with status 0 when help is
// asked for.
const char* const kUsage =
    "Usage:\n"
    "  quillbrook-reg query KEY [/v NAME | /ve] [/s]\n"
    "  quillbrook-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  quillbrook-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  quillbrook-reg import FILE.reg\n"
    "  quillbrook-reg export KEY FILE.reg [/y]\n"
    "  quillbrook-reg --help | --version\n"
    "KEY is HKCU\\... or HKLM\\... (also HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE).\n"
    "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_NONE.\n"
    "The prefix is found as Quillbrook finds it: $QUILLBROOK_PREFIX, $WINEPREFIX, ~/.wine, then the Wine\n"
    "managers' prefixes that hold Outlook Express. While Wine runs in the prefix, the work goes through Wine.\n";

// The only exception type the tool throws; its message becomes the text after "ERROR:".
struct Failure {
    QString message;
};

// Non-option words go into positional in order; the optionals hold the values of /v, /t, /d and
// add's /s, and the bools are the bare flags.
struct Args {
    QStringList positional;
    std::optional<QString> v, t, d, sep;
    bool ve = false, va = false, f = false, s = false, y = false;
};

// /t accepts every name here, not only those in the usage text, and printing maps codes back
// through the same table.
const struct {
    const char* name;
    std::uint32_t type;
} kTypes[] = {
    {"REG_NONE", 0}, {"REG_SZ", 1}, {"REG_EXPAND_SZ", 2}, {"REG_BINARY", 3}, {"REG_DWORD", 4},
    {"REG_DWORD_BIG_ENDIAN", 5}, {"REG_LINK", 6}, {"REG_MULTI_SZ", 7}, {"REG_RESOURCE_LIST", 8},
    {"REG_FULL_RESOURCE_DESCRIPTOR", 9}, {"REG_RESOURCE_REQUIREMENTS_LIST", 10}, {"REG_QWORD", 11},
};

QString typeName(std::uint32_t type)
{
    for (const auto& t : kTypes)
        if (t.type == type)
            return QString::fromLatin1(t.name);
    // An unlisted code prints as hex: type 20 gives "0x14".
    return QStringLiteral("0x%1").arg(type, 0, 16);
}

// Starts at index 1 to skip the command word. Options are lowercased before matching, so /V equals
// /v, and a repeated option keeps its last value. separatorOption decides whether /s takes a
// separator (add) or is the recurse flag (every other command).
Args parseArgs(const QStringList& a, bool separatorOption)
{
    Args out;
    for (qsizetype i = 1; i < a.size(); ++i) {
        const QString& arg = a[i];
        if (!arg.startsWith(QLatin1Char('/'))) {
            out.positional << arg;
            continue;
        }
        const QString opt = arg.toLower();
        // Consumes the following word, so a value that starts with '/' is not read as an option; a
        // missing value throws.
        const auto value = [&]() {
            if (i + 1 >= a.size())
                throw Failure{QStringLiteral("%1 needs a value").arg(arg)};
            return a[++i];
        };
        if (opt == QLatin1String("/v"))
            out.v = value();
        else if (opt == QLatin1String("/ve"))
            out.ve = true;
        else if (opt == QLatin1String("/va"))
            out.va = true;
        else if (opt == QLatin1String("/t"))
            out.t = value();
        else if (opt == QLatin1String("/d"))
            out.d = value();
        else if (opt == QLatin1String("/f"))
            out.f = true;
        else if (opt == QLatin1String("/y"))
            out.y = true;
        else if (opt == QLatin1String("/s") && separatorOption)
            out.sep = value();
        else if (opt == QLatin1String("/s"))
            out.s = true;
        else
            out.positional << arg; // a host path such as /tmp/x.reg
    }
    // /ve or /va combined with /v, or /ve with /va, is rejected here before any command runs.
    if (int(out.v.has_value()) + int(out.ve) + int(out.va) > 1)
        throw Failure{QStringLiteral("give only one of /v, /ve and /va")};
    return out;
}

class Tool {
public:
    Tool(const QString& prefixRoot, QTextStream& out, QTextStream& err, QTextStream& in)
        : m_prefix(prefixRoot), m_reg(prefixRoot), m_out(out), m_err(err), m_in(in)
    {
        // The router reports problems of the registry files itself; the tool says them once,
        // in its own error line.
        m_reg.setProblemHandler([](const QString&) {});
    }

    int run(const QStringList& args)
    {
        // The command word is matched case-insensitively, so QUERY works.
        const QString command = args.value(0).toLower();
        if (command == QLatin1String("query"))
            return query(parseArgs(args, false));
        if (command == QLatin1String("add"))
            return add(parseArgs(args, true));
        if (command == QLatin1String("delete"))
            return remove(parseArgs(args, false));
        if (command == QLatin1String("import"))
            return import(parseArgs(args, false));
        if (command == QLatin1String("export"))
            return exportKey(parseArgs(args, false));
        throw Failure{command.isEmpty() ? QStringLiteral("no command") : QStringLiteral("unknown command %1").arg(args.value(0))};
    }

private:
    // hive and path come from splitKeyName; name keeps the user's text for messages.
    struct KeyRef {
        std::uint32_t hive;
        QString path;
        QString name; // as the user wrote it
    };

    // count is the exact number of positional words required; the first one is always the key.
    KeyRef key(const Args& a, qsizetype count)
    {
        if (a.positional.size() != count)
            throw Failure{QStringLiteral("wrong number of arguments")};
        auto split = regfile::splitKeyName(a.positional[0]);
        if (!split)
            throw Failure{QStringLiteral("invalid key name %1 (it starts with HKCU or HKLM)").arg(a.positional[0])};
        return {split->first, split->second, a.positional[0]};
    }

    // A read that found nothing because Wine, which holds the registry, could not be reached.
    void reachable()
    {
        if (const QString why = m_reg.treeReadFailure(); !why.isEmpty())
            throw Failure{why};
    }

    // The key as the registry spells it; fails when it does not exist.
    QString existing(const KeyRef& k)
    {
        // keyPath gives the registry's own spelling of an existing key, or nothing. The checks run
        // in order: Wine could not be reached, then an unreadable file (only when no Wine server
        // is found), and only after that a missing key.
        auto spelled = m_reg.keyPath(k.hive, k.path);
        if (!spelled) {
            reachable();
            // A file that cannot be read hides every key: its reason, printed as it was found,
            // is the one, and the key is not said to be missing.
            if (!findWineServer(m_prefix.root()) && m_reg.files().fileProblem(k.hive))
                throw Failure{QStringLiteral("%1: the registry file cannot be read").arg(k.name)};
            throw Failure{QStringLiteral("the key %1 does not exist").arg(k.name)};
        }
        return *spelled;
    }

    // A failed read throws only when treeReadFailure gives a reason; otherwise it is treated as a
    // key with no values.
    std::vector<RegistryTree::ValueData> valuesOf(std::uint32_t hive, const QString& path)
    {
        auto values = m_reg.values(hive, path);
        if (!values)
            reachable();
        return values.value_or(std::vector<RegistryTree::ValueData>{});
    }

    QStringList subKeysOf(std::uint32_t hive, const QString& path)
    {
        auto subs = m_reg.subKeys(hive, path);
        if (!subs)
            reachable();
        return subs.value_or(QStringList());
    }

    // Names are compared case-insensitively; an empty name finds the default value.
    std::optional<RegistryTree::ValueData> findValue(const KeyRef& k, const QString& name)
    {
        for (auto& v : valuesOf(k.hive, k.path))
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return std::nullopt;
    }

    // Never returns false: only "y" or "yes", in any case and with surrounding spaces allowed,
    // goes on. Anything else, an empty line included, cancels by throwing. The prompt goes to err
    // so that out carries only results.
    bool confirm(const QString& question)
    {
        m_err << question << " (Yes/No)? " << Qt::flush;
        const QString answer = m_in.readLine().trimmed().toLower();
        if (answer == QLatin1String("y") || answer == QLatin1String("yes"))
            return true;
        throw Failure{QStringLiteral("the operation was cancelled")};
    }

    // String types are read as UTF-16, and an odd last byte is dropped. REG_SZ loses its
    // terminator and is cut at the first NUL. REG_MULTI_SZ loses up to two trailing NULs and shows
    // the inner ones as \0, so "a\0b\0\0" prints as a\0b. A DWORD or QWORD of the right size is
    // read little-endian: bytes 78 56 34 12 give 0x12345678. Anything else prints as uppercase
    // hex: 0A FF gives 0AFF.
    static QString dataText(const RegistryTree::ValueData& v)
    {
        const QByteArray& d = v.data;
        if (v.type == RegType::Sz || v.type == RegType::ExpandSz || v.type == RegType::MultiSz) {
            QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(d.constData()), d.size() / 2);
            if (text.endsWith(QChar(0)))
                text.chop(1);
            if (v.type == RegType::MultiSz) {
                if (text.endsWith(QChar(0)))
                    text.chop(1);
                return text.replace(QChar(0), QStringLiteral("\\0"));
            }
            return text.left(text.indexOf(QChar(0)));
        }
        if ((v.type == RegType::Dword && d.size() == 4) || (v.type == RegType::Qword && d.size() == 8)) {
            quint64 n = 0;
            for (qsizetype i = d.size(); i-- > 0;)
                n = n << 8 | static_cast<unsigned char>(d.at(i));
            return QStringLiteral("0x%1").arg(n, 0, 16);
        }
        return QString::fromLatin1(d.toHex().toUpper());
    }

    void printValue(const RegistryTree::ValueData& v)
    {
        m_out << "    " << (v.name.isEmpty() ? QStringLiteral("(Default)") : v.name) << "    " << typeName(v.type) << "    "
              << dataText(v) << "\n";
    }

    static QString fullName(std::uint32_t hive, const QString& path)
    {
        // A hive with an empty path prints as the hive name alone, with no trailing backslash.
        return regfile::hiveName(hive) + (path.isEmpty() ? QString() : QLatin1Char('\\') + path);
    }

    static QString child(const QString& path, const QString& name)
    {
        return path.isEmpty() ? name : path + QLatin1Char('\\') + name;
    }

    void printValues(std::uint32_t hive, const QString& path)
    {
        m_out << "\n" << fullName(hive, path) << "\n";
        for (const auto& v : valuesOf(hive, path))
            printValue(v);
    }

    // Without /s, prints the key's values, then a blank line and the full names of its direct
    // subkeys only.
    void printKey(std::uint32_t hive, const QString& path, bool recurse)
    {
        if (!recurse) {
            printValues(hive, path);
            const QStringList subs = subKeysOf(hive, path);
            if (!subs.isEmpty())
                m_out << "\n";
            for (const QString& s : subs)
                m_out << fullName(hive, child(path, s)) << "\n";
            return;
        }
        // Depth first, parents before their subkeys, without recursion: how deep a tree
        // goes is the file's to say.
        forEachKey(hive, path, [&](const QString& p) { printValues(hive, p); });
    }

    // Uses an explicit stack. Subkeys are pushed in reverse so that popping visits them in listed
    // order: with root R and subkeys A and B, B then A are pushed, so A and all of A's subtree
    // come before B.
    template <typename F>
    void forEachKey(std::uint32_t hive, const QString& root, F&& visit)
    {
        std::vector<QString> pending{root};
        while (!pending.empty()) {
            const QString path = std::move(pending.back());
            pending.pop_back();
            visit(path);
            const QStringList subs = subKeysOf(hive, path);
            for (qsizetype i = subs.size(); i-- > 0;)
                pending.push_back(child(path, subs[i]));
        }
    }

    // Values are looked up by k.path but printed under the spelled path. With /v or /ve the /s
    // flag is ignored.
    int query(const Args& a)
    {
        KeyRef k = key(a, 1);
        const QString spelled = existing(k);
        if (a.v || a.ve) {
            const QString name = a.v.value_or(QString());
            auto v = findValue(k, name);
            if (!v)
                throw Failure{QStringLiteral("the value %1 does not exist in %2").arg(a.ve ? QStringLiteral("(Default)") : name, k.name)};
            m_out << "\n" << fullName(k.hive, spelled) << "\n";
            printValue(*v);
            m_out << "\n";
            return 0;
        }
        printKey(k.hive, spelled, a.s);
        m_out << "\n";
        return 0;
    }

    // Host-order UTF-16 bytes plus a two-byte terminator: "ab" gives 6 bytes.
    static QByteArray utf16(const QString& s)
    {
        QByteArray out(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        return out.append(2, '\0');
    }

    // For REG_MULTI_SZ, /d is split on the separator, which is the two characters \0 when /s is
    // not given. Each part is terminated and a final NUL pair is added, so "a\0b" becomes a, NUL,
    // b, NUL, NUL, and empty data becomes just two zero bytes. Numbers take a 0x prefix for hex,
    // or are decimal, and are stored little-endian: "0x10" as a DWORD gives 10 00 00 00. Every
    // other type takes hex digits in pairs.
    static QByteArray dataFor(std::uint32_t type, const QString& d, const QString& sep)
    {
        switch (type) {
        case RegType::Sz:
        case RegType::ExpandSz:
            return utf16(d);
        case RegType::MultiSz: {
            QByteArray out;
            if (!d.isEmpty())
                for (const QString& part : d.split(sep))
                    out += utf16(part);
            return out.append(2, '\0');
        }
        case RegType::Dword:
        case RegType::Qword: {
            bool ok = false;
            const QString t = d.trimmed();
            const quint64 n = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
            const int size = type == RegType::Dword ? 4 : 8;
            if (!ok || (size == 4 && n > 0xffffffffull))
                throw Failure{QStringLiteral("invalid number %1 for %2").arg(d, typeName(type))};
            QByteArray out;
            for (int i = 0; i < size; ++i)
                out.append(char((n >> (8 * i)) & 0xff));
            return out;
        }
        default: {
            const QByteArray hex = d.trimmed().toLatin1();
            if (hex.size() % 2 || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
                throw Failure{QStringLiteral("invalid hex data %1").arg(d)};
            return QByteArray::fromHex(hex);
        }
        }
    }

    // Runs the changes as one batch: saved together, or not at all. A registry that could
    // not be locked or saved fails with its own reason, which names the file.
    void change(const std::function<void()>& work)
    {
        // A Failure from work is held and the batch is abandoned with its message inside the
        // batch's scope. Once the scope closes, a refused batch outcome is reported before the
        // step's own failure.
        std::optional<Failure> failed;
        {
            RegistryBatch batch(m_reg);
            try {
                work();
            } catch (const Failure& f) {
                failed = f;
                m_reg.abandonBatch(RegError::InvalidParameter, f.message.toStdString());
            }
        }
        // A registry that refused the whole batch (its lock) explains a failing step best.
        if (const BatchOutcome outcome = m_reg.batchOutcome(); !outcome.ok())
            throw Failure{QString::fromStdString(outcome.reason)};
        if (failed)
            throw *failed;
    }

    // The programs in a prefix read names and texts through the ANSI functions, in the
    // prefix's code page: a character it cannot hold would reach them as '?'.
    void storable(const QString& text)
    {
        // unencodable returns the characters the code page lacks; the message gives the page
        // number and a description of those characters.
        const std::u16string missing = m_reg.codePage().unencodable(
            std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())));
        if (!missing.empty())
            throw Failure{QStringLiteral("\"%1\" holds characters that the prefix's ANSI code page (%2) cannot store: %3")
                              .arg(text).arg(m_reg.codePage().number()).arg(QString::fromStdString(CodePage::describe(missing)))};
    }

    // Only string types are checked. Terminators are stripped and inner NULs become spaces, so
    // that only the text itself goes through storable.
    void storableData(std::uint32_t type, const QByteArray& stored)
    {
        if (type != RegType::Sz && type != RegType::ExpandSz && type != RegType::MultiSz)
            return;
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(stored.constData()), stored.size() / 2);
        while (text.endsWith(QChar(0)))
            text.chop(1);
        storable(text.replace(QChar(0), QLatin1Char(' ')));
    }

    // BadDb becomes the unreadable-file message; any other non-success status is shown as its
    // number.
    static void check(RegStatus st, const QString& what)
    {
        if (st == RegError::BadDb)
            throw Failure{QStringLiteral("%1: the registry file cannot be read").arg(what)};
        if (st != RegError::Success)
            throw Failure{QStringLiteral("%1 failed (status %2)").arg(what).arg(st)};
    }

    // Every check (option mix, type, data, path, name length, code page) runs before the overwrite
    // prompt and Prefix::ensure, so a rejected request changes nothing.
    int add(const Args& a)
    {
        KeyRef k = key(a, 1);
        if (a.va || a.y || a.s)
            throw Failure{QStringLiteral("wrong option for add")};
        std::uint32_t type = RegType::Sz;
        if (a.t) {
            const auto it = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return a.t->compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0; });
            if (it == std::end(kTypes))
                throw Failure{QStringLiteral("unknown type %1").arg(*a.t)};
            type = it->type;
        }
        // Any of /v, /ve, /d or /t writes a value; a bare add only creates the key. With /ve or no
        // /v the name is empty, which means the default value.
        const bool setsValue = a.v || a.ve || a.d || a.t;
        const QString name = a.v.value_or(QString());
        const QByteArray data = dataFor(type, a.d.value_or(QString()), a.sep.value_or(QStringLiteral("\\0")));
        if (const std::string why = WineHive::checkPath(std::u16string_view(reinterpret_cast<const char16_t*>(k.path.utf16()), std::size_t(k.path.size())));
            !why.empty())
            throw Failure{QStringLiteral("%1: %2").arg(k.name, QString::fromStdString(why))};
        // The limit is counted in UTF-16 units, the same units as QString::size.
        if (std::size_t(name.size()) > WineHive::kMaxValueName)
            throw Failure{QStringLiteral("the value name is longer than 16383 characters")};
        storable(k.path);
        storable(name);
        storableData(type, data);
        // The overwrite prompt appears only when a value is being written, it already exists, and
        // /f was not given.
        if (setsValue && !a.f && findValue(k, name))
            confirm(QStringLiteral("Value %1 exists, overwrite").arg(name.isEmpty() ? QStringLiteral("(Default)") : name));
        if (auto err = Prefix::ensure(m_prefix.root()))
            throw Failure{*err};
        change([&] {
            // The key is created before its value is set, and both happen in the same batch.
            check(m_reg.createKey(k.hive, k.path), QStringLiteral("creating %1").arg(k.name));
            if (setsValue)
                check(m_reg.setValueData(k.hive, k.path, name, type, data), QStringLiteral("writing the value"));
        });
        m_err << "The operation completed successfully.\n";
        return 0;
    }

    // existing runs first, so a missing key fails before any prompt.
    int remove(const Args& a)
    {
        KeyRef k = key(a, 1);
        existing(k);
        // /va deletes each value listed at this point and leaves the key and its subkeys in place.
        if (a.va) {
            if (!a.f)
                confirm(QStringLiteral("Delete all values under the registry key %1").arg(k.name));
            change([&] {
                for (const auto& v : valuesOf(k.hive, k.path))
                    check(m_reg.deleteValue(k.hive, k.path, v.name), QStringLiteral("deleting a value"));
            });
        } else if (a.v || a.ve) {
            const QString name = a.v.value_or(QString());
            if (!findValue(k, name))
                throw Failure{QStringLiteral("the value %1 does not exist in %2").arg(a.ve ? QStringLiteral("(Default)") : name, k.name)};
            if (!a.f)
                confirm(QStringLiteral("Delete the registry value %1").arg(a.ve ? QStringLiteral("(Default)") : name));
            change([&] { check(m_reg.deleteValue(k.hive, k.path, name), QStringLiteral("deleting the value")); });
        } else {
            // An empty path means the argument was just the hive, such as HKCU.
            if (k.path.isEmpty())
                throw Failure{QStringLiteral("a hive itself cannot be deleted")};
            if (!a.f)
                confirm(QStringLiteral("Permanently delete the registry key %1").arg(k.name));
            change([&] { check(m_reg.deleteKey(k.hive, k.path), QStringLiteral("deleting the key")); });
        }
        m_err << "The operation completed successfully.\n";
        return 0;
    }

    // Accepts exactly one file path and no value options. The parse uses the prefix's code page,
    // and every key, name and string is checked before anything is written.
    int import(const Args& a)
    {
        if (a.positional.size() != 1 || a.v || a.ve || a.va || a.t || a.d)
            throw Failure{QStringLiteral("wrong arguments for import")};
        QFile file(a.positional[0]);
        if (!file.open(QIODevice::ReadOnly))
            throw Failure{QStringLiteral("cannot read %1: %2").arg(a.positional[0], file.errorString())};
        std::vector<regfile::Key> keys;
        if (auto err = regfile::parse(file.readAll(), m_reg.codePage(), keys))
            throw Failure{QStringLiteral("%1: %2").arg(a.positional[0], *err)};
        for (const auto& k : keys) {
            storable(k.path);
            for (const auto& e : k.entries) {
                storable(e.name);
                storableData(e.type, e.stored);
            }
        }
        if (auto err = Prefix::ensure(m_prefix.root()))
            throw Failure{*err};
        // The whole file is applied as one batch. Removing a key or value that is absent
        // (FileNotFound) is not an error, and each key is created before its values are set.
        change([&] {
            for (const auto& k : keys) {
                const QString where = fullName(k.hive, k.path);
                if (k.remove) {
                    const RegStatus st = m_reg.deleteKey(k.hive, k.path);
                    if (st != RegError::FileNotFound)
                        check(st, QStringLiteral("deleting %1").arg(where));
                    continue;
                }
                check(m_reg.createKey(k.hive, k.path), QStringLiteral("creating %1").arg(where));
                for (const auto& e : k.entries) {
                    if (e.remove) {
                        const RegStatus st = m_reg.deleteValue(k.hive, k.path, e.name);
                        if (st != RegError::FileNotFound)
                            check(st, QStringLiteral("deleting a value of %1").arg(where));
                    } else {
                        check(m_reg.setValueData(k.hive, k.path, e.name, e.type, e.stored), QStringLiteral("writing a value of %1").arg(where));
                    }
                }
            }
        });
        m_err << "The operation completed successfully.\n";
        return 0;
    }

    void exportTree(QString& text, std::uint32_t hive, const QString& root)
    {
        // Every exported entry is a plain value (remove is false), and keys come out in forEachKey
        // order, parents before their subkeys.
        forEachKey(hive, root, [&](const QString& path) {
            std::vector<regfile::Entry> entries;
            for (const auto& v : valuesOf(hive, path))
                entries.push_back({v.name, false, v.type, v.data});
            text += regfile::formatKey(hive, path, entries);
        });
    }

    // Takes two positional words, the key and the host file, and exports under the registry's own
    // spelling of the key.
    int exportKey(const Args& a)
    {
        if (a.v || a.ve || a.va || a.t || a.d)
            throw Failure{QStringLiteral("wrong option for export")};
        KeyRef k = key(a, 2);
        const QString spelled = existing(k);
        const QString target = a.positional[1];
        if (QFileInfo::exists(target) && !a.y)
            confirm(QStringLiteral("File %1 already exists. Overwrite").arg(target));
        QString text = regfile::header();
        exportTree(text, k.hive, spelled);
        text += QStringLiteral("\r\n");
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an existing file as it was.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(regfile::encode(text)) < 0 || !file.commit())
            throw Failure{QStringLiteral("cannot write %1: %2").arg(target, file.errorString())};
        m_err << "The operation completed successfully.\n";
        return 0;
    }

    // Supplies the root for Prefix::ensure and findWineServer; every registry read and write goes
    // through m_reg.
    Prefix m_prefix;
    RegistryRouter m_reg;
    // These are references: the caller owns the streams, and they must outlive the Tool.
    QTextStream& m_out;
    QTextStream& m_err;
    QTextStream& m_in;
};

} // namespace

// Help is recognized only as the first argument. The tool is built inside the try block, so
// failures raised while building it are reported the same way. out is flushed before the ERROR
// line so that output on a shared terminal stays in order.
int runRegTool(const QStringList& args, const QString& prefixRoot, QTextStream& out, QTextStream& err, QTextStream& in)
{
    if (args.isEmpty() || args.first() == QLatin1String("/?") || args.first() == QLatin1String("--help")
        || args.first() == QLatin1String("-h")) {
        (args.isEmpty() ? err : out) << kUsage;
        return args.isEmpty() ? 1 : 0;
    }
    try {
        Tool tool(prefixRoot, out, err, in);
        const int status = tool.run(args);
        out.flush();
        return status;
    } catch (const Failure& f) {
        out.flush();
        err << "quillbrook-reg: ERROR: " << f.message << "\n";
        err.flush();
        return 1;
    }
}

} // namespace qb

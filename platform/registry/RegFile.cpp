/*
 * Reads and writes the .reg text of the registry editor. parse decodes the bytes (a UTF-16LE or
 * UTF-8 byte order mark, else the prefix's ANSI code page), checks the signature line, and turns
 * each "[key]" block into a Key with its Entry records, whose stored bytes are as the registry
 * keeps them. Writing goes the other way: header() and the formatKey blocks joined in order, then
 * encode for the bytes. The signature, not the byte order mark, decides whether text types given
 * as hex are read again through the code page.
 */
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WineHive.h"
#include <QStringList>

namespace qb::regfile {

namespace {

// The string's UTF-16 units as two bytes each, in the machine's byte order; terminate adds one
// zero unit, so "ab" gives 6 bytes.
QByteArray utf16(const QString& s, bool terminate)
{
    QByteArray out(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    if (terminate)
        out.append(2, '\0');
    return out;
}

QString fromAnsi(const CodePage& ansi, std::string_view bytes)
{
    // The bytes go through the prefix's code page, not Latin-1, so a REGEDIT4 file reads as the
    // programs in the prefix would see it.
    const std::u16string units = ansi.decode(bytes);
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

QString hexByte(unsigned char b)
{
    // Two lowercase digits, high half first: 0xa5 gives "a5", 0x07 gives "07".
    static const char digits[] = "0123456789abcdef";
    return QString(QLatin1Char(digits[b >> 4])) + QLatin1Char(digits[b & 15]);
}

int hexValue(QChar c)
{
    // The value of one hex digit in either case, or -1 for any other character.
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A quoted text from s[pos] (after the opening quote) up to its closing quote.
std::optional<QString> quoted(const QString& s, qsizetype& pos)
{
    QString out;
    while (pos < s.size()) {
        const QChar c = s.at(pos++);
        if (c == QLatin1Char('"'))
            return out;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash as the last character escapes nothing and leaves the text unclosed.
        if (pos >= s.size())
            return std::nullopt;
        const QChar e = s.at(pos++);
        if (e == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (e == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (e == QLatin1Char('0'))
            out += QChar(0);
        else
            out += e; // \\ and \" and anything else: the character itself
    }
    // The end of s came before a closing quote; on success pos is left just past that quote.
    return std::nullopt;
}

} // namespace

std::optional<std::pair<std::uint32_t, QString>> splitKeyName(const QString& name)
{
    // The root is compared in upper case, so "hkcu\X" is accepted; a name without a backslash
    // gives an empty path, the hive's own root.
    const qsizetype sep = name.indexOf(QLatin1Char('\\'));
    const QString root = (sep < 0 ? name : name.left(sep)).toUpper();
    const QString rest = sep < 0 ? QString() : name.mid(sep + 1);
    if (root == QLatin1String("HKCU") || root == QLatin1String("HKEY_CURRENT_USER"))
        return std::pair{Hive::CurrentUser, rest};
    if (root == QLatin1String("HKLM") || root == QLatin1String("HKEY_LOCAL_MACHINE"))
        return std::pair{Hive::LocalMachine, rest};
    return std::nullopt;
}

QString hiveName(std::uint32_t hive)
{
    // Any hive but CurrentUser is named HKEY_LOCAL_MACHINE.
    return hive == Hive::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKEY_LOCAL_MACHINE");
}

std::optional<QString> parse(const QByteArray& bytes, const CodePage& ansi, std::vector<Key>& out)
{
    QString text;
    bool unicode = false;
    if (bytes.startsWith("\xff\xfe")) {
        // An odd last byte after the mark is dropped by the division by two.
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        unicode = true;
    } else if (bytes.startsWith("\xef\xbb\xbf")) {
        text = QString::fromUtf8(bytes.mid(3));
        unicode = true;
    } else {
        text = fromAnsi(ansi, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    // Lines are split on \n alone after this, and numbered from 1 in the messages.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));

    int lineNo = 0;
    const auto error = [&](int line, const QString& what) { return QStringLiteral("line %1: %2").arg(line).arg(what); };

    // The signature: the first line that is not empty.
    while (lineNo < lines.size() && lines[lineNo].trimmed().isEmpty())
        ++lineNo;
    if (lineNo >= lines.size())
        return error(1, QStringLiteral("empty file"));
    const QString signature = lines[lineNo].trimmed();
    // The signature overrides the byte order mark: REGEDIT4 in a UTF-16 file still has its hex
    // text types decoded as ANSI below.
    if (signature == QLatin1String("REGEDIT4"))
        unicode = false;
    else if (signature == QLatin1String("Windows Registry Editor Version 5.00"))
        unicode = true;
    else
        return error(lineNo + 1, QStringLiteral("not a registry file (no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\")"));
    ++lineNo;

    Key* key = nullptr;
    while (lineNo < lines.size()) {
        // Errors in continued hex lists report the line the value starts on, not the continuation
        // line.
        const int first = lineNo + 1;
        QString line = lines[lineNo++].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The last ']' closes the name, so a name holding ']' keeps it; text after it is
            // ignored.
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (close < 0)
                return error(first, QStringLiteral("key without its closing bracket"));
            QString name = line.mid(1, close - 1);
            Key k;
            // "[-HKEY_...]" deletes the key; such a key may have no values under it.
            if (name.startsWith(QLatin1Char('-'))) {
                k.remove = true;
                name.remove(0, 1);
            }
            auto split = splitKeyName(name);
            if (!split)
                return error(first, QStringLiteral("key outside HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE: %1").arg(name));
            k.hive = split->first;
            k.path = split->second;
            // Leading or doubled backslashes are refused here; WineHive::checkPath gives any
            // further reason, an empty string meaning the path is acceptable.
            if (k.path.contains(QStringLiteral("\\\\")) || k.path.startsWith(QLatin1Char('\\')))
                return error(first, QStringLiteral("key name with an empty component"));
            if (const std::string why = WineHive::checkPath(std::u16string_view(reinterpret_cast<const char16_t*>(k.path.utf16()), std::size_t(k.path.size())));
                !why.empty())
                return error(first, QString::fromStdString(why));
            out.push_back(std::move(k));
            // Points into out, and stays valid because out grows only at the next key line, where
            // key is set again.
            key = &out.back();
            continue;
        }
        if (!key)
            return error(first, QStringLiteral("value before the first key"));
        if (key->remove)
            return error(first, QStringLiteral("value under a key being deleted"));
        // Hex lists go on over lines that end in a backslash.
        while (line.endsWith(QLatin1Char('\\'))) {
            // The backslash is dropped and the next trimmed line appended, so "01,02,\" then "
            // 03" becomes "01,02,03"; a blank or missing next line is an error.
            if (lineNo >= lines.size() || lines[lineNo].trimmed().isEmpty())
                return error(first, QStringLiteral("hex list continues past the end of the file"));
            line.chop(1);
            line += lines[lineNo++].trimmed();
        }

        Entry e;
        qsizetype pos = 0;
        // '@' is the default value, whose name stays empty.
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (line.startsWith(QLatin1Char('"'))) {
            pos = 1;
            auto name = quoted(line, pos);
            if (!name)
                return error(first, QStringLiteral("value name without its closing quote"));
            e.name = *name;
            // The limit counts UTF-16 units.
            if (std::size_t(e.name.size()) > WineHive::kMaxValueName)
                return error(first, QStringLiteral("value name longer than 16383 characters"));
        } else {
            return error(first, QStringLiteral("unrecognised line"));
        }
        while (pos < line.size() && line.at(pos).isSpace())
            ++pos;
        if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
            return error(first, QStringLiteral("value without '='"));
        ++pos;
        while (pos < line.size() && line.at(pos).isSpace())
            ++pos;
        const QString data = line.mid(pos);

        // "name"=- deletes the value; it carries no type or data.
        if (data == QLatin1String("-")) {
            e.remove = true;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype p = 1;
            auto s = quoted(data, p);
            // Anything but spaces after the closing quote is refused; the text is stored with one
            // terminating zero unit.
            if (!s || !data.mid(p).trimmed().isEmpty())
                return error(first, QStringLiteral("bad string"));
            e.type = RegType::Sz;
            e.stored = utf16(*s, true);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6).trimmed();
            bool ok = false;
            // At most eight hex digits; "dword:1" is stored as the four bytes 01 00 00 00, lowest
            // first.
            const quint32 v = digits.toUInt(&ok, 16);
            if (!ok || digits.size() > 8)
                return error(first, QStringLiteral("bad dword"));
            e.type = RegType::Dword;
            for (int i = 0; i < 4; ++i)
                e.stored.append(char((v >> (8 * i)) & 0xff));
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            qsizetype p = 3;
            e.type = RegType::Binary;
            if (p < data.size() && data.at(p) == QLatin1Char('(')) {
                const qsizetype close = data.indexOf(QLatin1Char(')'), p);
                bool ok = false;
                // "hex(7):" gives type 7 (MultiSz); a missing ')' leaves ok false, so the line is
                // refused; plain "hex:" stays Binary.
                e.type = close < 0 ? 0 : data.mid(p + 1, close - p - 1).toUInt(&ok, 16);
                if (!ok)
                    return error(first, QStringLiteral("bad hex() type"));
                p = close + 1;
            }
            if (p >= data.size() || data.at(p) != QLatin1Char(':'))
                return error(first, QStringLiteral("bad hex value"));
            const QString list = data.mid(p + 1).trimmed();
            if (!list.isEmpty()) {
                const QStringList items = list.split(QLatin1Char(','));
                for (qsizetype i = 0; i < items.size(); ++i) {
                    const QString item = items[i].trimmed();
                    // A comma at the very end means the list was cut short; an item of one digit
                    // is allowed, "a" giving 0x0a.
                    if (item.isEmpty() && i + 1 == items.size())
                        return error(first, QStringLiteral("hex list cut short (it ends with a comma)"));
                    if (item.isEmpty())
                        return error(first, QStringLiteral("bad hex list"));
                    if (item.size() > 2 || hexValue(item.at(0)) < 0 || (item.size() == 2 && hexValue(item.at(1)) < 0))
                        return error(first, QStringLiteral("bad hex byte \"%1\"").arg(item));
                    e.stored.append(char(item.size() == 2 ? hexValue(item.at(0)) * 16 + hexValue(item.at(1)) : hexValue(item.at(0))));
                }
            }
            // REGEDIT4 keeps the text types in the ANSI code page.
            if (!unicode && (e.type == RegType::ExpandSz || e.type == RegType::MultiSz || e.type == RegType::Sz))
                e.stored = utf16(fromAnsi(ansi, std::string_view(e.stored.constData(), std::size_t(e.stored.size()))), false);
        } else {
            return error(first, QStringLiteral("unknown value form"));
        }
        key->entries.push_back(std::move(e));
    }
    return std::nullopt;
}

QString header() { return QStringLiteral("Windows Registry Editor Version 5.00\r\n"); }

QString formatKey(std::uint32_t hive, const QString& path, const std::vector<Entry>& values)
{
    // Each block begins with a line break, so blocks joined after header() are set apart by a
    // blank line; an empty path gives "[HKEY_CURRENT_USER]".
    QString out = QStringLiteral("\r\n[") + hiveName(hive);
    if (!path.isEmpty())
        out += QLatin1Char('\\') + path;
    out += QStringLiteral("]\r\n");
    const auto escape = [](QString s) {
        // Only backslash and quote are escaped, as quoted() in parse undoes.
        return s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    };
    for (const Entry& v : values) {
        QString line = v.name.isEmpty() ? QStringLiteral("@=") : QLatin1Char('"') + escape(v.name) + QStringLiteral("\"=");
        const QByteArray& d = v.stored;
        // Terminated means an even length ending in a zero unit; text leaves that unit out.
        const bool terminated = d.size() >= 2 && d.size() % 2 == 0 && d.at(d.size() - 1) == 0 && d.at(d.size() - 2) == 0;
        const QString text = terminated ? QString::fromUtf16(reinterpret_cast<const char16_t*>(d.constData()), d.size() / 2 - 1) : QString();
        // A string is written in quotes only with a single terminator and no other zero unit; any
        // other Sz data, and a Dword not four bytes long, falls through to the hex form.
        if (v.type == RegType::Sz && terminated && !text.contains(QChar(0))) {
            line += QLatin1Char('"') + escape(text) + QLatin1Char('"');
        } else if (v.type == RegType::Dword && d.size() == 4) {
            const auto b = [&](int i) { return quint32(static_cast<unsigned char>(d.at(i))); };
            line += QStringLiteral("dword:%1").arg(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24, 8, 16, QLatin1Char('0'));
        } else {
            // The type is written in lowercase hex without padding: MultiSz becomes "hex(7):",
            // Binary plain "hex:".
            line += v.type == RegType::Binary ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(v.type, 0, 16);
            // count follows the column; when a comma takes it past 76 the list goes on after a
            // backslash on a new line indented two spaces, and count restarts at 2 for that
            // indent.
            qsizetype count = line.size();
            for (qsizetype i = 0; i < d.size(); ++i) {
                line += hexByte(static_cast<unsigned char>(d.at(i)));
                count += 2;
                if (i + 1 < d.size()) {
                    line += QLatin1Char(',');
                    if (++count > 76) {
                        line += QStringLiteral("\\\r\n  ");
                        count = 2;
                    }
                }
            }
        }
        out += line + QStringLiteral("\r\n");
    }
    return out;
}

QByteArray encode(const QString& text)
{
    // The byte order mark FF FE, then the units in the machine's byte order, the same as utf16()
    // without a terminator.
    QByteArray out("\xff\xfe", 2);
    out += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

} // namespace qb::regfile

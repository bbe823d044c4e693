/*
 * Converts between registry data and the text of Wine's registry files: case-insensitive
 * comparison of names, escaping and unescaping of quoted text, and writing and reading key headers
 * and value lines. Names fold one UTF-16 unit at a time, so a folded name keeps its length, and
 * comparePaths orders whole paths component by component. appendValue picks the string, dword or
 * hex form from the type and bytes. parseValue reads those forms back, restoring the terminating
 * zero that the string form leaves implied.
 */
#include "platform/registry/WineRegText.h"
#include <QChar>
#include <chrono>
#include <cstdio>

namespace qb::winereg {

std::uint64_t nowFiletime()
{
#ifdef QB_FIXED_FILETIME
    // The fuzz build: the same input takes the same path through the code on every run.
    return QB_FIXED_FILETIME;
#endif
    using namespace std::chrono;
    // FILETIME counts 100-nanosecond steps, so each second after the Unix epoch adds 10,000,000 to
    // the epoch's value.
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return kUnixEpochAsFiletime + std::uint64_t(since1970 / 100);
}

char16_t foldUnit(char16_t c)
{
    // ASCII is folded directly, e.g. 'A' (0x41) to 'a' (0x61); every other unit goes to QChar's
    // lowercase mapping.
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    // Simple (one unit to one unit) mapping only, so that lengths never change.
    return QChar(c).toLower().unicode();
}

std::u16string folded(std::u16string_view name)
{
    std::u16string out(name);
    for (auto& c : out)
        c = foldUnit(c);
    return out;
}

int compareNames(std::u16string_view a, std::u16string_view b)
{
    // Returns the difference of the first unequal folded units, so "ab" and "AB" give 0. When one
    // name is a prefix of the other, the shorter comes first, so "a" against "ab" gives -1.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = int(foldUnit(a[i])) - int(foldUnit(b[i]));
        if (d)
            return d;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool sameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldUnit(a[i]) != foldUnit(b[i]))
            return false;
    return true;
}

int comparePaths(std::u16string_view a, std::u16string_view b)
{
    // Compares component by component rather than as raw text, so the separator's code does not
    // decide the order. "a\b" against "a!" compares "a" with "a!" and comes first, where a plain
    // comparison would put "a!" first. A key's subkeys thus sort straight after it.
    for (;;) {
        const std::size_t ea = a.find(u'\\');
        const std::size_t eb = b.find(u'\\');
        const int d = compareNames(a.substr(0, ea), b.substr(0, eb));
        if (d)
            return d;
        if (ea == std::u16string_view::npos || eb == std::u16string_view::npos) {
            if (ea == eb)
                return 0;
            return ea == std::u16string_view::npos ? -1 : 1; // the parent comes first
        }
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

static bool isHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void appendEscaped(std::string& out, std::u16string_view text, char quote1, char quote2, FinalZero zero)
{
    char buf[16];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool hasNext = i + 1 < text.size();
        if (c > 127) {
            // Padded when the next character could be read as part of the number.
            const bool pad = hasNext && text[i + 1] < 128 && isHexDigit(text[i + 1]);
            std::snprintf(buf, sizeof buf, pad ? "\\x%04x" : "\\x%x", unsigned(c));
            out += buf;
        } else if (c < 32) {
            // A zero is dropped only when it is the last unit and the caller says the end zero is
            // implied; any other zero is written in octal.
            if (c == 0 && !hasNext && zero == FinalZero::Implied)
                continue; // the terminating zero is implied by the quotes
            static const char cEscapes[32] = {0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r', 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   'e', 0,   0,   0, 0};
            if (cEscapes[c]) {
                out += '\\';
                out += cEscapes[c];
            } else {
                // Octal is padded to three digits before an octal digit: 0x01 then '5' gives
                // \0015, which reads back as 1 followed by '5'.
                const bool pad = hasNext && text[i + 1] >= '0' && text[i + 1] <= '7';
                std::snprintf(buf, sizeof buf, pad ? "\\%03o" : "\\%o", unsigned(c));
                out += buf;
            }
        } else {
            // A backslash and the two quote characters the caller names get a backslash; other
            // printable ASCII is written as it is.
            if (c == '\\' || c == quote1 || c == quote2)
                out += '\\';
            out += char(c);
        }
    }
}

std::string formatKeyPath(std::u16string_view path)
{
    std::string out;
    for (;;) {
        const std::size_t e = path.find(u'\\');
        // Brackets act as the quote characters, so a bracket in a name is escaped; the separator
        // between components is written as two backslashes.
        appendEscaped(out, path.substr(0, e), '[', ']');
        if (e == std::u16string_view::npos)
            break;
        out += "\\\\";
        path.remove_prefix(e + 1);
    }
    return out;
}

void appendKeyHeader(std::string& out, std::string_view pathText, std::uint64_t filetime)
{
    char buf[64];
    out += '[';
    out += pathText;
    // Whole seconds since the Unix epoch follow the bracket. The #time line holds the full
    // filetime in hex, the high half unpadded and the low half padded to eight digits, so
    // 0x1d912345678 gives #time=1d912345678.
    std::snprintf(buf, sizeof buf, "] %u\n#time=%x%08x\n",
                  unsigned((filetime - kUnixEpochAsFiletime) / 10000000u), unsigned(filetime >> 32),
                  unsigned(filetime & 0xffffffffu));
    out += buf;
}

std::u16string unitsOf(std::string_view bytes)
{
    // Bytes are paired low byte first, so 0x41 0x00 gives u'A'; an odd final byte is dropped.
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string bytesOf(std::u16string_view units)
{
    std::string out(units.size() * 2, '\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = char(units[i] & 0xff);
        out[2 * i + 1] = char(units[i] >> 8);
    }
    return out;
}

void appendValue(std::string& out, std::u16string_view name, std::uint32_t type, std::string_view data)
{
    char buf[32];
    std::size_t count;
    // count follows the output column from the line's start, so the hex form knows where to wrap;
    // the default value's name is written as @.
    if (name.empty()) {
        out += "@=";
        count = 2;
    } else {
        const std::size_t start = out.size();
        out += '"';
        appendEscaped(out, name, '"', '"');
        out += "\"=";
        count = out.size() - start;
    }

    // Only a properly terminated string is written in string form.
    if (isStringType(type) && data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0
        && data[data.size() - 2] == 0) {
        // Type 1 is written bare and any other string type as str(type):. A string type that fails
        // the check, being of odd length or without its final zero unit, falls through to the hex
        // form.
        if (type != 1) {
            std::snprintf(buf, sizeof buf, "str(%x):", unsigned(type));
            out += buf;
        }
        out += '"';
        appendEscaped(out, unitsOf(data), '"', '"', FinalZero::Implied);
        out += "\"\n";
        return;
    }
    // The dword form is used only for type 4 with exactly four bytes, read low byte first; other
    // sizes go to hex.
    if (type == 4 && data.size() == 4) {
        const auto b = [&](int i) { return std::uint32_t(static_cast<unsigned char>(data[i])); };
        std::snprintf(buf, sizeof buf, "dword:%08x\n", unsigned(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24));
        out += buf;
        return;
    }

    if (type == 3)
        std::snprintf(buf, sizeof buf, "hex:");
    else
        std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(type));
    out += buf;
    count += std::char_traits<char>::length(buf);
    static const char digits[] = "0123456789abcdef";
    // After a comma, a column past 76 starts a continuation line. For a default value, "@=hex:"
    // counts 6 and each byte with its comma adds 3, so 24 bytes fit on the first line (78 > 76)
    // and 25 on each continuation line (2 + 75 = 77).
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        out += digits[byte >> 4];
        out += digits[byte & 15];
        count += 2;
        if (i + 1 < data.size()) {
            out += ',';
            if (++count > 76) {
                out += "\\\n  ";
                count = 2;
            }
        }
    }
    out += '\n';
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One UTF-8 sequence starting at text[pos] (a byte >= 0x80); a byte that starts no valid
// sequence stands for itself.
static void appendUtf8(std::string_view text, std::size_t& pos, std::u16string& out)
{
    const auto b0 = static_cast<unsigned char>(text[pos]);
    // The length comes from the lead byte. Continuation bytes, and 0xc0 and 0xc1, which can only
    // start overlong forms, get 0.
    int len = b0 >= 0xf0 && b0 < 0xf5 ? 4 : b0 >= 0xe0 ? 3 : b0 >= 0xc2 && b0 < 0xe0 ? 2 : 0;
    if (len && pos + len <= text.size()) {
        // For example, 0xc3 0xa9 gives (0x03 << 6) | 0x29 = 0xe9.
        char32_t cp = b0 & (0x7f >> len);
        bool ok = true;
        for (int i = 1; i < len && ok; ++i) {
            const auto b = static_cast<unsigned char>(text[pos + i]);
            ok = (b & 0xc0) == 0x80;
            cp = (cp << 6) | (b & 0x3f);
        }
        // Overlong three- and four-byte forms, surrogate code points and values past 0x10ffff are
        // rejected.
        if (ok && !(len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp < 0xe000))) && !(len == 4 && (cp < 0x10000 || cp > 0x10ffff))) {
            // Code points past 0xffff become a surrogate pair: 0x1f600 gives 0xd83d 0xde00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out += char16_t(0xd800 + (cp >> 10));
                out += char16_t(0xdc00 + (cp & 0x3ff));
            } else {
                out += char16_t(cp);
            }
            pos += len;
            return;
        }
    }
    // An invalid or cut-off sequence keeps its lead byte as one unit and advances one byte, so the
    // bytes after it are tried afresh.
    out += char16_t(b0);
    ++pos;
}

bool parseQuoted(std::string_view text, std::size_t& pos, char endChar, std::u16string& out)
{
    // Reads up to the unescaped endChar and leaves pos just after it. A return of false means the
    // text ended first, including straight after a backslash.
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == endChar) {
            ++pos;
            return true;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            appendUtf8(text, pos, out);
            continue;
        }
        if (c != '\\') {
            out += char16_t(c);
            ++pos;
            continue;
        }
        if (++pos >= text.size())
            return false;
        const char e = text[pos];
        switch (e) {
        case 'a': out += u'\a'; ++pos; break;
        case 'b': out += u'\b'; ++pos; break;
        case 'e': out += char16_t(27); ++pos; break;
        case 'f': out += u'\f'; ++pos; break;
        case 'n': out += u'\n'; ++pos; break;
        case 'r': out += u'\r'; ++pos; break;
        case 't': out += u'\t'; ++pos; break;
        case 'v': out += u'\v'; ++pos; break;
        // Up to four hex digits, which matches appendEscaped's padding; \x with no digit gives a
        // plain 'x'.
        case 'x': {
            ++pos;
            unsigned v = 0;
            int n = 0;
            while (n < 4 && pos < text.size() && hexValue(text[pos]) >= 0) {
                v = v * 16 + unsigned(hexValue(text[pos++]));
                ++n;
            }
            out += n ? char16_t(v) : u'x';
            break;
        }
        default:
            // Up to three octal digits, so \101 gives 'A'; the largest, \777, is 511 and still
            // fits in one unit.
            if (e >= '0' && e <= '7') {
                unsigned v = 0;
                for (int n = 0; n < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++n)
                    v = v * 8 + unsigned(text[pos++] - '0');
                out += char16_t(v);
            } else if (static_cast<unsigned char>(e) >= 0x80) {
                appendUtf8(text, pos, out);
            } else {
                // Any other escaped character stands for itself, which is how a backslash, a quote
                // or a bracket comes back.
                out += char16_t(e);
                ++pos;
            }
        }
    }
    return false;
}

static void skipSpaces(std::string_view text, std::size_t& pos)
{
    // '\r' is skipped too, so lines with Windows line ends parse.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r'))
        ++pos;
}

static bool startsWith(std::string_view text, std::size_t pos, std::string_view what)
{
    return text.substr(pos, what.size()) == what;
}

// Up to eight hex digits.
static bool parseHexNumber(std::string_view text, std::size_t& pos, std::uint32_t& out)
{
    out = 0;
    int n = 0;
    while (pos < text.size() && hexValue(text[pos]) >= 0) {
        // A ninth digit fails rather than overflow 32 bits.
        if (++n > 8)
            return false;
        out = out * 16 + std::uint32_t(hexValue(text[pos++]));
    }
    return n > 0;
}

bool parseValue(std::string_view line, ParsedValue& out, std::string& what)
{
    std::size_t pos = 0;
    skipSpaces(line, pos);
    out.name.clear();
    out.data.clear();
    // The name is @ for the default value, which gives an empty name, or a quoted and escaped
    // string.
    if (pos < line.size() && line[pos] == '@') {
        ++pos;
    } else if (pos < line.size() && line[pos] == '"') {
        ++pos;
        if (!parseQuoted(line, pos, '"', out.name)) {
            what = "value name without its closing quote";
            return false;
        }
    } else {
        what = "not a value";
        return false;
    }
    skipSpaces(line, pos);
    if (pos >= line.size() || line[pos] != '=') {
        what = "value without '='";
        return false;
    }
    ++pos;
    skipSpaces(line, pos);

    // Adds back the zero unit that the file leaves out, so "ab" becomes the six bytes 61 00 62 00
    // 00 00.
    const auto quoted = [&](std::uint32_t type) {
        out.type = type;
        std::u16string units;
        if (!parseQuoted(line, pos, '"', units)) {
            what = "text without its closing quote";
            return false;
        }
        units += u'\0';
        out.data = bytesOf(units);
        return true;
    };

    bool ok;
    if (pos < line.size() && line[pos] == '"') {
        ++pos;
        ok = quoted(1);
    } else if (startsWith(line, pos, "str(")) {
        pos += 4;
        std::uint32_t type;
        if (!parseHexNumber(line, pos, type) || !startsWith(line, pos, "):\"")) {
            what = "bad str() value";
            return false;
        }
        pos += 3;
        ok = quoted(type);
    } else if (startsWith(line, pos, "dword:")) {
        pos += 6;
        std::uint32_t v;
        // Any one to eight hex digits are accepted, so dword:1 is 1; the value is stored as four
        // bytes, low byte first.
        if (!parseHexNumber(line, pos, v)) {
            what = "bad dword value";
            return false;
        }
        out.type = 4;
        out.data = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
        ok = true;
    } else if (startsWith(line, pos, "hex:") || startsWith(line, pos, "hex(")) {
        if (line[pos + 3] == ':') {
            out.type = 3;
            pos += 4;
        } else {
            pos += 4;
            if (!parseHexNumber(line, pos, out.type) || !startsWith(line, pos, "):")) {
                what = "bad hex() type";
                return false;
            }
            pos += 2;
        }
        // An empty list, as in hex:, gives empty data.
        for (;;) {
            skipSpaces(line, pos);
            if (pos >= line.size())
                break;
            const int hi = hexValue(line[pos]);
            if (hi < 0) {
                what = "bad hex byte";
                return false;
            }
            // A byte may be one or two hex digits; a single digit keeps its own value.
            int byte = hi;
            ++pos;
            if (pos < line.size() && hexValue(line[pos]) >= 0)
                byte = byte * 16 + hexValue(line[pos++]);
            out.data += char(byte);
            skipSpaces(line, pos);
            if (pos >= line.size())
                break;
            if (line[pos] != ',') {
                what = "bad hex list";
                return false;
            }
            ++pos;
            // Wine never ends a list with a comma: a file cut inside a wrapped list does.
            skipSpaces(line, pos);
            if (pos >= line.size()) {
                what = "hex list cut short (it ends with a comma)";
                return false;
            }
        }
        ok = true;
    } else {
        what = "unknown value form";
        return false;
    }
    if (!ok)
        return false;
    skipSpaces(line, pos);
    // Trailing spaces, tabs or a carriage return are allowed; any other text fails the whole line.
    if (pos != line.size()) {
        what = "unexpected text after the value";
        return false;
    }
    return true;
}

} // namespace qb::winereg

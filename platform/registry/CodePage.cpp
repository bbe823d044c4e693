/*
 * Converts between a Windows code page and UTF-16 with the C library's iconv. For a single-byte
 * page, buildTables asks iconv once for each of the 256 bytes and keeps a byte-to-unit array and
 * its reverse map, so decode and encode become table lookups. The other pages open a fresh iconv
 * descriptor on every call and feed the text through a bounded buffer. encode and unencodable
 * share convertOut and differ only in what they do with a character that has no bytes. fromNumber
 * probes iconv before it hands out a page.
 */
#include "platform/registry/CodePage.h"
#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace qb {

namespace {

// Owns one iconv descriptor. iconv_open reports failure as (iconv_t)-1, which ok() tests and the
// destructor leaves unclosed. Copying is deleted, so no descriptor is closed twice.
class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : m_cd(::iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv()
    {
        if (ok())
            ::iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Length in units of the character at text[i].
std::size_t charLength(std::u16string_view text, std::size_t i)
{
    // A high surrogate followed by a low one is one two-unit character. A lone surrogate, or a
    // high surrogate at the very end, counts as one unit.
    return isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1]) ? 2 : 1;
}

void addOnce(std::u16string& out, std::u16string_view ch)
{
    if (out.find(ch) == std::u16string::npos)
        out += ch;
}

// These numbers, 65001 (UTF-8) among them, take the iconv path in decode and convertOut. Every
// other number is treated as single-byte and gets tables.
bool isDoubleByte(unsigned number)
{
    return number == 932 || number == 936 || number == 949 || number == 950 || number == 1361 || number == 65001;
}

} // namespace

CodePage::CodePage() : m_number(1252), m_iconvName("CP1252")
{
    if (!buildTables()) {
        // A C library without CP1252 still reads and writes every byte; only the letters of
        // 0x80..0x9F stand for themselves.
        for (std::size_t b = 0; b < 256; ++b) {
            m_toUnicode[b] = char16_t(b);
            m_fromUnicode.emplace(char16_t(b), char(b));
        }
    }
}

CodePage::CodePage(unsigned number, std::string iconvName)
    : m_number(number), m_iconvName(std::move(iconvName)), m_singleByte(!isDoubleByte(number))
{
}

std::optional<CodePage> CodePage::fromNumber(unsigned number)
{
    // 1252 goes through the default constructor, which falls back to identity tables instead of
    // failing. Other numbers become iconv names, e.g. 932 -> "CP932".
    if (number == 1252)
        return CodePage();
    CodePage page(number, number == 65001 ? std::string("UTF-8") : "CP" + std::to_string(number));
    if (!Iconv("UTF-16LE", page.m_iconvName).ok() || !Iconv(page.m_iconvName, "UTF-16LE").ok())
        return std::nullopt;
    if (page.m_singleByte && !page.buildTables())
        return std::nullopt;
    return page;
}

std::optional<unsigned> CodePage::parseNumber(std::u16string_view text)
{
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    // Only spaces are trimmed. At most five digits are allowed, so n stays below 100000. " 932 "
    // gives 932; "", "12a" and "123456" give nullopt, and so does "0".
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + unsigned(c - u'0');
    }
    return n ? std::optional<unsigned>(n) : std::nullopt;
}

bool CodePage::buildTables()
{
    Iconv in("UTF-16LE", m_iconvName);
    if (!in.ok())
        return false;
    for (std::size_t b = 0; b < 256; ++b) {
        char byte = char(b);
        // Each byte is converted alone, with the descriptor reset first so no state carries over.
        // A byte counts as defined only when it yields exactly one UTF-16 unit (dstLeft reaches
        // 0). A byte that fails, or that needs more input or more output, keeps its own number.
        char16_t unit = 0;
        char* src = &byte;
        std::size_t srcLeft = 1;
        char* dst = reinterpret_cast<char*>(&unit);
        std::size_t dstLeft = 2;
        ::iconv(in.get(), nullptr, nullptr, nullptr, nullptr);
        const bool defined = ::iconv(in.get(), &src, &srcLeft, &dst, &dstLeft) != std::size_t(-1) && dstLeft == 0;
        // The output is little-endian; so is every machine this runs on, but say so.
        const auto* u = reinterpret_cast<const unsigned char*>(&unit);
        m_toUnicode[b] = defined ? char16_t(u[0] | u[1] << 8) : char16_t(b);
    }
    m_fromUnicode.clear();
    // emplace keeps the first entry for a unit. So when two bytes (a defined one and a hole of the
    // same number, say) give the same unit, encode produces the lower byte.
    for (std::size_t b = 0; b < 256; ++b)
        m_fromUnicode.emplace(m_toUnicode[b], char(b));
    return true;
}

std::u16string CodePage::decode(std::string_view bytes) const
{
    std::u16string out;
    if (m_singleByte) {
        out.resize(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            out[i] = m_toUnicode[static_cast<unsigned char>(bytes[i])];
        return out;
    }
    Iconv cd("UTF-16LE", m_iconvName);
    // Four output bytes per input byte, plus slack. If iconv still stops with E2BIG, the converted
    // part is drained into out and the loop goes on from where src stopped.
    std::string buffer(bytes.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(bytes.data());
    std::size_t srcLeft = bytes.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        const std::size_t r = ::iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
        for (const char* p = buffer.data(); p + 1 < dst; p += 2)
            out += char16_t(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
        // Any other failure, such as an invalid sequence or one cut off at the end, costs one
        // input byte and one U+FFFD, then a descriptor reset. A cut-off tail of two bytes
        // therefore gives two U+FFFD.
        if (r == std::size_t(-1) && errno != E2BIG) {
            out += u'\uFFFD'; // a byte that starts no character
            ++src;
            --srcLeft;
            ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

template <typename F>
std::string CodePage::convertOut(std::u16string_view text, F&& onMissing) const
{
    std::string out;
    if (m_singleByte) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t n = charLength(text, i);
            // A surrogate pair is never a key in the table, so it always counts as missing and
            // becomes a single '?'.
            auto it = n == 1 ? m_fromUnicode.find(text[i]) : m_fromUnicode.end();
            if (it == m_fromUnicode.end()) {
                onMissing(i, n);
                out += '?';
            } else {
                out += it->second;
            }
            i += n;
        }
        return out;
    }
    Iconv cd(m_iconvName, "UTF-16LE");
    std::string units(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        units[2 * i] = char(text[i] & 0xff);
        units[2 * i + 1] = char(text[i] >> 8);
    }
    std::string buffer(text.size() * 4 + 8, '\0');
    char* src = units.data();
    std::size_t srcLeft = units.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        const std::size_t r = ::iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer.data(), std::size_t(dst - buffer.data()));
        if (r == std::size_t(-1) && errno != E2BIG) {
            // src points at the first unit that iconv refused. In "a😀" that is byte offset 2, unit
            // 1; the pair's length 2 then skips both units for one '?'.
            const std::size_t at = std::size_t(src - units.data()) / 2;
            const std::size_t n = charLength(text, at);
            onMissing(at, n);
            out += '?';
            src += 2 * n;
            srcLeft -= 2 * n;
            ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string CodePage::encode(std::u16string_view text) const
{
    return convertOut(text, [](std::size_t, std::size_t) {});
}

std::u16string CodePage::unencodable(std::u16string_view text) const
{
    std::u16string missing;
    convertOut(text, [&](std::size_t at, std::size_t n) { addOnce(missing, text.substr(at, n)); });
    return missing;
}

std::string CodePage::describe(std::u16string_view characters)
{
    std::string out;
    char buf[16];
    for (std::size_t i = 0; i < characters.size();) {
        const std::size_t n = charLength(characters, i);
        char32_t c = characters[i];
        // Pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (n == 2)
            c = 0x10000 + ((c - 0xD800) << 10) + (characters[i + 1] - 0xDC00);
        i += n;
        if (!out.empty())
            out += ", ";
        // Lone surrogates and controls show by number only.
        if (c >= 0x20 && !(c >= 0xD800 && c < 0xE000)) {
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xF0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
            out += ' ';
        }
        std::snprintf(buf, sizeof buf, "(U+%04X)", unsigned(c));
        out += buf;
    }
    return out;
}

} // namespace qb

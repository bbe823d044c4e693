/*
 * Turns a file's bytes into UTF-8 HTML for litehtml and decides whether the page can be shown at
 * all. loadHtmlSource reads a regular file within a byte limit and hands the bytes to
 * prepareHtmlSource. That function rejects empty or binary-looking input, decodes by byte-order
 * mark, declared charset or a UTF-8 validity test, requires some markup, takes the document mode
 * from the doctype, and runs scanStructure. The scan walks tags with a stack of open element
 * names. Exceeding the token or space limit truncates the text; exceeding the nesting, table or
 * style limits clears it and sets the error.
 */
#include "miniatures/instant/HtmlSource.h"

#include "miniatures/instant/RegularFile.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace qb::render {
namespace {

// These helpers are ASCII-only and independent of locale, so bytes of multibyte UTF-8 sequences
// pass through unchanged. isSpace omits vertical tab.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only s is case-folded, so prefix must already be lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != prefix[i])
            return false;
    return true;
}

// Windows-1252 differs from Latin-1 in 0x80-0x9F only; browsers read "iso-8859-1" and
// undeclared Western pages with it.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one QChar per byte, so the UTF-16 length equals the byte count. Bytes below 0x80 and from
// 0xA0 up keep their own code point.
std::string cp1252ToUtf8(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (unsigned char c : bytes)
        *out++ = (c >= 0x80 && c < 0xA0) ? QChar(kCp1252High[c - 0x80]) : QChar(c);
    return text.toStdString();
}

// Lead bytes C0, C1 and F5 to FF are rejected outright. Decoded values then catch overlong forms,
// surrogates and values above U+10FFFF. Example: ED A0 80 decodes to 0xD800 and fails.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int follow = 0;
        unsigned int cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data is invalid.
        if (end - p < follow)
            return false;
        for (int i = 0; i < follow; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += follow;
        // Two-byte forms need no overlong check, because lead bytes C0 and C1 were already
        // refused.
        if ((follow == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
    }
    return true;
}

// The character set a page declares in its first bytes: <meta charset>, <meta
// http-equiv content="...; charset=...">, or an XML declaration.
std::string declaredCharset(const QByteArray& bytes)
{
    // Only the first 4096 bytes are searched, lower-cased, so matching ignores case and the
    // returned name is lower case.
    std::string head(bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), 4096)));
    std::transform(head.begin(), head.end(), head.begin(), lower);
    for (size_t at = head.find("charset"); at != std::string::npos; at = head.find("charset", at + 7)) {
        // The nearest '<' before "charset" must not be closed before it; the word then lies inside
        // that tag.
        const size_t tag = head.rfind('<', at);
        if (tag == std::string::npos || head.find('>', tag) < at)
            continue;
        // Only <meta> and XML declaration tags count, so "charset" in script or body text is
        // passed over.
        if (head.compare(tag, 5, "<meta") != 0 && head.compare(tag, 5, "<?xml") != 0)
            continue;
        size_t p = at + 7;
        while (p < head.size() && isSpace(head[p]))
            ++p;
        if (p >= head.size() || head[p] != '=')
            continue;
        ++p;
        while (p < head.size() && (isSpace(head[p]) || head[p] == '"' || head[p] == '\''))
            ++p;
        std::string name;
        // The name stops at any character outside letters, digits and "_.:-". Example:
        // content="text/html; charset=ISO-8859-1" yields "iso-8859-1".
        while (p < head.size() && (std::isalnum(static_cast<unsigned char>(head[p])) || (head[p] && std::strchr("_.:-", head[p]))))
            name.push_back(head[p++]);
        if (!name.empty())
            return name;
    }
    // <?xml version="1.0" encoding="...">
    if (head.compare(0, 5, "<?xml") == 0) {
        const size_t at = head.find("encoding");
        const size_t end = head.find('>');
        if (at != std::string::npos && at < end) {
            size_t p = head.find_first_of("\"'", at);
            if (p != std::string::npos && p < end) {
                const size_t q = head.find(head[p], p + 1);
                if (q != std::string::npos && q < end)
                    return head.substr(p + 1, q - p - 1);
            }
        }
    }
    return {};
}

// HTML start tags that never have content, and those whose content is raw text.
bool isVoid(std::string_view n)
{
    // Void elements take no end tag, so the scan never pushes them onto its stack.
    static constexpr std::string_view names[] = {
        "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
        "img", "input", "isindex", "keygen", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}
bool isRawText(std::string_view n)
{
    // The content of these elements is skipped up to the matching end tag, so a '<' inside it is
    // not read as a tag.
    static constexpr std::string_view names[] = {"script", "style", "textarea", "title", "xmp",
                                                 "iframe", "noembed", "noframes"};
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}
// Start tags that close an open element of the same family: <p>, <li>, <td> ... are
// often left open in old pages, and must not count as nesting.
int closeGroup(std::string_view n)
{
    // The group numbers only identify families for equality. dt and dd share one group, as do td
    // and th, and the three table sections.
    if (n == "p") return 1;
    if (n == "li") return 2;
    if (n == "dt" || n == "dd") return 3;
    if (n == "td" || n == "th") return 4;
    if (n == "tr") return 5;
    if (n == "thead" || n == "tbody" || n == "tfoot") return 6;
    if (n == "option") return 7;
    return 0;
}
bool isScopeBoundary(std::string_view n)
{
    // A search for an element to close implicitly stops at these. Example: in <ul><li><ul><li>,
    // the second <li> stops at the inner <ul> and nests rather than closing the outer <li>.
    return n == "table" || n == "ul" || n == "ol" || n == "dl" || n == "select" || n == "html";
}


// The name and identifiers of a doctype's text (after "<!doctype", lower case), read in
// one pass: <name> [public "id" ["id"] | system "id"]. Anything after what fits is
// ignored, as browsers do; a doctype that does not fit leaves the identifiers empty.
struct DoctypeFields {
    // All three strings are lower case, because the caller lower-cases the doctype text.
    std::string name;
    std::string publicId;
    std::string systemId;
    bool hasSystem = false;
};

DoctypeFields parseDoctype(std::string_view d)
{
    DoctypeFields f;
    size_t i = 0;
    const size_t n = d.size();
    // Every helper lambda advances the shared index i.
    auto skipSpace = [&] {
        while (i < n && isSpace(d[i]))
            ++i;
    };
    // A quoted identifier at i; false (and i unchanged) when there is none or it is unclosed.
    auto quoted = [&](std::string& into) {
        if (i >= n || (d[i] != '"' && d[i] != '\''))
            return false;
        const size_t end = d.find(d[i], i + 1);
        if (end == std::string_view::npos)
            return false;
        into.assign(d.substr(i + 1, end - i - 1));
        i = end + 1;
        return true;
    };
    skipSpace();
    // The name runs to the first space. The caller has already cut the text at '>'.
    while (i < n && !isSpace(d[i]))
        f.name.push_back(d[i++]);
    const size_t afterName = i;
    skipSpace();
    // Example: "html\"-//w3c...\"" has no space after the name, so no identifiers are read.
    if (i == afterName)
        return f; // no space after the name: no identifiers
    if (d.compare(i, 6, "public") == 0) {
        i += 6;
        skipSpace();
        if (!quoted(f.publicId))
            return f;
        const size_t afterPublic = i;
        skipSpace();
        // When no system identifier follows, i goes back past the spaces that were skipped.
        if (quoted(f.systemId))
            f.hasSystem = true;
        else
            i = afterPublic;
    } else if (d.compare(i, 6, "system") == 0) {
        i += 6;
        skipSpace();
        f.hasSystem = quoted(f.systemId);
    }
    return f;
}
} // namespace

// Any NUL in the first 8192 bytes means binary. Otherwise it is binary when control characters
// other than tab, LF, CR, FF and ESC exceed 5 %. Example: 410 such bytes in 8192 give 8200 > 8192,
// so binary. The UTF-16 test comes first because UTF-16 text of ASCII is full of NULs.
bool looksBinary(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return false; // UTF-16 with a byte-order mark
    const qsizetype n = std::min<qsizetype>(bytes.size(), 8192);
    int controls = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0)
            return true;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B)
            ++controls;
    }
    return n > 0 && controls * 20 > n; // more than 5 % control characters
}

// The order is: UTF-8 byte-order mark, UTF-16 byte-order mark, declared charset. Undeclared bytes
// stay as they are when they are valid UTF-8 and go through Windows-1252 otherwise. Western labels
// also go through Windows-1252. Other labels go through QStringDecoder when Qt knows them, and
// through Windows-1252 when it does not.
std::string decodeToUtf8(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3)).toStdString();
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE);
        return QString(decoder.decode(bytes.mid(2))).toStdString();
    }
    const std::string charset = declaredCharset(bytes);
    if (charset == "utf-8" || charset == "utf8" || charset.rfind("utf-16", 0) == 0)
        return QString::fromUtf8(bytes).toStdString(); // a UTF-16 label on ASCII bytes means UTF-8
    if (charset.empty())
        return isValidUtf8(bytes) ? bytes.toStdString() : cp1252ToUtf8(bytes);
    static constexpr std::string_view western[] = {"iso-8859-1", "iso8859-1", "latin1",
        "l1", "us-ascii", "ascii", "windows-1252", "cp1252", "x-cp1252", "iso_8859-1", "cp819"};
    if (std::find(std::begin(western), std::end(western), charset) == std::end(western)) {
        QStringDecoder decoder(charset.c_str());
        if (decoder.isValid())
            return QString(decoder.decode(bytes)).toStdString();
    }
    return cp1252ToUtf8(bytes);
}

// Leading white space and comments are skipped. An unterminated comment, a missing doctype or a
// doctype name other than "html" gives Quirks.
DocumentMode documentMode(const std::string& utf8)
{
    size_t i = 0;
    const size_t n = utf8.size();
    // Skip a byte-order mark, white space and comments before the doctype.
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    for (;;) {
        while (i < n && isSpace(utf8[i]))
            ++i;
        if (utf8.compare(i, 4, "<!--") == 0) {
            const size_t end = utf8.find("-->", i + 4);
            if (end == std::string::npos)
                return DocumentMode::Quirks;
            i = end + 3;
            continue;
        }
        break;
    }
    const std::string_view rest(utf8.data() + i, n - i);
    if (!startsWithNoCase(rest, "<!doctype"))
        return DocumentMode::Quirks;
    const size_t close = rest.find('>');
    // Takes the text after "<!doctype" up to the first '>', or to the end of the file when there
    // is none, and lower-cases it.
    std::string doctype(rest.substr(9, close == std::string_view::npos ? std::string_view::npos : close - 9));
    std::transform(doctype.begin(), doctype.end(), doctype.begin(), lower);
    const DoctypeFields fields = parseDoctype(doctype);
    if (fields.name != "html")
        return DocumentMode::Quirks;
    const std::string& publicId = fields.publicId;
    const std::string& systemId = fields.systemId;
    const bool hasSystem = fields.hasSystem;
    static constexpr std::string_view quirkyPublic[] = {
        "+//silmaril//dtd html pro v0r11 19970101//", "-//as//dtd html 3.0 aswedit + extensions//",
        "-//advasoft ltd//dtd html 3.0 aswedit + extensions//", "-//ietf//dtd html",
        "-//metrius//dtd metrius presentational//", "-//microsoft//dtd internet explorer",
        "-//netscape comm. corp.//dtd", "-//o'reilly and associates//dtd html", "-//softquad",
        "-//spyglass//dtd html 2.0 extended//", "-//sq//dtd html 2.0 hotmetal + extensions//",
        "-//sun microsystems corp.//dtd hotjava", "-//w3c//dtd html 3", "-//w3c//dtd html 4.0 frameset//",
        "-//w3c//dtd html 4.0 transitional//", "-//w3c//dtd html experimental",
        "-//w3c//dtd w3 html//", "-//w3o//dtd w3 html", "-//webtechs//dtd mozilla html",
        "-//w3c//dtd html 2", "-//w3c//dtd html level", "-//w3c//dtd html strict level"};
    // These identifiers force Quirks only on an exact match; the list below matches by prefix.
    if (publicId == "html" || publicId == "-//w3o//dtd w3 html strict 3.0//en//"
        || publicId == "-/w3c/dtd html 4.0 transitional/en"
        || systemId == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")
        return DocumentMode::Quirks;
    for (std::string_view p : quirkyPublic)
        if (publicId.rfind(p, 0) == 0)
            return DocumentMode::Quirks;
    // The loose HTML 4.01 doctypes give Quirks without a system identifier and LimitedQuirks with
    // one.
    const bool html401Loose = publicId.rfind("-//w3c//dtd html 4.01 frameset//", 0) == 0
                              || publicId.rfind("-//w3c//dtd html 4.01 transitional//", 0) == 0;
    if (html401Loose && !hasSystem)
        return DocumentMode::Quirks;
    // The XHTML 1.0 frameset and transitional doctypes give LimitedQuirks whether or not a system
    // identifier is present.
    if (html401Loose || publicId.rfind("-//w3c//dtd xhtml 1.0 frameset//", 0) == 0
        || publicId.rfind("-//w3c//dtd xhtml 1.0 transitional//", 0) == 0)
        return DocumentMode::LimitedQuirks;
    return DocumentMode::Standards;
}

// Each word of text and each tag counts as one token, and white-space characters are counted
// separately. The Stop reports where scanning ended. For the token limits that position is where
// the kept text ends, which is the start of the word, space or tag that went over.
StructureScan scanStructure(const std::string& s, const SourceLimits& limits)
{
    const int maxDepth = limits.maxDepth;
    const int maxTokens = limits.maxTokens;
    const int maxTableDepth = limits.maxTableDepth;
    auto stopped = [](StructureScan::Stop why, size_t at) { return StructureScan{why, at}; };
    int tables = 0;
    std::vector<std::string> open;
    open.reserve(size_t(maxDepth) + 1);
    const size_t n = s.size();
    size_t i = 0;
    int tokens = 0;
    int spaces = 0;
    int styleTokens = 0;
    bool inWord = false;
    std::string name;
    while (i < n) {
        const char c = s[i];
        if (c != '<') {
            const bool space = isSpace(c);
            // A word counts once, at its first non-space character.
            if (!space && !inWord && ++tokens > maxTokens)
                return stopped(StructureScan::Stop::Tokens, i);
            if (space && ++spaces > limits.maxSpaces)
                return stopped(StructureScan::Stop::Tokens, i);
            inWord = !space;
            ++i;
            continue;
        }
        inWord = false;
        const size_t tagStart = i;
        // An unterminated comment takes the rest of the text.
        if (s.compare(i, 4, "<!--") == 0) {
            const size_t end = s.find("-->", i + 4);
            i = end == std::string::npos ? n : end + 3;
            continue;
        }
        // Doctypes, other "<!" constructs and processing instructions are skipped to the next '>';
        // they count as neither tokens nor nesting.
        if (i + 1 < n && (s[i + 1] == '!' || s[i + 1] == '?')) {
            const size_t end = s.find('>', i + 2);
            i = end == std::string::npos ? n : end + 1;
            continue;
        }
        const bool endTag = i + 1 < n && s[i + 1] == '/';
        size_t p = i + (endTag ? 2 : 1);
        // A '<' not followed by a letter is text. Since inWord is now false, the next non-space
        // character starts a new word.
        if (p >= n || !isAlpha(s[p])) {
            ++i; // a lone '<' is text
            continue;
        }
        name.clear();
        // The name ends at a space, '>' or '/' and is lower-cased.
        while (p < n && !isSpace(s[p]) && s[p] != '>' && s[p] != '/')
            name.push_back(lower(s[p++]));
        // Skip the attributes; quotes may hide a '>'.
        char quote = 0;
        while (p < n) {
            const char a = s[p];
            if (quote) {
                if (a == quote)
                    quote = 0;
            } else if (a == '"' || a == '\'') {
                // A quote opens only after '=' or a space, so an apostrophe inside a bare value
                // such as alt=don't does not hide the closing '>'.
                if (p > 0 && (s[p - 1] == '=' || isSpace(s[p - 1])))
                    quote = a;
            } else if (a == '>') {
                break;
            }
            ++p;
        }
        // An unterminated tag takes the rest of the text.
        i = p < n ? p + 1 : n;
        if (++tokens > maxTokens)
            return stopped(StructureScan::Stop::Tokens, tagStart);
        // An end tag pops back to the nearest open element of the same name and takes any tables
        // among the popped elements off the count. An end tag matching nothing is ignored.
        if (endTag) {
            for (size_t k = open.size(); k-- > 0;) {
                if (open[k] == name) {
                    for (size_t j = k; j < open.size(); ++j)
                        tables -= open[j] == "table";
                    open.resize(k);
                    break;
                }
            }
            continue;
        }
        if (isVoid(name))
            continue;
        if (isRawText(name)) {
            // The end tag is found by a case-insensitive prefix match. Without one, the raw text
            // runs to the end of the file.
            const std::string closing = "</" + name;
            size_t end = i;
            for (;;) {
                end = s.find("</", end);
                if (end == std::string::npos || startsWithNoCase(std::string_view(s).substr(end), closing))
                    break;
                end += 2;
            }
            const size_t textEnd = end == std::string::npos ? n : end;
            // Scripts never run and litehtml keeps their text whole; the text of the other
            // raw-text elements becomes elements word by word, like any text.
            if (name != "script") {
                int words = 0, blanks = 0;
                bool word = false;
                for (size_t k = i; k < textEnd; ++k) {
                    const bool blank = isSpace(s[k]);
                    words += !blank && !word;
                    blanks += blank;
                    word = !blank;
                }
                // Style text counts words and blanks together against its own limit, and going
                // over clears the page instead of truncating it.
                if (name == "style") {
                    styleTokens += words + blanks;
                    if (styleTokens > limits.maxStyleTokens)
                        return stopped(StructureScan::Stop::StyleSize, tagStart);
                } else {
                    tokens += words;
                    spaces += blanks;
                    if (tokens > maxTokens || spaces > limits.maxSpaces)
                        return stopped(StructureScan::Stop::Tokens, tagStart);
                }
            }
            i = textEnd;
            continue;
        }
        // Implied closing: the stack is searched from the top for an element of the same family,
        // stopping at a scope boundary. Example: in <p>a<p>b, the second <p> pops the first, so
        // the depth stays 1.
        if (const int group = closeGroup(name)) {
            for (size_t k = open.size(); k-- > 0;) {
                if (closeGroup(open[k]) == group) {
                    for (size_t j = k; j < open.size(); ++j)
                        tables -= open[j] == "table";
                    open.resize(k);
                    break;
                }
                if (isScopeBoundary(open[k]))
                    break;
            }
        }
        // Depth is checked after implied closing and before the push, so at most maxDepth elements
        // are ever open.
        if (int(open.size()) >= maxDepth)
            return stopped(StructureScan::Stop::Depth, tagStart);
        // tables counts the open table elements, so a table at the limit stops the scan before it
        // is pushed.
        if (name == "table" && tables >= maxTableDepth)
            return stopped(StructureScan::Stop::TableDepth, tagStart);
        tables += name == "table";
        open.push_back(name);
    }
    // A complete scan reports the whole length.
    return stopped(StructureScan::Stop::None, n);
}

HtmlSource prepareHtmlSource(const QByteArray& bytes, const SourceLimits& limits)
{
    HtmlSource source;
    // A file holding only white space counts as empty.
    if (bytes.trimmed().isEmpty()) {
        source.error = QStringLiteral("the file is empty");
        return source;
    }
    if (looksBinary(bytes)) {
        source.error = QStringLiteral("the file is not HTML");
        return source;
    }
    source.utf8 = decodeToUtf8(bytes);
    // A page needs at least one tag; plain text or a stray binary is not stationery.
    const std::string_view head(source.utf8.data(), std::min<size_t>(source.utf8.size(), 65536));
    bool hasMarkup = false;
    for (size_t at = head.find('<'); at != std::string_view::npos && !hasMarkup; at = head.find('<', at + 1))
        hasMarkup = at + 1 < head.size() && (isAlpha(head[at + 1]) || (head[at + 1] && std::strchr("!?/", head[at + 1])));
    if (!hasMarkup) {
        source.error = QStringLiteral("the file is not HTML");
        source.utf8.clear();
        return source;
    }
    // The mode is taken from the full text, before any truncation below.
    source.mode = documentMode(source.utf8);
    const StructureScan scan = scanStructure(source.utf8, limits);
    switch (scan.stop) {
    case StructureScan::Stop::Depth:
        source.error = QStringLiteral("the page nests its elements too deep");
        source.utf8.clear();
        break;
    case StructureScan::Stop::TableDepth:
        source.error = QStringLiteral("the page nests its tables too deep");
        source.utf8.clear();
        break;
    case StructureScan::Stop::StyleSize:
        source.error = QStringLiteral("the page's style sheets are too complex to show");
        source.utf8.clear();
        break;
    case StructureScan::Stop::Tokens:
        source.utf8.resize(scan.length); // the top of a very long page is what shows
        source.truncated = true;
        break;
    case StructureScan::Stop::None:
        break;
    }
    return source;
}

// Missing and unreadable files share one message. Only a successful read reaches the decoding and
// scanning.
HtmlSource loadHtmlSource(const QString& hostPath, const SourceLimits& limits)
{
    HtmlSource source;
    const RegularFile file = readRegularFile(hostPath, limits.maxBytes);
    switch (file.status) {
    case RegularFile::Status::Ok:
        return prepareHtmlSource(file.bytes, limits);
    case RegularFile::Status::TooLarge:
        source.error = QStringLiteral("the file is too large");
        break;
    case RegularFile::Status::NotRegular:
        source.error = QStringLiteral("the file cannot be read: it is not a regular file");
        break;
    case RegularFile::Status::Missing:
    case RegularFile::Status::Unreadable:
        source.error = QStringLiteral("the file cannot be read");
        break;
    }
    return source;
}

} // namespace qb::render

#pragma once
// Turns the bytes of a file into HTML text that is safe to hand to litehtml: read with a
// byte cap (a regular file only), refused when empty or binary, decoded to UTF-8 as a
// browser would pick the character set, refused when its elements nest too deep (litehtml
// recurses once per level, and its table layout time doubles with each table in a table)
// or its <style> text holds more than styling can afford, and cut short when it grows too
// long (litehtml's tree costs memory per word and per white-space character).
#include "miniatures/instant/ReadLimits.h"
#include <QByteArray>
#include <QString>
#include <string>

namespace qb::render {

struct SourceLimits {
    qint64 maxBytes = limits::kPageBytes; // bigger files are refused, not read
    int maxDepth = 512;       // open elements: deeper pages are refused (litehtml recurses per level)
    int maxTableDepth = 10;   // tables in tables are refused beyond this: each level doubles layout time
    int maxTokens = 60000;    // tags plus words; longer pages are cut after that
    // litehtml makes an element of every white-space character of text (each costs a few
    // hundred bytes and microseconds): pages are cut after this many.
    int maxSpaces = 150000;
    // Words and white-space characters of <style> elements, which litehtml also keeps as
    // elements: pages with more are refused (about 10,000 rules).
    int maxStyleTokens = 120000;
};

enum class DocumentMode { Quirks, LimitedQuirks, Standards };

struct HtmlSource {
    std::string utf8;          // the (possibly cut) document in UTF-8
    DocumentMode mode = DocumentMode::Quirks;
    bool truncated = false;    // cut by the token limit
    QString error;             // set when the file cannot be shown at all
    bool ok() const { return error.isEmpty(); }
};

// Reads and prepares the file at hostPath.
HtmlSource loadHtmlSource(const QString& hostPath, const SourceLimits& limits = {});

// The steps of loadHtmlSource, for tests and for bytes that do not come from a file.
HtmlSource prepareHtmlSource(const QByteArray& bytes, const SourceLimits& limits = {});
bool looksBinary(const QByteArray& bytes);
std::string decodeToUtf8(const QByteArray& bytes);
DocumentMode documentMode(const std::string& utf8);
struct StructureScan {
    enum class Stop { None, Depth, TableDepth, Tokens, StyleSize };
    Stop stop = Stop::None;
    size_t length = 0; // of the prefix within the limits
};
StructureScan scanStructure(const std::string& utf8, const SourceLimits& limits);

} // namespace qb::render

#pragma once
// Turns the bytes of a file into HTML text that is safe to hand to litehtml: read with a
// byte cap, refused when empty or binary, decoded to UTF-8 as a browser would pick the
// character set, and cut short where its elements nest too deep or grow too many (litehtml
// recurses once per nesting level, and its tree costs memory per word).
#include <QByteArray>
#include <QString>
#include <string>

namespace qb::render {

struct SourceLimits {
    qint64 maxBytes = 4 * 1024 * 1024; // bigger files are refused, not read
    int maxDepth = 200;                 // open elements counted by the scanner
    int maxTableDepth = 10;             // tables in tables: litehtml's layout time doubles with each
    int maxTokens = 60000;              // tags plus words; the page is cut after that
};

enum class DocumentMode { Quirks, LimitedQuirks, Standards };

struct HtmlSource {
    std::string utf8;          // the (possibly cut) document in UTF-8
    DocumentMode mode = DocumentMode::Quirks;
    bool truncated = false;    // cut by the depth or token limit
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
// Returns the length of the prefix of utf8 that stays within the limits.
size_t structureLimit(const std::string& utf8, int maxDepth, int maxTokens, int maxTableDepth = 10);

} // namespace qb::render

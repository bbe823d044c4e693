/*
 * Maps host paths to and from qb-file: addresses, rewrites the file: addresses in markup and style
 * sheets to that scheme, and reads the files one page asks for under size budgets for each file
 * and for the page. readPage must come first: it records the page and its stationery folder, and
 * until then mayRead refuses every path, so read returns a file that is not ok. Each file read is
 * typed by its MIME type (the page itself is always text/html) and charged to the style-sheet
 * budget or the other one. reset empties both budgets but keeps the recorded page.
 */
#include "miniatures/refined/LocalFiles.h"
#include "miniatures/service/PageFolder.h"
#include "miniatures/instant/ReadLimits.h"
#include "miniatures/instant/RegularFile.h"
#include "miniatures/refined/MissingPictures.h"
#include "miniatures/refined/StillPage.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <cctype>

namespace qb::localfiles {

namespace {

constexpr QLatin1StringView kPrefix("qb-file:");

bool schemeCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '_';
}

// Appends text[from, to) to `out` with every file: that starts an address there under the
// scheme; `lower` is text in lower case.
void rewriteRange(const QByteArray& text, const QByteArray& lower, qsizetype from, qsizetype to, QByteArray& out)
{
    qsizetype done = from;
    for (qsizetype at = lower.indexOf("file:", from); at >= 0 && at < to; at = lower.indexOf("file:", at + 5)) {
        if (at > 0 && schemeCharacter(text.at(at - 1)))
            continue; // part of a longer scheme or word (myfile:, qb-file:)
        // The bytes since the last address, unchanged.
        out.append(text.constData() + done, at - done);
        out.append("qb-file:");
        done = at + 5;
    }
    out.append(text.constData() + done, to - done);
}

// Whether a tag named `name` starts at `at` in `lower`, followed by '>', '/', white space or the
// end of the text, so that <styles> is not taken for <style>.
bool startsTag(const QByteArray& lower, qsizetype at, const char* name)
{
    const qsizetype n = qsizetype(std::strlen(name));
    if (lower.mid(at, n) != name)
        return false;
    // At the end of the text the name counts as a whole tag.
    const char after = at + n < lower.size() ? lower.at(at + n) : '>';
    return after == '>' || after == '/' || std::isspace(static_cast<unsigned char>(after));
}

} // namespace

QByteArray addressOf(const QString& hostPath)
{
    return QByteArray(kPrefix.data(), kPrefix.size()) + "//" + QFile::encodeName(hostPath).toPercentEncoding("/");
}

QString hostPathOf(const QString& address)
{
    if (!address.startsWith(kPrefix, Qt::CaseInsensitive))
        return {};
    QString rest = address.mid(kPrefix.size());
    rest = rest.left(rest.indexOf(QLatin1Char('#'))); // left(-1) is the whole
    rest = rest.left(rest.indexOf(QLatin1Char('?')));
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString path = rest;
    if (rest.startsWith(QLatin1String("//"))) {
        const qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
        const QString host = rest.mid(2, slash < 0 ? -1 : slash - 2);
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return {};
        path = slash < 0 ? QString() : rest.mid(slash);
    }
    // The percent-encoded bytes of the file's name, in the system's encoding of names.
    path = QFile::decodeName(QByteArray::fromPercentEncoding(path.toUtf8()));
    // A relative path such as qb-file:a/b names no file; qb-file:/a, without the two slashes, is
    // taken as /a.
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    return QDir::cleanPath(path);
}

QByteArray withLocalAddresses(const QByteArray& text, Kind kind)
{
    const QByteArray lower = text.toLower();
    if (!lower.contains("file:"))
        return text; // most pages: nothing to do
    QByteArray out;
    out.reserve(text.size() + 64);
    if (kind == Kind::StyleSheet) {
        rewriteRange(text, lower, 0, text.size(), out);
        return out;
    }
    // Each tag, then the text of a <style> element; everything else as it is.
    qsizetype done = 0;
    // Each range is a tag from '<' to its '>', or, for a <style> tag, on to just before the next
    // "</style", so the style text is rewritten as well; the text between ranges is copied
    // unchanged.
    for (qsizetype open = lower.indexOf('<'); open >= 0;) {
        qsizetype end = lower.indexOf('>', open + 1);
        // A '<' with no '>' after it takes the rest of the text, and the loop ends.
        end = end < 0 ? text.size() : end + 1;
        if (startsTag(lower, open + 1, "style")) {
            const qsizetype close = lower.indexOf("</style", end);
            // An unclosed <style> is rewritten to the end; a found "</style" becomes the next tag.
            end = close < 0 ? text.size() : close;
        }
        out.append(text.constData() + done, open - done);
        rewriteRange(text, lower, open, end, out);
        done = end;
        open = lower.indexOf('<', end);
    }
    out.append(text.constData() + done, text.size() - done);
    return out;
}

Use useOf(const QByteArray& mimeType)
{
    if (mimeType == "text/css")
        return Use::StyleSheet;
    if (mimeType.startsWith("text/") || mimeType == "application/xhtml+xml" || mimeType == "application/xml")
        return Use::Page;
    return Use::Picture;
}

void PageFiles::reset()
{
    m_styleSheetBytes = m_otherBytes = 0;
}

// The page is recorded before it is read; the budgets are not emptied here.
PageFiles::File PageFiles::readPage(const QString& hostPath, const QString& stationeryFolder)
{
    m_page = hostPath;
    m_stationeryFolder = stationeryFolder;
    return read(hostPath, true);
}

PageFiles::File PageFiles::read(const QString& hostPath)
{
    if (!mayRead(hostPath))
        return {};
    return read(hostPath, false);
}

bool PageFiles::mayRead(const QString& hostPath) const
{
    // Before a page, nothing.
    return !m_page.isEmpty() && (hostPath == m_page || pagefiles::pageMayRead(m_page, hostPath, m_stationeryFolder));
}

PageFiles::File PageFiles::read(const QString& hostPath, bool page)
{
    File file;
    // An empty path is refused.
    if (hostPath.isEmpty())
        return file;
    // As much as the largest kind of file may hold; the type, known once it is read, may
    // allow less.
    render::RegularFile read =
        render::readRegularFile(hostPath, page ? render::limits::kPageBytes : render::limits::kPictureBytes);
    if (!read.ok())
        return file;
    const qint64 size = read.bytes.size();
    // One static QMimeDatabase serves every read; the type comes from the file's name together
    // with its bytes.
    QByteArray mime = "text/html";
    if (!page) {
        static const QMimeDatabase types;
        mime = types.mimeTypeForFileNameAndData(QFileInfo(hostPath).fileName(), read.bytes).name().toLatin1();
    }
    switch (useOf(mime)) {
    case Use::StyleSheet:
        // The budget is charged only after both checks pass, so a refused file costs nothing.
        if (size > render::limits::kStyleSheetBytes || m_styleSheetBytes + size > render::limits::kStyleSheetBytesPerPage)
            return file;
        m_styleSheetBytes += size;
        file.bytes = withLocalAddresses(read.bytes, Kind::StyleSheet);
        break;
    case Use::Page:
        // Pages other than the first share the budget of pictures, not one of their own.
        if (size > render::limits::kPageBytes || m_otherBytes + size > render::limits::kPictureBytesPerPage)
            return file;
        m_otherBytes += size;
        // Pictures in HTML are judged against this file's own folder, with the same mayRead as the
        // page.
        if (mime == "text/html" || mime == "application/xhtml+xml")
            file.bytes = withLocalAddresses(markMissingPictures(withoutRefresh(read.bytes), QFileInfo(hostPath).absolutePath(),
                                                                [this](const QString& p) { return mayRead(p); }),
                                            Kind::Markup);
        else if (mime.endsWith("xml"))
            file.bytes = withLocalAddresses(read.bytes, Kind::Markup);
        else
            file.bytes = std::move(read.bytes);
        break;
    // A picture has no limit of its own here beyond the kPictureBytes given to readRegularFile.
    case Use::Picture:
        if (m_otherBytes + size > render::limits::kPictureBytesPerPage)
            return file;
        m_otherBytes += size;
        // A picture drawn from markup names files too.
        file.bytes = mime == "image/svg+xml" ? withLocalAddresses(read.bytes, Kind::Markup) : std::move(read.bytes);
        break;
    }
    file.ok = true;
    file.mimeType = mime;
    return file;
}

} // namespace qb::localfiles

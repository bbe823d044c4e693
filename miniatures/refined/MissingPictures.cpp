#include "miniatures/refined/MissingPictures.h"
#include "miniatures/instant/ReadLimits.h"
#include "miniatures/instant/RegularFile.h"
#include "miniatures/refined/LocalFiles.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <cctype>
#include <optional>

namespace qb {

namespace {

// The broken-picture symbol: a sheet with a folded corner and a small landscape, 16 x 16,
// at (x, y) of an SVG picture.
QString symbolAt(int x, int y)
{
    return QStringLiteral("<g transform='translate(%1 %2)'>"
                          "<path d='M2.5 1.5h7.5l3.5 3.5v9.5h-11z' fill='#fff' stroke='#8e8e8e'/>"
                          "<path d='M10 1.5v3.5h3.5' fill='none' stroke='#8e8e8e'/>"
                          "<path d='M4 13l2.8-3.8 2 2.4 1.4-1.3 2.3 2.7z' fill='#62a34f'/>"
                          "<circle cx='6' cy='6' r='1.3' fill='#4d8fd1'/></g>")
        .arg(x)
        .arg(y);
}

QString svgAddress(int width, int height, const QString& content)
{
    const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>%3</svg>")
                            .arg(width)
                            .arg(height)
                            .arg(content);
    return QStringLiteral("data:image/svg+xml,") + QString::fromLatin1(QUrl::toPercentEncoding(svg, "/:='<> "));
}

struct Attribute {
    qsizetype start = -1, length = 0; // the whole name=value within the tag
    QString value;
};

std::optional<Attribute> attribute(const QString& tag, const QString& name)
{
    static const QRegularExpression any(
        QStringLiteral(R"re((?<=[\s"'/])([a-zA-Z_:][-a-zA-Z0-9_:.]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?)re"));
    for (auto it = any.globalMatch(tag); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        Attribute a;
        a.start = m.capturedStart(0);
        a.length = m.capturedLength(0);
        a.value = !m.captured(2).isNull() ? m.captured(2) : !m.captured(3).isNull() ? m.captured(3) : m.captured(4);
        return a;
    }
    return std::nullopt;
}

// Whether the local file at `path` cannot be had: the helper reads pictures by the instant
// renderer's rules, so one it would refuse (a FIFO, a device, a file of the kernel's, one
// too large), or one the page may not read, is as missing as one that is not there.
bool unreadable(const QString& path, const MayRead& mayRead)
{
    return path.isEmpty() || (mayRead && !mayRead(path))
           || render::regularFileStatus(path, render::limits::kPictureBytes) != render::RegularFile::Status::Ok;
}

// Whether the picture at `address` cannot load here: remote, or a local file that is not there.
bool cannotLoad(QString address, const QString& folder, const MayRead& mayRead)
{
    address = address.trimmed();
    if (address.isEmpty())
        return false;
    const QString lower = address.toLower();
    if (lower.startsWith(u"data:"))
        return false;
    if (lower.startsWith(u"//"))
        return true;
    static const QRegularExpression scheme(QStringLiteral("^([a-z][a-z0-9+.-]*):"));
    if (const auto m = scheme.match(lower); m.hasMatch() && m.captured(1).size() > 1) {
        if (m.captured(1) == u"qb-file")
            return unreadable(localfiles::hostPathOf(address), mayRead);
        if (m.captured(1) != u"file")
            return true;
        const QUrl url(address);
        return !(url.host().isEmpty() || url.host() == u"localhost") || unreadable(url.toLocalFile(), mayRead);
    }
    // A relative address: query and fragment are not part of the file's name, and a
    // backslash separates folders, as browsers read it.
    address = address.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
    const QString path = QUrl::fromPercentEncoding(address.toLatin1()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return unreadable(QDir::cleanPath(QDir(folder).filePath(path)), mayRead);
}

int pixels(const std::optional<Attribute>& a)
{
    if (!a)
        return -1;
    bool ok = false;
    const int n = a->value.trimmed().toInt(&ok);
    return ok && n >= 0 && n <= 4096 ? n : -1;
}

QString escaped(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('\''), QStringLiteral("&apos;"));
}

// The replacement of one <img> tag, or nullopt to leave it. `quirks`: the page is drawn in
// quirks mode (it has no doctype), where a picture of a given size keeps that size even
// with alternative text.
std::optional<QString> replacement(const QString& tag, const QString& folder, bool quirks, const MayRead& mayRead)
{
    const auto src = attribute(tag, QStringLiteral("src"));
    if (!src || !cannotLoad(src->value, folder, mayRead))
        return std::nullopt;
    const auto alt = attribute(tag, QStringLiteral("alt"));
    const auto widthAttr = attribute(tag, QStringLiteral("width"));
    const auto heightAttr = attribute(tag, QStringLiteral("height"));
    const int width = pixels(widthAttr), height = pixels(heightAttr);

    const auto style = attribute(tag, QStringLiteral("style"));
    static const QRegularExpression block(QStringLiteral(R"re(display\s*:\s*block)re"), QRegularExpression::CaseInsensitiveOption);
    const bool isBlock = style && block.match(style->value).hasMatch();

    QString picture;
    QString after;
    bool dropSize = false;
    if (alt && !alt->value.trimmed().isEmpty() && quirks && width > 0 && height > 0) {
        // The framed box of its size: the symbol, then the text in the page's default face.
        QString content = QStringLiteral("<rect x='0.5' y='0.5' width='%1' height='%2' fill='none' stroke='#c0c0c0'/>")
                              .arg(width - 1)
                              .arg(height - 1);
        content += symbolAt(1, 1);
        content += QStringLiteral("<text x='18' y='15' font-family='Liberation Serif' font-size='16'>%1</text>")
                       .arg(escaped(alt->value));
        picture = svgAddress(width, height, content);
    } else if (alt && !alt->value.trimmed().isEmpty() && isBlock && width > 0 && height > 0) {
        // A block keeps its size: the symbol in its corner, and no text.
        picture = svgAddress(width, height, symbolAt(0, 0));
    } else if (alt && !alt->value.trimmed().isEmpty()) {
        // The symbol, then the text, at the text's size whatever size the picture was given.
        picture = svgAddress(16, 16, symbolAt(0, 0));
        after = alt->value;
        after.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
        dropSize = true;
    } else if (width > 0 && height > 0) {
        // A framed box of the given size, the symbol in its corner where it fits.
        QString content = QStringLiteral("<rect x='0.5' y='0.5' width='%1' height='%2' fill='none' stroke='#c0c0c0'/>")
                              .arg(width - 1)
                              .arg(height - 1);
        if (width >= 20 && height >= 20)
            content += symbolAt(2, 2);
        picture = svgAddress(width, height, content);
    } else if (alt) {
        // alt="": nothing at all. (An SVG without a size would take the default 300 x 150.)
        picture = svgAddress(1, 1, {}) + QStringLiteral("\" width=\"0\" height=\"0");
        dropSize = true;
    } else {
        picture = svgAddress(16, 16, symbolAt(0, 0));
        dropSize = true;
    }

    // Edits from the back, so that earlier positions stay valid.
    struct Edit {
        qsizetype start, length;
        QString text;
    };
    QList<Edit> edits{{src->start, src->length, QStringLiteral("src=\"%1\"").arg(picture)}};
    if (const auto srcset = attribute(tag, QStringLiteral("srcset")))
        edits << Edit{srcset->start, srcset->length, QString()};
    if (dropSize) {
        if (widthAttr)
            edits << Edit{widthAttr->start, widthAttr->length, QString()};
        if (heightAttr)
            edits << Edit{heightAttr->start, heightAttr->length, QString()};
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    QString out = tag;
    for (const Edit& e : edits)
        out.replace(e.start, e.length, e.text);
    return out + after;
}

} // namespace

QByteArray markMissingPictures(const QByteArray& html, const QString& folder, const MayRead& mayRead)
{
    // Latin-1 keeps every byte as it is, whatever the page's encoding.
    const QString text = QString::fromLatin1(html);
    // Quirks mode, roughly as browsers decide it: no doctype before the first element.
    static const QRegularExpression doctype(QStringLiteral(R"re(^\s*(<!--.*?-->\s*)*<!doctype)re"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    const bool quirks = !doctype.match(QStringView(text).left(4096)).hasMatch();
    // Each <img ...> tag, found in one pass: a page of unclosed tags must not make every
    // tag's search run on to the end of the page.
    const QByteArray lower = html.toLower();
    QString out;
    qsizetype done = 0;
    bool changed = false;
    for (qsizetype at = lower.indexOf("<img"); at >= 0;) {
        const qsizetype name = at + 4;
        const char after = name < lower.size() ? lower.at(name) : '\0';
        if (after != '>' && after != '/' && !std::isspace(static_cast<unsigned char>(after))) {
            at = lower.indexOf("<img", name);
            continue;
        }
        const qsizetype end = lower.indexOf('>', name);
        if (end < 0)
            break; // no tag is closed from here on
        if (const auto replaced = replacement(text.mid(at, end + 1 - at), folder, quirks, mayRead)) {
            out += QStringView(text).mid(done, at - done);
            out += *replaced;
            done = end + 1;
            changed = true;
        }
        at = lower.indexOf("<img", end + 1);
    }
    if (!changed)
        return html;
    out += QStringView(text).mid(done);
    return out.toLatin1();
}

} // namespace qb

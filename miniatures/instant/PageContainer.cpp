/*
 * Implements the litehtml callbacks that fetch things for a page and keep its costs in check.
 * resolve turns each address the page names into either a local file path or the bytes of a data:
 * payload; it refuses anything else and records the page's own files as dependencies. image and
 * import_css both go through resolve. image caches every result by address and charges a count and
 * a byte budget. import_css reads a sheet, answers its media queries, rewrites it and charges it
 * to the style budget. paint makes the painter reachable to the drawing callbacks only for the
 * length of doc.draw.
 */
#include "miniatures/instant/PageContainer.h"
#include "miniatures/service/PageFolder.h"
#include "miniatures/instant/PageFont.h"

#include "miniatures/instant/CssFixups.h"
#include "miniatures/instant/LegacyElements.h"
#include "miniatures/instant/ReadLimits.h"
#include "miniatures/instant/RegularFile.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qb::render {

namespace {

using litehtml::tchar_t;

// Once the cache holds this many entries, a new address is cached as an empty DecodedImage without
// being resolved or read.
constexpr int kMaxImagesPerPage = 256;
constexpr qint64 kMaxImageBytesPerPage = limits::kPictureBytesPerPage;
constexpr int kMaxStyleSheets = 32;
constexpr qint64 kMaxStyleSheetBytes = limits::kStyleSheetBytes;
constexpr qint64 kMaxStyleSheetBytesPerPage = limits::kStyleSheetBytesPerPage;

// The selectors a style sheet holds: one per rule, plus one per comma of a selector list.
// Comments, strings and parentheses are skipped; a rough count is all a budget needs.
qint64 countSelectors(const std::string& css)
{
    // Example: "a, b > c { x: y; } d {}" counts 2 at the first brace and 1 at the second, 3 in
    // all. The ';' and '}' reset commas, so commas inside declarations are not counted.
    qint64 count = 0;
    qint64 commas = 0; // in the text since the last brace or semicolon
    int parens = 0;
    const size_t n = css.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = css[i];
        // An unterminated comment or string ends the scan; what was counted before it stands.
        if (c == '/' && i + 1 < n && css[i + 1] == '*') {
            const size_t end = css.find("*/", i + 2);
            if (end == std::string::npos)
                break;
            i = end + 1;
        } else if (c == '"' || c == '\'') {
            const size_t end = css.find(c, i + 1);
            if (end == std::string::npos)
                break;
            i = end;
        } else if (c == '(') {
            ++parens;
        } else if (c == ')') {
            // Clamped so that a stray ')' cannot push the depth below zero and stop later commas
            // from counting.
            parens = std::max(0, parens - 1);
        } else if (c == ',' && parens == 0) {
            ++commas;
        } else if (c == '{') {
            count += commas + 1;
            commas = 0;
        } else if (c == '}' || c == ';') {
            commas = 0;
        }
    }
    return count;
}

} // namespace

// m_base is the page's absolute file: URL, the root that relative addresses and <base> resolve
// against.
PageContainer::PageContainer(const QString& htmlPath, QSize viewport, DocumentMode mode, ImageStore& images)
    : m_htmlPath(htmlPath)
    , m_base(QUrl::fromLocalFile(QFileInfo(htmlPath).absoluteFilePath()))
    , m_viewport(viewport)
    , m_mode(mode)
    , m_store(images)
    , m_defaultFont("Times New Roman")
{
}

PageContainer::~PageContainer() = default;

QStringList PageContainer::dependencies() const
{
    return QStringList(m_dependencies.begin(), m_dependencies.end());
}

std::optional<PageContainer::Resolved> PageContainer::resolve(const QString& srcIn, const QString& baseurl)
{
    // Browsers drop tabs and line breaks inside addresses and trim the ends.
    QString src = srcIn;
    src.remove(u'\n').remove(u'\r').remove(u'\t');
    src = src.trimmed();
    if (src.isEmpty())
        return std::nullopt;
    if (src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        // Everything between "data:" and the first comma is the metadata; the payload is
        // percent-decoded first, then base64-decoded only when the metadata ends in ";base64".
        const qsizetype comma = src.indexOf(u',');
        if (comma < 0)
            return std::nullopt;
        const QString meta = src.mid(5, comma - 5);
        const QByteArray payload = src.mid(comma + 1).toLatin1();
        Resolved r;
        r.isData = true;
        r.data = meta.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                     ? QByteArray::fromBase64(QByteArray::fromPercentEncoding(payload))
                     : QByteArray::fromPercentEncoding(payload);
        return r;
    }
    // Backslashes become slashes so that a path like "img\a.png" resolves as a path rather than as
    // one odd name.
    src.replace(u'\\', u'/');
    QUrl base = m_base;
    // litehtml's baseurl, from an imported sheet for example, may itself be relative, so it is
    // resolved against the page first.
    if (!baseurl.isEmpty())
        base = m_base.resolved(QUrl(baseurl));
    const QUrl url = base.resolved(QUrl(src, QUrl::TolerantMode));
    // A file: URL naming any host other than localhost counts as not local and is refused.
    const bool local = url.isLocalFile() && (url.host().isEmpty() || url.host() == u"localhost");
    if (!local) {
        ++m_refused; // http(s), ftp, //host/... : never fetched
        return std::nullopt;
    }
    Resolved r;
    r.path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    // Files outside the page's folder are missing to it, and are none of its files. One in
    // its folder that does not exist yet is its file all the same: the page is drawn again
    // when it appears.
    const bool readable = pagefiles::pageMayRead(m_htmlPath, r.path);
    if (pagefiles::pageMayName(m_htmlPath, r.path))
        m_dependencies.insert(r.path);
    if (!readable)
        return std::nullopt;
    return r;
}

const DecodedImage* PageContainer::image(const tchar_t* src, const tchar_t* baseurl)
{
    if (!src || !*src || gradientOf(src)) // a gradient is painted, not read
        return nullptr;
    // The NUL separator keeps the same src under two different bases apart. Failures are cached
    // too, so each address is resolved, read and charged at most once.
    const QString key = QString::fromUtf8(src) + QChar(0) + QString::fromUtf8(baseurl ? baseurl : "");
    auto it = m_images.find(key);
    if (it != m_images.end())
        return &*it;
    DecodedImage decoded;
    if (m_images.size() < kMaxImagesPerPage) {
        if (const auto r = resolve(QString::fromUtf8(src), QString::fromUtf8(baseurl ? baseurl : ""))) {
            decoded = r->isData ? ImageStore::decode(r->data) : m_store.load(r->path);
            // Only the first fatal message is kept.
            if (decoded.status == DecodedImage::Status::TooLarge && m_fatal.isEmpty())
                m_fatal = QStringLiteral("a picture of the page is too large");
            if (decoded.ok()) {
                m_imageBytes += decoded.image.sizeInBytes();
                // The picture that crosses the budget is dropped, but its bytes stay counted, so
                // every later picture that decodes is dropped as well.
                if (m_imageBytes > kMaxImageBytesPerPage) {
                    decoded = DecodedImage();
                    if (m_fatal.isEmpty())
                        m_fatal = QStringLiteral("the pictures of the page are too large");
                }
            }
        }
    }
    return &*m_images.insert(key, decoded);
}

bool PageContainer::imageAvailable(const tchar_t* src, const tchar_t* baseurl)
{
    const DecodedImage* img = image(src, baseurl);
    return img && img->ok();
}

void PageContainer::load_image(const tchar_t* src, const tchar_t* baseurl, bool)
{
    // Pictures are read at once here, which is why the redraw flag is not needed.
    image(src, baseurl);
}

void PageContainer::get_image_size(const tchar_t* src, const tchar_t* baseurl, litehtml::size& sz)
{
    const DecodedImage* img = image(src, baseurl);
    if (img && img->ok()) {
        // Natural sizes are multiplied by the scale because layout runs in device pixels: a
        // 100-pixel-wide picture at scale 2 reports 200.
        sz.width = img->naturalSize.width() * m_scale;
        sz.height = img->naturalSize.height() * m_scale;
    } else {
        sz.width = sz.height = 0;
    }
}

void PageContainer::set_caption(const tchar_t*) {}

void PageContainer::set_base_url(const tchar_t* base_url)
{
    // Each non-empty <base> resolves against the current base, so successive ones compose; an
    // empty one changes nothing.
    if (base_url && *base_url)
        m_base = m_base.resolved(QUrl(QString::fromUtf8(base_url).trimmed().replace(u'\\', u'/')));
}

void PageContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

void PageContainer::on_anchor_click(const tchar_t*, const litehtml::element::ptr&) {}

void PageContainer::set_cursor(const tchar_t*) {}

void PageContainer::chargeStyleSheet(const std::string& css)
{
    // The totals cover every sheet of the page, so the exception comes from whichever sheet first
    // pushes the bytes or the selectors past their limit.
    m_styleSheetBytes += qint64(css.size());
    m_selectors += countSelectors(css);
    if (m_styleSheetBytes > kMaxStyleSheetBytesPerPage || m_selectors > m_styleBudget.maxSelectors)
        throw StyleBudgetExceeded();
}

void PageContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl)
{
    text.clear();
    // Counted before anything is resolved, so failed imports use up the allowance too; past 32,
    // text stays empty.
    if (++m_imports > kMaxStyleSheets) // also ends @import loops
        return;
    // litehtml hands over the address of @import "x.css" with its quotes.
    QString address = QString::fromUtf8(url.c_str()).trimmed();
    if (address.size() >= 2 && (address.front() == u'"' || address.front() == u'\'')) {
        // Example: "\"a.css\"" becomes a.css. A quote that is never closed keeps everything after
        // it.
        const qsizetype end = address.indexOf(address.front(), 1);
        address = address.mid(1, end < 0 ? -1 : end - 1);
    }
    const auto r = resolve(address, QString::fromUtf8(baseurl.c_str()));
    if (!r)
        return;
    QByteArray bytes;
    if (r->isData) {
        // A data: sheet is cut to the same byte limit that applies when a file is read.
        bytes = r->data.left(kMaxStyleSheetBytes);
    } else {
        // Only regular files: a FIFO or a device in place of a style sheet would never end.
        RegularFile file = readRegularFile(r->path, kMaxStyleSheetBytes);
        if (!file.ok())
            return;
        bytes = std::move(file.bytes);
        // Addresses inside the imported sheet then resolve relative to that sheet's own file, not
        // the page.
        baseurl = QUrl::fromLocalFile(r->path).toString().toStdString();
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Media rules are answered before the rewrite, and the charge comes after it, so the budget
    // counts the text litehtml will actually parse.
    text = rewriteCss(resolveMediaRules(decodeToUtf8(bytes), mediaWindow()));
    chargeStyleSheet(text);
}

void PageContainer::get_client_rect(litehtml::position& client) const
{
    // The client rect is in device pixels: a 640-wide window at scale 2 gives 1280.
    client = litehtml::position(0, 0, m_viewport.width() * m_scale, m_viewport.height() * m_scale);
}

std::shared_ptr<litehtml::element> PageContainer::create_element(const tchar_t* tag_name, const litehtml::string_map&,
                                                                 const std::shared_ptr<litehtml::document>& doc)
{
    return createLegacyElement(tag_name, doc);
}

void PageContainer::get_media_features(litehtml::media_features& media) const
{
    // Our style sheets reach litehtml with their media queries answered (MediaQueries.h);
    // it still reads the "all" and "not all" given to <link media>.
    const MediaWindow window = mediaWindow();
    media.type = litehtml::media_type_screen;
    // Sizes are the unscaled CSS-pixel window from mediaWindow, matching how the resolved sheets
    // were answered.
    media.width = int(window.width);
    media.height = int(window.height);
    media.device_width = int(window.screenWidth);
    media.device_height = int(window.screenHeight);
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

void PageContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const
{
    language = "en";
    culture = "en-US";
}

void PageContainer::paint(litehtml::document& doc, QPainter& painter)
{
    // The drawing callbacks reach the painter through m_painter, which is set only for the length
    // of draw.
    m_painter = &painter;
    litehtml::position clip(0, 0, m_viewport.width() * m_scale, m_viewport.height() * m_scale);
    doc.draw(reinterpret_cast<litehtml::uint_ptr>(&painter), 0, 0, &clip);
    // del_clip is called until m_clipDepth is back to zero, so clips left open during drawing do
    // not carry over into the next paint.
    while (m_clipDepth > 0)
        del_clip();
    m_painter = nullptr;
}

} // namespace qb::render

// Text for litehtml: fonts, word widths, drawing and case transforms.
#include "miniatures/instant/PageContainer.h"
#include "miniatures/instant/PageFont.h"

#include "miniatures/instant/FontResolver.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace qb::render {

namespace {

using litehtml::tchar_t;

// Word widths by font and word. Layout measures every word several times, and a folder
// of stationery repeats its fonts and much of its wording; each worker thread keeps its
// own table, so no lock is needed.
QHash<QByteArray, int>& widthCache()
{
    thread_local QHash<QByteArray, int> cache;
    if (cache.size() > 100000)
        cache.clear();
    return cache;
}

QString capitalized(const QString& s)
{
    QString out = s;
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetter()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            start = c.isSpace();
        }
    }
    return out;
}

} // namespace

litehtml::uint_ptr PageContainer::create_font(const tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm)
{
    const ResolvedFamily family = resolveFontFamily(QString::fromUtf8(faceName ? faceName : ""));
    // Browsers show a lone "monospace" at 13 px where other text is 16 px.
    if (family.genericMonospaceOnly && size == 16)
        size = 13;
    size = std::clamp(size, 1, 512);

    auto* f = new PageFont;
    f->font.setFamily(family.family);
    f->font.setPixelSize(size);
    f->font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    f->font.setItalic(italic == litehtml::fontStyleItalic);
    f->font.setUnderline(decoration & litehtml::font_decoration_underline);
    f->font.setStrikeOut(decoration & litehtml::font_decoration_linethrough);
    f->font.setOverline(decoration & litehtml::font_decoration_overline);
    f->font.setKerning(true);
    f->font.setHintingPreference(QFont::PreferNoHinting);

    f->key = family.family.toUtf8() + '\x1f' + QByteArray::number(size) + '\x1f' + QByteArray::number(weight) + '\x1f'
             + QByteArray::number(int(italic)) + '\x1f';
    const QFontMetricsF m(f->font);
    // Whole pixels per part, as browsers round them: the line gap goes half above, half below.
    const int ascent = int(std::lround(m.ascent()));
    const int descent = int(std::lround(m.descent()));
    const int gap = int(std::lround(std::max<qreal>(0, m.leading())));
    f->ascent = ascent;
    f->descent = descent;
    if (fm) {
        // litehtml puts a line's baseline its descent above the bottom: report the lower
        // half of the line gap as descent so that the gap is shared as browsers share it.
        fm->ascent = ascent;
        fm->descent = descent + (gap - gap / 2);
        fm->height = ascent + descent + gap;
        fm->x_height = int(std::lround(m.xHeight()));
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(f);
}

void PageContainer::delete_font(litehtml::uint_ptr hFont)
{
    delete reinterpret_cast<PageFont*>(hFont);
}

int PageContainer::text_width(const tchar_t* text, litehtml::uint_ptr hFont)
{
    auto* f = reinterpret_cast<PageFont*>(hFont);
    if (!f || !text)
        return 0;
    QHash<QByteArray, int>& cache = widthCache();
    const QByteArray key = f->key + text;
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // litehtml places words and the spaces between them at whole pixels. Rounding each on
    // its own would widen every line by the rounding of the space; a word is given the
    // rounded width of itself plus a space, less the rounded space, so that word and
    // space together are rounded once.
    const QFontMetricsF metrics(f->font);
    const qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
    const QString word = QString::fromUtf8(text);
    const qreal advance = metrics.horizontalAdvance(word);
    const bool blank = std::all_of(word.begin(), word.end(), [](QChar c) { return c == u' '; });
    const int w = blank ? int(std::lround(advance))
                        : std::max(0, int(std::lround(advance + space)) - int(std::lround(space)));
    cache.insert(key, w);
    return w;
}

void PageContainer::draw_text(litehtml::uint_ptr hdc, const tchar_t* text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position& pos)
{
    auto* p = reinterpret_cast<QPainter*>(hdc);
    auto* f = reinterpret_cast<PageFont*>(hFont);
    const QColor ink = m_textInk ? *m_textInk : toQColor(color);
    if (!p || !f || !text || (ink.alpha() == 0 && !m_textFill))
        return;
    // Clipped to a background, the text shows that background through its glyphs, and
    // its ink (the fill colour before the colour) is laid over it.
    const QPointF baseline(pos.x, pos.y + f->ascent);
    const QString run = QString::fromUtf8(text);
    if (m_textFill)
        drawTextRun(*p, baseline, f->font, run, *m_textFill);
    if (ink.alpha() > 0)
        drawTextRun(*p, baseline, f->font, run, ink);
}

void drawTextRun(QPainter& p, const QPointF& baseline, const QFont& font, const QString& text, const QBrush& ink)
{
    // Qt's paint engine takes glyphs up to QT_MAX_CACHED_GLYPH_SIZE (64 px unless the
    // environment says otherwise) from its glyph cache, but its FreeType engine makes no
    // cached glyph above 64 px, whatever the variable says: with the variable raised, such
    // glyphs are lost without a word. Left to Qt's outlines, they come out a little
    // differently depending on what the thread drew before, and the same page would not
    // always give the same picture. Text above 64 device pixels (a heading in a zoomed
    // layout) is drawn from the cache at a fraction of its size into a mask, which is
    // enlarged to the size asked for and filled with the ink.
    const qreal zoom = std::sqrt(std::abs(p.worldTransform().determinant()));
    const qreal device = font.pixelSize() * zoom;
    if (device <= kLargestCachedGlyph || zoom <= 0) {
        p.setFont(font);
        p.setPen(QPen(ink, 1));
        p.drawText(baseline, text);
        return;
    }
    const int parts = int(std::ceil(device / kLargestCachedGlyph));
    QFont small = font;
    small.setPixelSize(std::max(1, int(font.pixelSize() / parts)));
    const qreal enlarge = qreal(font.pixelSize()) / small.pixelSize();
    const QFontMetricsF metrics(small);
    // The ink of the run, with room for glyphs that reach past their advance.
    const qreal pad = metrics.height() / 2;
    const QRectF area(-pad, -metrics.ascent() - pad, metrics.horizontalAdvance(text) + 2 * pad, metrics.height() + 2 * pad);
    QImage mask(area.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::TextAntialiasing, true);
        m.setFont(small);
        m.setPen(Qt::black);
        m.drawText(-area.topLeft(), text);
    }
    // The mask at the run's size, in page units, then the ink through it.
    const QRectF target(baseline + area.topLeft() * enlarge, area.size() * enlarge);
    QImage inked(target.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    inked.fill(Qt::transparent);
    {
        QPainter m(&inked);
        m.setRenderHint(QPainter::SmoothPixmapTransform, true);
        m.drawImage(QRectF(QPointF(0, 0), QSizeF(mask.size()) * enlarge), mask);
        m.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QBrush placed = ink;
        placed.setTransform(ink.transform() * QTransform::fromTranslate(-target.left(), -target.top()));
        m.fillRect(inked.rect(), placed);
    }
    p.drawImage(target.topLeft(), inked);
}

int PageContainer::pt_to_px(int pt) const
{
    return int(std::lround(pt * 96.0 / 72.0 * m_scale));
}

int PageContainer::get_default_font_size() const
{
    return 16 * m_scale;
}

const tchar_t* PageContainer::get_default_font_name() const
{
    return m_defaultFont.c_str();
}

void PageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt)
{
    const QString s = QString::fromUtf8(text.c_str());
    switch (tt) {
    case litehtml::text_transform_uppercase:
        text = s.toUpper().toStdString();
        break;
    case litehtml::text_transform_lowercase:
        text = s.toLower().toStdString();
        break;
    case litehtml::text_transform_capitalize:
        text = capitalized(s).toStdString();
        break;
    default:
        break;
    }
}

} // namespace qb::render

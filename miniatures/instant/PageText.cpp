// Text for litehtml: fonts, word widths, drawing and case transforms.
#include "miniatures/instant/PageContainer.h"
#include "miniatures/instant/PageFont.h"

#include "miniatures/instant/FontResolver.h"

#include <QFontMetricsF>
#include <QPainter>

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
    if (!p || !f || !text || color.alpha == 0)
        return;
    p->setFont(f->font);
    p->setPen(toQColor(color));
    p->drawText(QPointF(pos.x, pos.y + f->ascent), QString::fromUtf8(text));
}

int PageContainer::pt_to_px(int pt) const
{
    return int(std::lround(pt * 96.0 / 72.0));
}

int PageContainer::get_default_font_size() const
{
    return 16;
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

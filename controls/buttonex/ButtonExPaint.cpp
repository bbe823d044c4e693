// ButtonEx painting: one repaint of the whole face per state, edge-drawn or skinned, then the
// picture and the caption. Nothing is repainted from paint events; the widget shows the face.
#include "controls/buttonex/ButtonEx.h"
#include "controls/buttonex/PictureCompositing.h"
#include "platform/forms/Twips.h"
#include "platform/gdi/Draw.h"
#include "platform/gdi/Text.h"
#include <QPainter>
#include <QRegion>
#include <cmath>

namespace qb {

using namespace gdi;

namespace {

// A skin's HIMETRIC size divided by this gives twips; slightly under the exact 2540/1440,
// which keeps a skin's control a whole pixel count at 15 twips per pixel.
constexpr double kSkinHimetricPerTwip = 1.76;

// Compared with m_lastHoverEvent to tell whether the pointer was last seen outside.
const QString kMouseExit = QStringLiteral("MouseExit");

QString withoutFirstAmpersand(const QString& caption)
{
    // Used only to measure the caption: "Save && &Exit" is measured as "Save & &Exit".
    const qsizetype at = caption.indexOf(u'&');
    return at < 0 ? caption : caption.left(at) + caption.mid(at + 1);
}

} // namespace

PicturePtr ButtonEx::skinFor(int state) const
{
    // Any other state gives null, and DrawSkin then keeps the Up skin.
    switch (state) {
    case Down:
        return m_skinDown;
    case Up:
        return m_skinUp;
    case Over:
        return m_skinOver;
    case Disabled:
        return m_skinDisabled;
    case Focus:
        return m_skinFocus;
    default:
        return nullptr;
    }
}

PicturePtr ButtonEx::pictureFor(int state) const
{
    // Any other state gives null, and DrawPicture then keeps the main picture.
    switch (state) {
    case Down:
        return m_pictureDown;
    case Up:
        return m_picture;
    case Over:
        return m_pictureOver;
    case Disabled:
        return m_pictureDisabled;
    case Focus:
        return m_pictureFocus;
    default:
        return nullptr;
    }
}

void ButtonEx::RedrawButton(int state)
{
    // The pressed look is never painted while the pointer is known to be outside.
    if (m_lastHoverEvent == kMouseExit && state == Down)
        return;
    // The mask picture is set again only if DrawSkin paints a skin, so a frame-drawn face loses
    // its shape in applyShape.
    m_maskPicture.reset();
    m_face.Cls();
    const bool userMode = m_userMode;
    // Style 1 takes its face from m_value: 0 shows Down whatever was asked for; otherwise the face
    // is Up unless it is Over.
    if (m_style == 1) {
        if (m_value == 0)
            state = Down;
        else if (state != Over)
            state = Up;
    }
    const bool focus = m_hasFocus && userMode;
    // Skinned only for appearance 2 with an Up skin present; the other skins fall back to it. The
    // focus look is painted only in user mode.
    if (m_appearance == 2 && m_skinUp)
        DrawSkin(state, focus);
    else
        DrawFrame(state, focus);
    DrawPicture(state);
    // The face before and after the caption, along with the caption's drawing parameters, is kept
    // so that shownFace can redraw the caption at screen resolution; ratio 0 drops its cached
    // image.
    m_sharp.underCaption = m_face.image();
    m_sharp.skinned = m_face.seeThrough() && m_maskPicture && m_maskPicture->hasImage();
    m_sharp.seeThrough = resolve(m_transparentColor);
    DrawCaption(state);
    m_sharp.captioned = m_face.image();
    m_sharp.ratio = 0;
    applyShape();
    update();
}

void ButtonEx::DrawFrame(int state, bool focus)
{
    m_face.setSeeThrough(false);
    unsigned edgeUp = EDGE_RAISED, edgeDown = EDGE_SUNKEN;
    // Border style 2 pairs a bump edge with an etched one, 3 and 4 pair single raised and sunken
    // lines, and the others use the raised and sunken pair.
    if (m_borderStyle == 2) {
        edgeUp = EDGE_BUMP;
        edgeDown = EDGE_ETCHED;
    } else if (m_borderStyle == 3 || m_borderStyle == 4) {
        edgeUp = BDR_RAISEDINNER;
        edgeDown = BDR_SUNKENOUTER;
    }
    DeviceContext& dc = m_face.dc();
    Rect r{0, 0, m_face.width(), m_face.height()};
    // BF_ADJUST shrinks r by the frame, so the edge drawn after it sits inside the default frame.
    const auto defaultFrame = [&] { DrawEdge(dc, r, BDR_OUTER, BF_RECT | BF_ADJUST | BF_MONO); };
    const auto defaultFrameIfAllowed = [&] {
        if (focus && m_allowDefault)
            defaultFrame();
    };

    switch (state) {
    case Up:
        if (m_appearance == 1 && m_borderStyle != 0) {
            defaultFrameIfAllowed();
            DrawEdge(dc, r, edgeUp, BF_RECT);
        } else if (m_appearance == 0 && m_borderStyle == 4) {
            defaultFrameIfAllowed();
            // A one-pixel grey outline; the previous foreground colour is put back afterwards.
            const ColorRef old = m_face.ForeColor();
            m_face.setForeColor(systemColor(COLOR_GRAYTEXT));
            const ColorRef grey = m_face.ForeColor();
            // The right and bottom lines go at R - 1 and B - 1, the face's last column and last
            // row.
            const int R = r.right, B = r.bottom;
            DrawLine(dc, 0, 0, R - 1, 0, grey);
            DrawLine(dc, 0, 0, 0, B, grey);
            DrawLine(dc, R - 1, 0, R - 1, B, grey);
            DrawLine(dc, 0, B - 1, R - 1, B - 1, grey);
            m_face.setForeColor(old);
        } else {
            // Every other Up combination is flat, and clearing focus leaves out the focus
            // rectangle too.
            focus = false;
        }
        break;
    case Over:
        defaultFrameIfAllowed();
        DrawEdge(dc, r, edgeUp, BF_RECT);
        break;
    case Down:
        if (m_borderStyle != 0) {
            // A focused default button shows its pressed look as a flat sunken line inside the
            // default frame.
            if (focus && m_allowDefault) {
                defaultFrame();
                DrawEdge(dc, r, BDR_SUNKENOUTER, BF_RECT | BF_FLAT);
            } else {
                DrawEdge(dc, r, edgeDown, BF_RECT);
            }
        }
        break;
    default:
        break;
    }

    if (m_allowFocus && focus) {
        const ColorRef old = m_face.ForeColor();
        m_face.setForeColor(0);
        // A dotted focus rectangle inset 4 pixels: a 75 by 23 face gets one from (4,4) to (71,19).
        DrawFocusRect(dc, Rect{4, 4, m_face.width() - 4, m_face.height() - 4});
        m_face.setForeColor(old);
    }
    m_drawnState = state;
}

void ButtonEx::setBackgroundPicture(const PicturePtr& p)
{
    if (p)
        m_face.drawPicture(*p);
}

void ButtonEx::DrawSkin(int state, bool focus)
{
    m_drawnState = state;
    // Disabled overrides the asked state and is recorded as the drawn state too; focus changes
    // only the Up face.
    if (!m_enabled) {
        state = Disabled;
        m_drawnState = Disabled;
    } else if (focus && state == Up) {
        state = Focus;
    }
    m_face.setSeeThrough(true);
    PicturePtr background = m_skinUp;
    // With no skin for the state, the Up skin is used.
    if (PicturePtr skin = skinFor(state))
        background = skin;
    setBackgroundPicture(background);
    if (!background || !background->hasImage())
        return;
    m_maskPicture = background;
    const double tppX = twips::perPixelX(this), tppY = twips::perPixelY(this);
    // The button takes the skin's size: 1584 HIMETRIC gives 1584 / 1.76 = 900 twips, which is 60
    // pixels at 15 twips per pixel.
    const double w = background->widthHimetric(tppX) / kSkinHimetricPerTwip;
    const double h = background->heightHimetric(tppY) / kSkinHimetricPerTwip;
    const QRectF old = twips::geometry(this);
    if (old.width() != w || old.height() != h) {
        twips::setGeometry(this, QRectF(old.x(), old.y(), w, h));
        // Unless the geometry change already brought the face to size through resizeEvent,
        // sizeChanged resizes the face, repaints it Up and raises Resize.
        if (size() != QSize(m_face.width(), m_face.height()))
            sizeChanged();
    }
}

void ButtonEx::putIntoImgPicture(const PicturePtr& p)
{
    // With the same picture object, the surface already holds it and is not redrawn.
    if (p == m_img.picture)
        return;
    m_img.picture = p;
    if (p && p->hasImage()) {
        // The surface is sized to the picture and cleared before the picture is drawn in; a
        // picture without an image leaves the old surface as it was.
        m_img.surface.resize(p->width(), p->height());
        m_img.surface.Cls();
        m_img.surface.drawPicture(*p);
    }
}

void ButtonEx::DrawPicture(int state)
{
    // The main picture goes first, then the state's own picture if there is one; disabled wins
    // over the asked state.
    putIntoImgPicture(m_picture);
    if (!m_enabled)
        state = Disabled;
    if (PicturePtr p = pictureFor(state))
        putIntoImgPicture(p);
    if (!m_img.picture || !m_img.picture->hasImage())
        return;
    const int w = m_img.picture->width(), h = m_img.picture->height();
    const int scaleHeight = m_face.height();
    int x, y;
    // Skinned buttons put the picture at the left edge and others 6 pixels in; vertically it is
    // centred but never above that margin. A face 30 high with a 16-pixel picture gives y = max(6,
    // 15 - 8) = 7.
    if (m_appearance == 2) {
        x = 0;
        y = std::max(0, scaleHeight / 2 - h / 2);
    } else {
        x = 6;
        y = std::max(6, scaleHeight / 2 - h / 2);
    }
    if (state == Down) {
        ++x;
        ++y;
    }
    x += m_pictureOffsetX;
    y += m_pictureOffsetY;
    m_img.left = x;
    m_img.top = y;
    // With highlighting on, Down and Over go through DrawSilhouette with the highlight colour;
    // other states go through BlitMasked with TransparentColor. Either way the picture is shifted
    // by one pixel when Down.
    if (m_highlightPicture && (state == Down || state == Over))
        buttonex::DrawSilhouette(m_img.surface, m_face, m_tempDestination, m_tempHighlight, m_highlightColor, x, y,
                                 {0, 0}, w, h, false);
    else
        buttonex::BlitMasked(m_face.dc(), m_img.surface, {x, y}, {0, 0}, w, h, m_transparentColor);
}

void ButtonEx::DrawCaption(int state)
{
    ColorRef colour = m_borderStyle == 4 ? systemColor(COLOR_GRAYTEXT) : m_foreColor;
    // The highlight colour marks Over, and Down while the pointer is not known to be outside;
    // otherwise border style 4 uses grey text.
    if (state == Over || (state == Down && m_lastHoverEvent != kMouseExit))
        colour = m_highlightColor;
    m_face.setForeColor(colour);

    // Measured without the access key's "&", which DST_PREFIXTEXT draws as an underline rather
    // than as a character.
    const QSize extent = TextExtent(m_face.dc(), withoutFirstAmpersand(m_caption));
    // When Down with a picture, this -1 cancels the later ++x, so only y moves.
    const int x0 = (state == Down && m_picture) ? -1 : 0;
    const int scaleWidth = m_face.width(), scaleHeight = m_face.height();
    int x;
    // With a picture, the caption is centred between the picture's right edge and the face's right
    // edge: a width of 100, a picture at 6 with width 16 (right edge 22) and text 40 wide give x =
    // 61 - 20 = 41.
    if (m_img.picture && m_img.picture->hasImage()) {
        const int pictureRight = x0 + m_img.left + m_img.picture->width();
        x = (scaleWidth + pictureRight) / 2 - extent.width() / 2;
    } else {
        x = x0 + scaleWidth / 2 - extent.width() / 2;
    }
    int y = scaleHeight / 2 - extent.height() / 2;
    if (state == Down) {
        ++x;
        ++y;
    }
    // Disabled and right-to-left captions add their DrawState flags; the final position, colour,
    // flags and font are then kept for shownFace.
    unsigned flags = DST_PREFIXTEXT;
    if (!m_enabled)
        flags |= DSS_DISABLED;
    if (m_rightToLeft)
        flags |= DSS_RIGHT;
    DrawState(m_face.dc(), m_caption, x + m_captionOffsetX, y + m_captionOffsetY, 0, 0, flags);
    m_sharp.caption = m_caption;
    m_sharp.x = x + m_captionOffsetX;
    m_sharp.y = y + m_captionOffsetY;
    m_sharp.colour = m_face.dc().textColor;
    m_sharp.flags = flags;
    m_sharp.font = m_face.font();
}

QImage ButtonEx::shownFace(qreal ratio) const
{
    const QImage& face = m_face.image();
    // At ratio 1, or without snapshots that match the face, the face is shown as painted.
    if (ratio == 1.0 || face.isNull() || m_sharp.captioned.isNull() || m_sharp.captioned.size() != face.size())
        return face;
    // Cached per ratio and per face contents; a QImage's cache key changes whenever its pixels do.
    if (m_sharp.ratio == ratio && m_sharp.faceKey == face.cacheKey())
        return m_sharp.image;
    const int w = face.width(), h = face.height();
    // Sized in device pixels: a 75 by 23 face at ratio 1.5 gives 113 by 35, which the device pixel
    // ratio draws back at logical size.
    QImage sharp(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)), QImage::Format_ARGB32_Premultiplied);
    sharp.setDevicePixelRatio(ratio);
    sharp.fill(Qt::transparent);
    QPainter p(&sharp);
    QImage under = m_sharp.underCaption.convertToFormat(QImage::Format_ARGB32);
    if (m_sharp.skinned) {
        // The skin's see-through colour is left out before it is enlarged, so that it does not
        // bleed into the button's edge; the shape cuts the rest.
        const QRgb cut = toQRgb(m_sharp.seeThrough) & 0x00FFFFFFu;
        for (int y = 0; y < under.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(under.scanLine(y));
            for (int x = 0; x < under.width(); ++x)
                if ((row[x] & 0x00FFFFFFu) == cut)
                    row[x] = 0;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    // The face under the caption is scaled up, then the caption is drawn again as text at full
    // resolution instead of being enlarged.
    p.drawImage(QRectF(0, 0, w, h), under);
    DrawStateOn(p, m_sharp.font, m_sharp.colour, m_sharp.caption, m_sharp.x, m_sharp.y, 0, m_sharp.flags);
    // Drawn on the face since the caption (the highlight frame): those pixels, enlarged.
    if (face.cacheKey() != m_sharp.captioned.cacheKey()) {
        const QImage now = face.convertToFormat(QImage::Format_ARGB32);
        const QImage then = m_sharp.captioned.convertToFormat(QImage::Format_ARGB32);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Every pixel that changed since the caption snapshot is copied over whatever lies beneath
        // it.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (now.pixel(x, y) != then.pixel(x, y))
                    p.fillRect(QRect(x, y, 1, 1), QColor::fromRgba(now.pixel(x, y)));
    }
    p.end();
    m_sharp.image = sharp;
    m_sharp.ratio = ratio;
    m_sharp.faceKey = face.cacheKey();
    return sharp;
}

void ButtonEx::DrawHighlight()
{
    const ColorRef old = m_face.ForeColor();
    m_face.setForeColor(0);
    // A dotted rectangle round the whole face, drawn straight onto it; Refresh only schedules a
    // paint.
    DrawFocusRect(m_face.dc(), Rect{0, 0, m_face.width(), m_face.height()});
    m_face.setForeColor(old);
    Refresh();
}

void ButtonEx::ClearHighlight() { RedrawButton(m_drawnState); }

void ButtonEx::Refresh() { update(); }

// The skin's pixels that differ from TransparentColor are the button; the rest lets the
// window behind show and the mouse through.
void ButtonEx::applyShape()
{
    // Only a see-through skinned face has a shape; otherwise a mask set earlier is cleared once.
    const bool shaped = m_face.seeThrough() && m_maskPicture && m_maskPicture->hasImage();
    if (!shaped) {
        if (m_shaped)
            clearMask();
        m_shaped = false;
        m_shapePicture.reset();
        return;
    }
    // With the same skin and colour as the mask already in place, the region is not rebuilt.
    if (m_shaped && m_shapePicture == m_maskPicture && m_shapeColour == m_transparentColor)
        return;
    const Bitmap& b = *m_maskPicture->bitmap();
    // Alpha is ignored: only the RGB part is compared with TransparentColor.
    const QRgb cut = toQRgb(resolve(m_transparentColor)) & 0x00FFFFFFu;
    QList<QRect> runs;
    for (int y = 0; y < b.height(); ++y) {
        const QRgb* row = b.row(y);
        // Each row becomes runs of pixels that differ from the transparent colour: with T for that
        // colour, a row T T x x x T x gives runs at x 2 width 3 and x 6 width 1.
        for (int x = 0; x < b.width();) {
            while (x < b.width() && (row[x] & 0x00FFFFFFu) == cut)
                ++x;
            const int start = x;
            while (x < b.width() && (row[x] & 0x00FFFFFFu) != cut)
                ++x;
            if (x > start)
                runs.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    // To a widget an empty mask means no shape at all, the whole rectangle: a skin all of the
    // transparent colour gets a one-pixel shape outside the button instead, so that nothing
    // of it shows and nothing of it takes a click.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
    m_shaped = true;
    m_shapePicture = m_maskPicture;
    m_shapeColour = m_transparentColor;
}

void ButtonEx::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A framed face is laid over the back colour; a see-through face is drawn with no fill.
    if (!m_face.seeThrough())
        p.fillRect(rect(), QColor::fromRgb(toQRgb(resolve(m_backColor))));
    // On a scaled screen the face is drawn at the screen's resolution, not enlarged pixel by
    // pixel.
    p.drawImage(0, 0, shownFace(devicePixelRatioF()));
}

void ButtonEx::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Only a real size change rebuilds the face, so a resize that already matches it, as after
    // DrawSkin, causes no second repaint.
    if (size() != QSize(m_face.width(), m_face.height()))
        sizeChanged();
}

void ButtonEx::sizeChanged()
{
    // The face is resized first because RedrawButton paints at the face's size; Resize is raised
    // after the new face is painted.
    m_face.resize(width(), height());
    RedrawButton(Up);
    RaiseByName(QStringLiteral("Resize"));
}

} // namespace qb

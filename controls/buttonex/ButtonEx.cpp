#include "controls/buttonex/ButtonEx.h"
#include "controls/buttonex/PictureCompositing.h"
#include "platform/forms/FormFile.h"
#include "platform/forms/FormTimer.h"
#include "platform/forms/PropertyBag.h"
#include "platform/forms/Twips.h"
#include "platform/gdi/BitBlt.h"
#include "platform/gdi/Draw.h"
#include "platform/gdi/Text.h"
#include <QCursor>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

namespace qb {

using namespace gdi;

namespace {

constexpr double kNewWidthTwips = 1200;
constexpr double kNewHeightTwips = 360;
// The hidden scratch surfaces of the silhouette, as designed.
constexpr double kScratchWidthTwips = 1215;
constexpr double kScratchHeightTwips = 495;
// A skin's HIMETRIC size divided by this gives twips; slightly under the exact 2540/1440,
// which keeps a skin's control a whole pixel count at 15 twips per pixel.
constexpr double kSkinHimetricPerTwip = 1.76;

const QString kMouseExit = QStringLiteral("MouseExit");
const QString kMouseEnter = QStringLiteral("MouseEnter");

QString withoutFirstAmpersand(const QString& caption)
{
    const qsizetype at = caption.indexOf(u'&');
    return at < 0 ? caption : caption.left(at) + caption.mid(at + 1);
}

} // namespace

ButtonEx::ButtonEx(QWidget* parent, Loading)
    : QWidget(parent),
      m_face(twips::toPixelsX(parent, kNewWidthTwips), twips::toPixelsY(parent, kNewHeightTwips)),
      m_tempHighlight(twips::toPixelsX(parent, kScratchWidthTwips), twips::toPixelsY(parent, kScratchHeightTwips)),
      m_tempDestination(twips::toPixelsX(parent, kScratchWidthTwips), twips::toPixelsY(parent, kScratchHeightTwips)),
      m_timer1(new FormTimer(this))
{
    m_font = ambientFont();
    m_face.setFont(m_font.toQFont());
    m_face.refreshHook = [this] { update(); };
    twips::setGeometry(this, QRectF(twips::left(this), twips::top(this), kNewWidthTwips, kNewHeightTwips));
    m_face.resize(width(), height());
    m_timer1->setInterval(1);
    m_timer1->setEnabled(false);
    connect(m_timer1, &FormTimer::Timer, this, &ButtonEx::timerTick);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

ButtonEx::ButtonEx(QWidget* parent) : ButtonEx(parent, Loading{}) { InitProperties(); }

ButtonEx::~ButtonEx() = default;

void ButtonEx::InitProperties()
{
    const auto empty = [] { return Picture::load(QString()); };
    setAllowDefault(true);
    setAllowFocus(true);
    setAppearance(1);
    setBackColor(0x8000000F);
    setBorderStyle(1);
    setCaption(QStringLiteral("ButtonEx1"));
    setCaptionOffsetX(0);
    setCaptionOffsetY(0);
    setEnabled(true);
    setFont(ambientFont());
    setForeColor(0x80000012);
    setHighlightColor(0x80000012);
    setHighlightPicture(false);
    setMouseIcon(empty());
    setMousePointer(0);
    setOLEDropMode(0);
    setPicture(empty());
    setPictureDisabled(empty());
    setPictureDown(empty());
    setPictureFocus(empty());
    setPictureOffsetX(0);
    setPictureOffsetY(0);
    setPictureOver(empty());
    setRightToLeft(false);
    setSkinDisabled(empty());
    setSkinDown(empty());
    setSkinFocus(empty());
    setSkinOver(empty());
    setSkinUp(empty());
    setStyle(0);
    setToolTipText(QString());
    setTransparentColor(0xFF0000);
    setValue(1);
    setWhatsThisHelpID(0);
}

FontSpec ButtonEx::ambientFont() const
{
    return parentWidget() ? FontSpec::fromQFont(parentWidget()->font()) : FontSpec{};
}

// ---- Stored form ----------------------------------------------------------------------

void ButtonEx::ReadProperties(const PropertyBag& bag)
{
    m_value = 1;
    setAllowDefault(bag.readBool(QStringLiteral("AllowDefault"), true));
    setAllowFocus(bag.readBool(QStringLiteral("AllowFocus"), true));
    setAppearance(int(bag.readLong(QStringLiteral("Appearance"), 1)));
    setBackColor(ColorRef(bag.readLong(QStringLiteral("BackColor"), 0x8000000F)));
    setBorderStyle(int(bag.readLong(QStringLiteral("BorderStyle"), 1)));
    setCaption(bag.readText(QStringLiteral("Caption"), QStringLiteral("ButtonEx1")));
    setCaptionOffsetX(int(bag.readLong(QStringLiteral("CaptionOffsetX"), 0)));
    setCaptionOffsetY(int(bag.readLong(QStringLiteral("CaptionOffsetY"), 0)));
    setEnabled(bag.readBool(QStringLiteral("Enabled"), true));
    setForeColor(ColorRef(bag.readLong(QStringLiteral("ForeColor"), 0x80000012)));
    setFont(bag.readFont(QStringLiteral("Font"), ambientFont()));
    setHighlightColor(ColorRef(bag.readLong(QStringLiteral("HighlightColor"), 0x80000012)));
    setHighlightPicture(bag.readBool(QStringLiteral("HighlightPicture"), false));
    setMouseIcon(bag.readPicture(QStringLiteral("MouseIcon")));
    setMousePointer(int(bag.readLong(QStringLiteral("MousePointer"), 0)));
    setOLEDropMode(int(bag.readLong(QStringLiteral("OLEDropMode"), 0)));
    setPicture(bag.readPicture(QStringLiteral("Picture")));
    setPictureDisabled(bag.readPicture(QStringLiteral("PictureDisabled")));
    setPictureDown(bag.readPicture(QStringLiteral("PictureDown")));
    setPictureFocus(bag.readPicture(QStringLiteral("PictureFocus")));
    setPictureOffsetX(int(bag.readLong(QStringLiteral("PictureOffsetX"), 0)));
    setPictureOffsetY(int(bag.readLong(QStringLiteral("PictureOffsetY"), 0)));
    setPictureOver(bag.readPicture(QStringLiteral("PictureOver")));
    setRightToLeft(bag.readBool(QStringLiteral("RightToLeft"), false));
    setSkinDisabled(bag.readPicture(QStringLiteral("SkinDisabled")));
    setSkinDown(bag.readPicture(QStringLiteral("SkinDown")));
    setSkinFocus(bag.readPicture(QStringLiteral("SkinFocus")));
    setSkinOver(bag.readPicture(QStringLiteral("SkinOver")));
    setSkinUp(bag.readPicture(QStringLiteral("SkinUp")));
    setStyle(int(bag.readLong(QStringLiteral("Style"), 0)));
    setToolTipText(bag.readText(QStringLiteral("ToolTipText"), QString()));
    setTransparentColor(ColorRef(bag.readLong(QStringLiteral("TransparentColor"), 0xFF0000)));
    setValue(int(bag.readLong(QStringLiteral("Value"), 1)));
    setWhatsThisHelpID(int(bag.readLong(QStringLiteral("WhatsThisHelpID"), 0)));
}

void ButtonEx::WriteProperties(PropertyBag& bag) const
{
    auto longEntry = [&](const char* name, std::int64_t v, std::int64_t def) {
        if (v != def)
            bag.WriteProperty(QString::fromLatin1(name), v);
    };
    auto boolEntry = [&](const char* name, bool v, bool def) { longEntry(name, v ? -1 : 0, def ? -1 : 0); };
    auto colourEntry = [&](const char* name, ColorRef v, ColorRef def) { longEntry(name, std::int64_t(v), def); };
    auto pictureEntry = [&](const char* name, const PicturePtr& p) {
        if (p)
            bag.WriteProperty(QString::fromLatin1(name), p);
    };
    boolEntry("AllowDefault", m_allowDefault, true);
    boolEntry("AllowFocus", m_allowFocus, true);
    longEntry("Appearance", m_appearance, 1);
    boolEntry("Enabled", m_enabled, true);
    colourEntry("BackColor", m_backColor, 0x8000000F);
    longEntry("BorderStyle", m_borderStyle, 1);
    if (m_caption != QLatin1String("ButtonEx1"))
        bag.WriteProperty(QStringLiteral("Caption"), m_caption);
    longEntry("CaptionOffsetX", m_captionOffsetX, 0);
    longEntry("CaptionOffsetY", m_captionOffsetY, 0);
    colourEntry("ForeColor", m_foreColor, 0x80000012);
    if (!(m_font == ambientFont()))
        bag.WriteProperty(QStringLiteral("Font"), m_font);
    colourEntry("HighlightColor", m_highlightColor, 0x80000012);
    boolEntry("HighlightPicture", m_highlightPicture, false);
    longEntry("OLEDropMode", m_oleDropMode, 0);
    pictureEntry("Picture", m_picture);
    pictureEntry("PictureDisabled", m_pictureDisabled);
    pictureEntry("PictureDown", m_pictureDown);
    pictureEntry("PictureFocus", m_pictureFocus);
    longEntry("PictureOffsetX", m_pictureOffsetX, 0);
    longEntry("PictureOffsetY", m_pictureOffsetY, 0);
    pictureEntry("PictureOver", m_pictureOver);
    boolEntry("RightToLeft", m_rightToLeft, false);
    colourEntry("TransparentColor", m_transparentColor, 0xFF0000);
    pictureEntry("MouseIcon", m_mouseIcon);
    longEntry("MousePointer", m_mousePointer, 0);
    pictureEntry("SkinDisabled", m_skinDisabled);
    pictureEntry("SkinDown", m_skinDown);
    pictureEntry("SkinFocus", m_skinFocus);
    pictureEntry("SkinOver", m_skinOver);
    pictureEntry("SkinUp", m_skinUp);
    longEntry("Style", m_style, 0);
    if (!m_toolTipText.isEmpty())
        bag.WriteProperty(QStringLiteral("ToolTipText"), m_toolTipText);
    colourEntry("TransparentColor", m_transparentColor, 0xFF0000);
    longEntry("Value", m_value, 1);
    longEntry("WhatsThisHelpID", m_whatsThisHelpId, 0);
}

ButtonEx* ButtonEx::load(QWidget* parent, const QString& formFile, const QString& instance, QString* error)
{
    const std::optional<FormFile> form = FormFile::load(formFile, error);
    if (!form)
        return nullptr;
    const PropertyBag* bag = form->instance(instance);
    if (!bag) {
        if (error)
            *error = QStringLiteral("%1 holds no control %2").arg(formFile, instance);
        return nullptr;
    }
    auto* b = new ButtonEx(parent, Loading{});
    b->setObjectName(instance);
    b->ReadProperties(*bag);
    // The container's own entries: the size in HIMETRIC.
    constexpr double kTwipsPerHimetric = 1440.0 / 2540.0;
    const double w = bag->readLong(QStringLiteral("_extentx"), pixelsToHimetric(b->width(), twips::perPixelX(b)));
    const double h = bag->readLong(QStringLiteral("_extenty"), pixelsToHimetric(b->height(), twips::perPixelY(b)));
    twips::setGeometry(b, QRectF(twips::left(b), twips::top(b), w * kTwipsPerHimetric, h * kTwipsPerHimetric));
    if (b->size() != QSize(b->m_face.width(), b->m_face.height()))
        b->sizeChanged();
    return b;
}

bool ButtonEx::save(const QString& formFile, const QString& instance, QString* error) const
{
    FormFile form;
    if (QFileInfo::exists(formFile)) {
        std::optional<FormFile> existing = FormFile::load(formFile, error);
        if (!existing)
            return false;
        form = *existing;
    }
    PropertyBag bag;
    // Whole pixels: the size a user sees is the size stored.
    bag.WriteProperty(QStringLiteral("_extentx"), std::int64_t(pixelsToHimetric(width(), twips::perPixelX(this))));
    bag.WriteProperty(QStringLiteral("_extenty"), std::int64_t(pixelsToHimetric(height(), twips::perPixelY(this))));
    WriteProperties(bag);
    form.setInstance(instance, bag);
    return form.save(formFile, error);
}

// ---- Properties ---------------------------------------------------------------------------

void ButtonEx::setAllowDefault(bool v)
{
    m_allowDefault = v;
    redraw();
    notify("AllowDefault");
}

void ButtonEx::setAllowFocus(bool v)
{
    m_allowFocus = v;
    redraw();
    notify("AllowFocus");
}

void ButtonEx::setAppearance(int v)
{
    m_appearance = v;
    redraw();
    notify("Appearance");
}

void ButtonEx::setBackColor(ColorRef v)
{
    m_backColor = v;
    m_face.setBackColor(v);
    m_img.surface.setBackColor(v);
    m_img.picture.reset(); // the hidden surface was cleared: draw its picture anew
    redraw();
    notify("BackColor");
}

void ButtonEx::setBorderStyle(int v)
{
    m_borderStyle = v;
    redraw();
    notify("BorderStyle");
}

void ButtonEx::setCaption(const QString& v)
{
    m_caption = v;
    updateAccessKey();
    redraw();
    notify("Caption");
}

void ButtonEx::setCaptionOffsetX(int v)
{
    m_captionOffsetX = v;
    redraw();
    notify("CaptionOffsetX");
}

void ButtonEx::setCaptionOffsetY(int v)
{
    m_captionOffsetY = v;
    redraw();
    notify("CaptionOffsetY");
}

void ButtonEx::setEnabled(bool v)
{
    m_enabled = v;
    QWidget::setEnabled(v);
    m_img.enabled = v;
    if (v)
        m_drawnState = Up;
    redraw();
    notify("Enabled");
}

void ButtonEx::setFont(const FontSpec& v)
{
    m_font = v;
    const QFont f = v.toQFont();
    m_face.setFont(f);
    m_img.surface.setFont(f);
    redraw();
    notify("Font");
}

void ButtonEx::setForeColor(ColorRef v)
{
    m_foreColor = v;
    m_face.setForeColor(v);
    m_img.surface.setForeColor(v);
    redraw();
    notify("ForeColor");
}

void ButtonEx::setHighlightColor(ColorRef v)
{
    m_highlightColor = v;
    redraw();
    notify("HighlightColor");
}

void ButtonEx::setHighlightPicture(bool v)
{
    m_highlightPicture = v;
    RedrawButton(Disabled);
    notify("HighlightPicture");
}

void ButtonEx::setMouseIcon(const PicturePtr& v)
{
    m_mouseIcon = v;
    m_img.mouseIcon = v;
    applyPointer();
    notify("MouseIcon");
}

void ButtonEx::setMousePointer(int v)
{
    m_mousePointer = v;
    m_img.mousePointer = std::int16_t(v);
    applyPointer();
    notify("MousePointer");
}

void ButtonEx::setOLEDropMode(int v)
{
    m_oleDropMode = v;
    notify("OLEDropMode");
}

void ButtonEx::setPicture(const PicturePtr& v)
{
    m_picture = v;
    putIntoImgPicture(v);
    redraw();
    notify("Picture");
}

void ButtonEx::setPictureDisabled(const PicturePtr& v)
{
    m_pictureDisabled = v;
    notify("PictureDisabled");
}

void ButtonEx::setPictureDown(const PicturePtr& v)
{
    m_pictureDown = v;
    notify("PictureDown");
}

void ButtonEx::setPictureFocus(const PicturePtr& v)
{
    m_pictureFocus = v;
    notify("PictureFocus");
}

void ButtonEx::setPictureOffsetX(int v)
{
    m_pictureOffsetX = v;
    redraw();
    notify("PictureOffsetX");
}

void ButtonEx::setPictureOffsetY(int v)
{
    m_pictureOffsetY = v;
    redraw();
    notify("PictureOffsetY");
}

void ButtonEx::setPictureOver(const PicturePtr& v)
{
    m_pictureOver = v;
    notify("PictureOver");
}

void ButtonEx::setRightToLeft(bool v)
{
    m_rightToLeft = v;
    m_img.rightToLeft = v;
    redraw();
    notify("RightToLeft");
}

void ButtonEx::setSkinDisabled(const PicturePtr& v)
{
    m_skinDisabled = v;
    redraw();
    notify("SkinDisabled");
}

void ButtonEx::setSkinDown(const PicturePtr& v)
{
    m_skinDown = v;
    redraw();
    notify("SkinDown");
}

void ButtonEx::setSkinFocus(const PicturePtr& v)
{
    m_skinFocus = v;
    redraw();
    notify("SkinFocus");
}

void ButtonEx::setSkinOver(const PicturePtr& v)
{
    m_skinOver = v;
    redraw();
    notify("SkinOver");
}

void ButtonEx::setSkinUp(const PicturePtr& v)
{
    m_skinUp = v;
    redraw();
    notify("SkinUp");
}

void ButtonEx::setStyle(int v)
{
    m_style = v;
    redraw();
    notify("Style");
}

void ButtonEx::setToolTipText(const QString& v)
{
    m_toolTipText = v;
    m_img.toolTip = v;
    notify("ToolTipText");
}

void ButtonEx::setTransparentColor(ColorRef v)
{
    m_transparentColor = v;
    redraw();
    notify("TransparentColor");
}

void ButtonEx::setValue(int v)
{
    m_value = v;
    RedrawButton(v);
    notify("Value");
}

void ButtonEx::setWhatsThisHelpID(int v)
{
    m_whatsThisHelpId = v;
    m_img.whatsThisHelpId = std::int16_t(v);
    notify("WhatsThisHelpID");
}

void ButtonEx::setAmbientDisplayAsDefault(bool on)
{
    m_displayAsDefault = on;
    if (!on)
        m_hasFocus = false;
    RedrawButton(m_drawnState);
}

// The character after the first single "&"; "&&" is a literal "&". A caption without one
// keeps the key it had.
void ButtonEx::updateAccessKey()
{
    qsizetype p = m_caption.indexOf(u'&');
    bool found = false;
    while (p >= 0) {
        const QString c = m_caption.mid(p + 1, 1);
        if (c != QLatin1String("&")) {
            m_accessKey = c;
            found = true;
            break;
        }
        p = m_caption.indexOf(u'&', p + 2);
    }
    if (!found)
        return;
    if (m_accessKeyId)
        releaseShortcut(m_accessKeyId);
    m_accessKeyId = m_accessKey.isEmpty() ? 0 : grabShortcut(QKeySequence::mnemonic(QLatin1Char('&') + m_accessKey));
}

void ButtonEx::applyPointer()
{
    static const Qt::CursorShape shapes[] = {
        Qt::ArrowCursor,     Qt::ArrowCursor,     Qt::CrossCursor,     Qt::IBeamCursor,  Qt::ArrowCursor,
        Qt::SizeAllCursor,   Qt::SizeBDiagCursor, Qt::SizeVerCursor,   Qt::SizeFDiagCursor, Qt::SizeHorCursor,
        Qt::UpArrowCursor,   Qt::WaitCursor,      Qt::ForbiddenCursor, Qt::BusyCursor,  Qt::WhatsThisCursor,
        Qt::SizeAllCursor,
    };
    if (m_mousePointer == 99 && m_mouseIcon && m_mouseIcon->hasImage())
        setCursor(QCursor(QPixmap::fromImage(m_mouseIcon->image())));
    else if (m_mousePointer > 0 && m_mousePointer < int(std::size(shapes)))
        setCursor(shapes[m_mousePointer]);
    else
        unsetCursor();
}

// ---- Painting ---------------------------------------------------------------------------

PicturePtr ButtonEx::skinFor(int state) const
{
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
    m_maskPicture.reset();
    m_face.Cls();
    const bool userMode = m_userMode;
    if (m_style == 1) {
        if (m_value == 0)
            state = Down;
        else if (state != Over)
            state = Up;
    }
    const bool focus = m_hasFocus && userMode;
    if (m_appearance == 2 && m_skinUp)
        DrawSkin(state, focus);
    else
        DrawFrame(state, focus);
    DrawPicture(state);
    DrawCaption(state);
    applyShape();
    update();
}

void ButtonEx::DrawFrame(int state, bool focus)
{
    m_face.setSeeThrough(false);
    unsigned edgeUp = EDGE_RAISED, edgeDown = EDGE_SUNKEN;
    if (m_borderStyle == 2) {
        edgeUp = EDGE_BUMP;
        edgeDown = EDGE_ETCHED;
    } else if (m_borderStyle == 3 || m_borderStyle == 4) {
        edgeUp = BDR_RAISEDINNER;
        edgeDown = BDR_SUNKENOUTER;
    }
    DeviceContext& dc = m_face.dc();
    Rect r{0, 0, m_face.width(), m_face.height()};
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
            const ColorRef old = m_face.ForeColor();
            m_face.setForeColor(systemColor(COLOR_GRAYTEXT));
            const ColorRef grey = m_face.ForeColor();
            const int R = r.right, B = r.bottom;
            DrawLine(dc, 0, 0, R - 1, 0, grey);
            DrawLine(dc, 0, 0, 0, B, grey);
            DrawLine(dc, R - 1, 0, R - 1, B, grey);
            DrawLine(dc, 0, B - 1, R - 1, B - 1, grey);
            m_face.setForeColor(old);
        } else {
            focus = false;
        }
        break;
    case Over:
        defaultFrameIfAllowed();
        DrawEdge(dc, r, edgeUp, BF_RECT);
        break;
    case Down:
        if (m_borderStyle != 0) {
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
    if (!m_enabled) {
        state = Disabled;
        m_drawnState = Disabled;
    } else if (focus && state == Up) {
        state = Focus;
    }
    m_face.setSeeThrough(true);
    PicturePtr background = m_skinUp;
    if (PicturePtr skin = skinFor(state))
        background = skin;
    setBackgroundPicture(background);
    if (!background || !background->hasImage())
        return;
    m_maskPicture = background;
    const double tppX = twips::perPixelX(this), tppY = twips::perPixelY(this);
    const double w = background->widthHimetric(tppX) / kSkinHimetricPerTwip;
    const double h = background->heightHimetric(tppY) / kSkinHimetricPerTwip;
    const QRectF old = twips::geometry(this);
    if (old.width() != w || old.height() != h) {
        twips::setGeometry(this, QRectF(old.x(), old.y(), w, h));
        if (size() != QSize(m_face.width(), m_face.height()))
            sizeChanged();
    }
}

void ButtonEx::putIntoImgPicture(const PicturePtr& p)
{
    if (p == m_img.picture)
        return;
    m_img.picture = p;
    if (p && p->hasImage()) {
        m_img.surface.resize(p->width(), p->height());
        m_img.surface.Cls();
        m_img.surface.drawPicture(*p);
    }
}

void ButtonEx::DrawPicture(int state)
{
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
    if (m_highlightPicture && (state == Down || state == Over))
        buttonex::DrawSilhouette(m_img.surface, m_face, m_tempDestination, m_tempHighlight, m_highlightColor, x, y,
                                 {0, 0}, w, h, false);
    else
        buttonex::BlitMasked(m_face.dc(), m_img.surface, {x, y}, {0, 0}, w, h, m_transparentColor);
}

void ButtonEx::DrawCaption(int state)
{
    ColorRef colour = m_borderStyle == 4 ? systemColor(COLOR_GRAYTEXT) : m_foreColor;
    if (state == Over || (state == Down && m_lastHoverEvent != kMouseExit))
        colour = m_highlightColor;
    m_face.setForeColor(colour);

    const QSize extent = TextExtent(m_face.dc(), withoutFirstAmpersand(m_caption));
    const int x0 = (state == Down && m_picture) ? -1 : 0;
    const int scaleWidth = m_face.width(), scaleHeight = m_face.height();
    int x;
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
    unsigned flags = DST_PREFIXTEXT;
    if (!m_enabled)
        flags |= DSS_DISABLED;
    if (m_rightToLeft)
        flags |= DSS_RIGHT;
    DrawState(m_face.dc(), m_caption, x + m_captionOffsetX, y + m_captionOffsetY, 0, 0, flags);
}

void ButtonEx::DrawHighlight()
{
    const ColorRef old = m_face.ForeColor();
    m_face.setForeColor(0);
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
    const bool shaped = m_face.seeThrough() && m_maskPicture && m_maskPicture->hasImage();
    if (!shaped) {
        if (m_shaped)
            clearMask();
        m_shaped = false;
        m_shapePicture.reset();
        return;
    }
    if (m_shaped && m_shapePicture == m_maskPicture && m_shapeColour == m_transparentColor)
        return;
    const Bitmap& b = *m_maskPicture->bitmap();
    const QRgb cut = toQRgb(resolve(m_transparentColor)) & 0x00FFFFFFu;
    QList<QRect> runs;
    for (int y = 0; y < b.height(); ++y) {
        const QRgb* row = b.row(y);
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
    setMask(region);
    m_shaped = true;
    m_shapePicture = m_maskPicture;
    m_shapeColour = m_transparentColor;
}

void ButtonEx::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_face.seeThrough())
        p.fillRect(rect(), QColor::fromRgb(toQRgb(resolve(m_backColor))));
    p.drawImage(0, 0, m_face.image());
}

void ButtonEx::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (size() != QSize(m_face.width(), m_face.height()))
        sizeChanged();
}

void ButtonEx::sizeChanged()
{
    m_face.resize(width(), height());
    RedrawButton(Up);
    RaiseByName(QStringLiteral("Resize"));
}

} // namespace qb

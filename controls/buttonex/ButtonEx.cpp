// ButtonEx: creation with its defaults, and the properties with their effects in order.
#include "controls/buttonex/ButtonEx.h"
#include "controls/buttonex/ButtonExAccessible.h"
#include "platform/forms/FormTimer.h"
#include "platform/forms/Twips.h"
#include <QAccessible>
#include <QCursor>
#include <QPixmap>

namespace qb {

using namespace gdi;

namespace {

constexpr double kNewWidthTwips = 1200;
constexpr double kNewHeightTwips = 360;
// The hidden scratch surfaces of the silhouette, as designed.
constexpr double kScratchWidthTwips = 1215;
constexpr double kScratchHeightTwips = 495;

} // namespace

// Builds the widget without setting properties. The surfaces are sized from twips relative to the
// parent. The widget gets the new-button size of 1200 × 360 twips at its current place, and the
// face is then resized to the widget's actual pixel size. The public constructor adds
// InitProperties on top of this.
ButtonEx::ButtonEx(QWidget* parent, Loading)
    : QWidget(parent),
      m_face(twips::toPixelsX(parent, kNewWidthTwips), twips::toPixelsY(parent, kNewHeightTwips)),
      m_tempHighlight(twips::toPixelsX(parent, kScratchWidthTwips), twips::toPixelsY(parent, kScratchHeightTwips)),
      m_tempDestination(twips::toPixelsX(parent, kScratchWidthTwips), twips::toPixelsY(parent, kScratchHeightTwips)),
      m_timer1(new FormTimer(this))
{
    m_font = ambientFont();
    m_face.setFont(m_font.toQFont());
    // Anything that changes the face schedules a repaint of the widget, which then only shows the
    // face.
    m_face.refreshHook = [this] { update(); };
    twips::setGeometry(this, QRectF(twips::left(this), twips::top(this), kNewWidthTwips, kNewHeightTwips));
    m_face.resize(width(), height());
    // The hover timer polls every 1 ms. It stays off here and is only switched on elsewhere.
    m_timer1->setInterval(1);
    m_timer1->setEnabled(false);
    connect(m_timer1, &FormTimer::Timer, this, &ButtonEx::timerTick);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // Painting is not treated as opaque, because the transparent parts of a skin must let the
    // parent show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    installButtonExAccessibility();
}

// Runs the constructor's shared setup, then sets every property to its default.
ButtonEx::ButtonEx(QWidget* parent) : ButtonEx(parent, Loading{}) { InitProperties(); }

ButtonEx::~ButtonEx() = default;

// Sets every property through its setter, in alphabetical order. Each setter repaints or updates
// what depends on it and emits PropertyChanged. Empty pictures are real Picture objects, not null
// pointers. Value 1 at the end repaints the Up state.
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

FontDescription ButtonEx::ambientFont() const
{
    // Without a parent widget, the font description falls back to its default.
    return parentWidget() ? FontDescription::fromQFont(parentWidget()->font()) : FontDescription{};
}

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
    // The hidden surface is recoloured here, so the stored picture is dropped to be drawn onto it
    // again.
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
    // The access key is updated before the repaint, so the redrawn caption and the shortcut use
    // the same key.
    updateAccessKey();
    // The name-change event is sent only while an accessibility client is active.
    if (QAccessible::isActive()) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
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
    // Enabling always returns the drawn state to Up. Disabling keeps the last drawn state and
    // repaints it.
    if (v)
        m_drawnState = Up;
    redraw();
    notify("Enabled");
}

void ButtonEx::setFont(const FontDescription& v)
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
    // The icon and pointer are also copied into the hidden picture's attributes, so the two stay
    // in step.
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
    // Stored without a repaint. This picture is used the next time its state is painted.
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
    // Value doubles as the state to paint: 0 is Down, 1 is Up, and so on, as in ButtonState.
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
    // Turning DisplayAsDefault off also clears the focus flag before the current state is
    // repainted.
    if (!on)
        m_hasFocus = false;
    RedrawButton(m_drawnState);
}

// The character after the first single "&"; "&&" is a literal "&". A caption without one
// keeps the key it had.
void ButtonEx::updateAccessKey()
{
    // Example: for "Save && &Exit", the first "&" is at 5 and is followed by "&", so the search
    // resumes at 7. It finds "&" at 8, and the key becomes "E". For a caption ending in "&", the
    // key is empty and any grabbed shortcut is released.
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
    // The previous shortcut is released before a new one is grabbed, so only one mnemonic is held
    // at a time.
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
    // Pointer 99 uses the mouse icon, but only when it has an image. Pointers 1 to 15 pick from
    // the table. Pointer 0, 99 without an image, and any other value unset the cursor, so the
    // widget uses its parent's cursor.
    if (m_mousePointer == 99 && m_mouseIcon && m_mouseIcon->hasImage())
        setCursor(QCursor(QPixmap::fromImage(m_mouseIcon->image())));
    else if (m_mousePointer > 0 && m_mousePointer < int(std::size(shapes)))
        setCursor(shapes[m_mousePointer]);
    else
        unsetCursor();
}

} // namespace qb

/*
 * Shows a plain-text caption with no margins over whatever lies behind it. Caption, AutoSize and
 * font changes each end in fit(), which resizes an AutoSize label in twips. In link mode the mouse
 * and key handlers raise Click and MouseMove instead of passing on to QLabel, and a focused link
 * gets a dotted frame. Construction registers the accessibility factory.
 */
#include "platform/forms/FormLabel.h"
#include "platform/forms/FormLabelAccessible.h"
#include "platform/forms/Twips.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qb {

FormLabel::FormLabel(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
    installFormLabelAccessibility();
}

void FormLabel::setCaption(const QString& caption)
{
    setText(caption);
    fit();
}

void FormLabel::setAutoSize(bool on)
{
    m_autoSize = on;
    fit();
}

// Hides rather than overrides QWidget::setFont, so only a call made through a FormLabel refits the
// label.
void FormLabel::setFont(const QFont& font)
{
    QLabel::setFont(font);
    fit();
}

void FormLabel::fit()
{
    if (!m_autoSize)
        return;
    // Keep the twips place; only the size follows the caption.
    const QRectF r = twips::geometry(this);
    const QSize s = sizeHint();
    // Pixels to twips: at 96 dpi there are 15 twips per pixel, so a size hint of 40×13 becomes
    // 600×195 twips, which setGeometry rounds back to 40×13 pixels.
    twips::setGeometry(this, QRectF(r.x(), r.y(), s.width() * twips::perPixelX(this),
                                    s.height() * twips::perPixelY(this)));
}

QColor FormLabel::ForeColor() const { return palette().color(QPalette::WindowText); }

void FormLabel::setForeColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

void FormLabel::setLink(bool on)
{
    m_link = on;
    setMouseTracking(on);
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void FormLabel::mousePressEvent(QMouseEvent* e)
{
    if (!m_link)
        return QLabel::mousePressEvent(e);
    // Only a left press arms a click; the release must then come over the label.
    m_pressed = e->button() == Qt::LeftButton;
    e->accept();
}

void FormLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_link)
        return QLabel::mouseReleaseEvent(e);
    e->accept();
    // Releasing outside the label cancels the click, and the flag is cleared either way, so a
    // later release on its own cannot click.
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (click)
        emit Click();
}

void FormLabel::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_link)
        return QLabel::mouseMoveEvent(e);
    e->accept();
    emit MouseMove();
}

void FormLabel::keyPressEvent(QKeyEvent* e)
{
    const int k = e->key();
    if (m_link && e->modifiers() == Qt::NoModifier && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
        e->accept();
        emit Click();
        return;
    }
    QLabel::keyPressEvent(e);
}

void FormLabel::paintEvent(QPaintEvent* e)
{
    QLabel::paintEvent(e);
    if (!m_link || !hasFocus())
        return;
    QPainter p(this);
    p.setPen(QPen(ForeColor(), 1, Qt::DotLine));
    // Shrunk by one so that the right and bottom edges of the frame fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QFont FormLabel::linkFont()
{
    QFont f;
    // Tried in order; the first installed family is used.
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(9.75);
    f.setBold(true);
    f.setUnderline(true);
    return f;
}

QFont FormLabel::smallFont()
{
    QFont f;
    // Narrow faces first: captions were fitted to the narrow bitmap face.
    f.setFamilies({QStringLiteral("Small Fonts"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                   QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(6.75);
    return f;
}

} // namespace qb

#include "platform/forms/FormLabel.h"
#include "platform/forms/Twips.h"

namespace qb {

FormLabel::FormLabel(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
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
    twips::setGeometry(this, QRectF(r.x(), r.y(), s.width() * twips::perPixelX(this),
                                    s.height() * twips::perPixelY(this)));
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

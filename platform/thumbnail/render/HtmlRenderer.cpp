#include "platform/thumbnail/render/HtmlRenderer.h"
#include <QFileInfo>
#include <QPainter>

namespace qb {

// Placeholder until the litehtml renderer lands: every file gets the plain fallback page.
RenderResult renderHtmlFile(const QString& hostPath, const RenderOptions& options)
{
    const QSize size = options.output.isEmpty() ? options.viewport : options.output;
    RenderResult r;
    r.image = QImage(size, QImage::Format_RGB32);
    r.image.fill(Qt::white);
    QPainter p(&r.image);
    p.drawText(r.image.rect().adjusted(4, 4, -4, -4), Qt::AlignTop | Qt::TextWordWrap, QFileInfo(hostPath).fileName());
    r.error = QStringLiteral("not rendered");
    return r;
}

} // namespace qb

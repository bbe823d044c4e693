// A render worker for the service and control tests: the request loop and fences of
// quillbrook-thumbnailer --serve around a scripted renderer whose pictures and
// dependencies come from the page's text:
//   color #rrggbb   the picture is filled with that colour (white otherwise)
//   dep /abs/path   the page "uses" that file
//   fail            the render reports failure
// With --gate DIR, every render first appends "<file name> <width>x<height>" to DIR/order
// (opened before the worker's fences are up, as it may write no file), then waits while
// DIR/closed exists, so that tests can hold renders in flight.
// With --refiner it stands in for quillbrook-renderd: its pictures are the inverse of the
// colour, and a page containing "refiner-crash" or "refiner-hang" crashes it or never
// returns.
#include "miniatures/worker/RenderServer.h"
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QString gate;
    bool refiner = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gate") == 0 && i + 1 < argc)
            gate = QString::fromLocal8Bit(argv[i + 1]);
        refiner = refiner || std::strcmp(argv[i], "--refiner") == 0;
    }

    const int order = gate.isEmpty() ? -1
                                     : ::open(QFile::encodeName(gate + QStringLiteral("/order")).constData(),
                                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const auto render = [gate, refiner, order](const QString& path, QSize output) {
        if (!gate.isEmpty()) {
            const QByteArray line = QFile::encodeName(QFileInfo(path).fileName()) + ' '
                                    + QByteArray::number(output.width()) + 'x' + QByteArray::number(output.height())
                                    + '\n';
            if (order >= 0)
                (void)!::write(order, line.constData(), size_t(line.size()));
            const QByteArray closed = QFile::encodeName(gate + QStringLiteral("/closed"));
            while (::access(closed.constData(), F_OK) == 0)
                ::usleep(2000);
        }
        qb::PageRender r;
        QFile f(path);
        QByteArray text;
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
        QColor colour(Qt::white);
        static const QRegularExpression colourLine(QStringLiteral("color (#[0-9a-fA-F]{6})"));
        static const QRegularExpression depLine(QStringLiteral("dep (\\S+)"));
        const QString s = QString::fromUtf8(text);
        if (const auto m = colourLine.match(s); m.hasMatch())
            colour = QColor(m.captured(1));
        for (auto it = depLine.globalMatch(s); it.hasNext();)
            r.dependencies << it.next().captured(1);
        r.ok = !text.isEmpty() && !s.contains(QLatin1String("fail"));
        if (!r.ok)
            r.error = text.isEmpty() ? QStringLiteral("empty or missing") : QStringLiteral("scripted failure");
        if (refiner && s.contains(QLatin1String("refiner-crash")))
            std::abort();
        while (refiner && s.contains(QLatin1String("refiner-hang")))
            ::pause();
        if (refiner)
            colour = QColor(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
        r.image = QImage(output, QImage::Format_RGB32);
        r.image.fill(colour);
        r.refined = refiner;
        return r;
    };
    return qb::runRenderWorker(argc, argv, render, {}, order);
}

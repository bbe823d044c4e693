// A render worker for the service and control tests: the request loop and fences of
// quillbrook-thumbnailer --serve around a scripted renderer whose pictures and
// dependencies come from the page's text:
//   color #rrggbb   the picture is filled with that colour (white otherwise)
//   dep /abs/path   the page "uses" that file
//   fail            the render reports failure
//   reply cut       the worker writes half a reply and quits
//   reply endless   the worker announces a reply longer than any can be, then hangs
//   reply list      the worker sends a reply whose list of dependencies claims four
//                   billion entries, then hangs
// With --gate DIR, every render first appends "<file name> <width>x<height>" to DIR/order
// (opened before the worker's fences are up, as it may write no file), then waits while
// DIR/closed exists, so that tests can hold renders in flight.
// With --refiner it stands in for quillbrook-renderd: its pictures are the inverse of the
// colour, and a page containing "refiner-crash" or "refiner-hang" crashes it or never
// returns.
#include "miniatures/service/RenderMessages.h"
#include "miniatures/worker/RenderServer.h"
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pipe replies go out on: the worker loop moved it off standard output, to the one
// descriptor above 2 that is a pipe open for writing.
int replyPipe()
{
    for (int fd = 3; fd < 256; ++fd) {
        struct stat st {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
            return fd;
    }
    return -1;
}

// Answers the way a broken worker would, in place of the loop's reply.
[[noreturn]] void replyBroken(const QString& how)
{
    const int out = replyPipe();
    qb::RenderReply reply;
    reply.id = 1;
    reply.image = QImage(160, 213, QImage::Format_RGB32);
    reply.image.fill(Qt::red);
    reply.dependencies = {QStringLiteral("/a.gif")};
    QByteArray frame = qb::rendermessages::encode(reply);
    if (how == u"cut") {
        qb::rendermessages::writeAll(out, frame.left(frame.size() / 2));
        ::_exit(0);
    }
    if (how == u"endless") {
        frame = QByteArray("\xf0\xff\xff\xff", 4) + QByteArray(4096, 'x');
    } else if (how == u"list") {
        // The count of dependencies follows the frame's length, the tag, the status, the id,
        // the two flags and the failure text (null: its length alone).
        const qsizetype count = 4 + 4 + 1 + 8 + 1 + 1 + 4;
        frame[count] = frame[count + 1] = frame[count + 2] = frame[count + 3] = char(0xff);
    }
    qb::rendermessages::writeAll(out, frame);
    for (;;)
        ::pause();
}

} // namespace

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
        static const QRegularExpression replyLine(QStringLiteral("reply (\\w+)"));
        if (const auto m = replyLine.match(s); m.hasMatch())
            replyBroken(m.captured(1));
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

// Writes the protocol fuzzer's seeds: well-formed streams of each kind of request and reply,
// with the two bytes the fuzzer reads first (the side, then the chunk size of replies).
//   protocol_seeds DIR
// The seeds under tests/fuzz/protocol/seeds/ were written by it; run it again when the
// messages change.
#include "miniatures/service/RenderMessages.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>

namespace {

using namespace qb;
namespace messages = qb::rendermessages;

// Writes one seed file: the side byte, then the chunk byte, then the stream. It returns false when
// the file cannot be opened or the write reports an error.
bool write(const QDir& dir, const char* name, char side, char chunk, const QByteArray& stream)
{
    QFile f(dir.filePath(QString::fromLatin1(name)));
    // Truncate makes a rerun over an existing seed folder replace each file rather than leave old
    // bytes after the new ones.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QByteArray(1, side) + chunk + stream) >= 0;
}

// Fills the picture with one colour but sets the top-left pixel apart, so the picture is not
// uniform.
QImage picture(int w, int h, QImage::Format format, QRgb colour)
{
    QImage image(w, h, format);
    image.fill(colour);
    image.setPixel(0, 0, qRgba(1, 2, 3, 4));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: protocol_seeds DIR\n");
        return 1;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the folder and any missing parents; if that fails, nothing is written
    // and the exit status is 1.
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;

    RenderRequest render;
    render.id = 1;
    render.path = QStringLiteral("/home/u/Stationery/Blue Hills.htm");
    render.size = QSize(160, 213);
    render.renderSize = QSize(192, 256);
    render.diskCacheRoot = QStringLiteral("/home/u/.cache/thumbnails");
    // Starts as a copy of render, then differs in id, a non-ASCII path, force and an empty disk
    // cache root.
    RenderRequest forced = render;
    forced.id = 2;
    forced.path = QStringLiteral("/home/u/Stationery/Fête d'été.htm");
    forced.force = true;
    forced.diskCacheRoot.clear();
    RenderRequest probe;
    probe.kind = RenderRequest::Kind::ProbeSocket;
    probe.id = 3;

    RenderReply ready;
    ready.status = RenderReply::Status::Probe;
    RenderReply drawn;
    drawn.id = 1;
    drawn.image = picture(4, 3, QImage::Format_RGB32, qRgb(0x33, 0x66, 0x99));
    drawn.dependencies = {QStringLiteral("/home/u/Stationery/hills.jpg"), QStringLiteral("/home/u/Stationery/s.css")};
    // The second stamp carries -1 for both time and size, so the seeds hold negative numbers as
    // well.
    drawn.stamps = {{drawn.dependencies[0], 1700000000123, 4096}, {drawn.dependencies[1], -1, -1}};
    // keep is premultiplied ARGB while image is RGB32, so one reply holds two pixel formats.
    drawn.keep = picture(5, 6, QImage::Format_ARGB32_Premultiplied, qRgba(0x10, 0x20, 0x30, 0x80));
    drawn.page = {render.path, 1700000000000, 2048};
    RenderReply failed;
    failed.status = RenderReply::Status::Failed;
    failed.id = 2;
    failed.failed = true;
    failed.failure = QStringLiteral("the file is too large");
    failed.image = picture(2, 2, QImage::Format_ARGB32, qRgb(255, 255, 255));
    // A copy of drawn without keep and page, with refined set.
    RenderReply fromDisk = drawn;
    fromDisk.status = RenderReply::Status::FromDisk;
    fromDisk.refined = true;
    fromDisk.keep = QImage();
    fromDisk.page = {};
    RenderReply answered;
    answered.status = RenderReply::Status::Probe;
    answered.id = 3;
    answered.probeErrno = 13;
    RenderReply outOfMemory;
    outOfMemory.status = RenderReply::Status::OutOfMemory;
    outOfMemory.id = 4;
    RenderReply broke;
    broke.status = RenderReply::Status::BrokeSandbox;
    broke.id = 5;

    // The fuzzer reads requests when the first byte is even and replies when it is odd. It reads
    // replies in chunks of the second byte plus one: 0 gives 1-byte chunks and 255 gives 256.
    const char worker = 0, app = 1;
    // The && chain stops at the first failed write, so later seeds are not written. The chunk byte
    // of request seeds is 0 because the request side does not read it.
    const bool ok = write(dir, "request-render", worker, 0, messages::encode(render))
                    && write(dir, "request-forced", worker, 0, messages::encode(forced))
                    && write(dir, "request-probe", worker, 0, messages::encode(probe))
                    && write(dir, "requests-three", worker, 0,
                             messages::encode(render) + messages::encode(probe) + messages::encode(forced))
                    && write(dir, "reply-ready-then-drawn", app, 16, messages::encode(ready) + messages::encode(drawn))
                    && write(dir, "reply-failed", app, char(255), messages::encode(failed))
                    && write(dir, "reply-from-disk", app, 7, messages::encode(fromDisk))
                    && write(dir, "reply-probe", app, 0, messages::encode(answered))
                    && write(dir, "reply-out-of-memory", app, 3, messages::encode(outOfMemory))
                    && write(dir, "reply-broke-sandbox", app, 40, messages::encode(broke));
    return ok ? 0 : 1;
}

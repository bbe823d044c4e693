/*
 * Turns render requests and replies into length-prefixed frames and back, and moves frames over
 * pipe descriptors. FrameWriter collects one QDataStream payload behind a four-byte slot that
 * take() fills with the payload length. decodeRequest() and decodeReply() read the fields in the
 * same order that encode() writes them. They reject anything short, oversized, out of range or
 * followed by extra bytes. frameLength() and takeFrame() cut whole frames from a buffer filled by
 * nonblocking reads, while readFrame() and writeAll() do blocking transfers and retry after EINTR.
 */
#include "miniatures/service/RenderMessages.h"
#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qb::rendermessages {

namespace {

constexpr quint32 kRequestTag = 0x51425251; // "QBRQ"
constexpr quint32 kReplyTag = 0x51425250;   // "QBRP"
constexpr qsizetype kMaxList = 4096;

// A frame is built in place: its length is patched in once the payload is written, so
// that the pixels are copied once, from the image into the frame.
class FrameWriter {
public:
    // The frame starts as four zero bytes and the stream appends after them, so the payload lands
    // right behind the length slot.
    FrameWriter() : m_frame(sizeof(quint32), '\0'), m_out(&m_frame, QIODevice::WriteOnly | QIODevice::Append) {}
    QDataStream& out() { return m_out; }
    QByteArray take()
    {
        m_out.device()->close();
        // The length leaves out its own four bytes: a 20-byte payload makes a 24-byte frame headed
        // by 20, copied in host order.
        const quint32 length = quint32(m_frame.size() - qsizetype(sizeof(quint32)));
        std::memcpy(m_frame.data(), &length, sizeof length);
        return std::move(m_frame);
    }

private:
    QByteArray m_frame;
    QDataStream m_out;
};

// All three formats hold 32 bits per pixel, which the four bytes per pixel in writeImage and
// readImage rely on.
bool formatAllowed(int f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

void writeImage(QDataStream& out, const QImage& source)
{
    QImage image = source;
    if (!image.isNull() && !formatAllowed(image.format()))
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A null image is sent as this header alone, with zero width and height, and readImage takes
    // it back as a null image.
    out << qint32(image.width()) << qint32(image.height()) << qint32(image.format());
    if (image.isNull())
        return;
    const int rowBytes = image.width() * 4;
    // The byte count of the pixels: a 200 by 150 picture gives 800-byte rows and 120000 bytes.
    out << quint32(rowBytes) * quint32(image.height());
    for (int y = 0; y < image.height(); ++y)
        out.writeRawData(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes);
}

bool readImage(QDataStream& in, QImage& image)
{
    qint32 w = 0, h = 0, f = 0;
    in >> w >> h >> f;
    if (in.status() != QDataStream::Ok)
        return false;
    if (w == 0 && h == 0) {
        image = QImage();
        return true;
    }
    // Sides and format are checked before any image is allocated, so the allocation is at most
    // kMaxSide pixels each way.
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || !formatAllowed(f))
        return false;
    quint32 length = 0;
    in >> length;
    const qsizetype rowBytes = qsizetype(w) * 4;
    // The claimed byte count must equal width times four times height, so the single read below
    // fills the image exactly.
    if (in.status() != QDataStream::Ok || qsizetype(length) != rowBytes * h)
        return false;
    image = QImage(w, h, QImage::Format(f));
    if (image.isNull())
        return false;
    // Rows of 32-bit pixels carry no padding, so the pixels arrive in one read.
    return image.bytesPerLine() == rowBytes && in.readRawData(reinterpret_cast<char*>(image.bits()), int(length)) == int(length);
}

// A list's count comes first and is checked before anything is kept for it: QDataStream's
// own reading reserves room for as many strings as the count claims, so four bytes of a
// damaged reply could ask for a hundred gigabytes.
bool readStrings(QDataStream& in, QStringList& list)
{
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > kMaxList)
        return false;
    list.clear();
    // The loop stops at the first stream error, and the result reports it.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString s;
        in >> s;
        list << s;
    }
    return in.status() == QDataStream::Ok;
}

bool readExactly(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of zero bytes means the other end closed before all the bytes came, and it fails
        // like any other error.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool sizeAllowed(QSize s) { return s.width() >= 1 && s.height() >= 1 && s.width() <= kMaxSide && s.height() <= kMaxSide; }

} // namespace

QByteArray encode(const RenderRequest& r)
{
    FrameWriter frame;
    QDataStream& out = frame.out();
    // The fields go out in the order decodeRequest reads them.
    out << kRequestTag << quint8(r.kind) << r.id << r.path << r.size << r.renderSize << r.diskCacheRoot << r.force;
    return frame.take();
}

QByteArray encode(const RenderReply& r)
{
    FrameWriter frame;
    QDataStream& out = frame.out();
    // A page may name more files than a reply carries (thousands of pictures, most of them
    // missing): the first are sent and watched, so that the reply stays one the app reads.
    out << kReplyTag << quint8(r.status) << r.id << r.failed << r.refined << r.failure;
    out << r.dependencies.mid(0, kMaxList);
    // The count written equals the number of stamps that follow. Both are capped at kMaxList, the
    // most decodeReply accepts.
    out << quint32(std::min(r.stamps.size(), kMaxList));
    for (const XdgThumbnailCache::Stamp& s : r.stamps.mid(0, kMaxList))
        out << s.path << s.mtimeMs << s.size;
    out << qint32(r.probeErrno);
    out << r.page.path << r.page.mtimeMs << r.page.size;
    // The kept picture goes before the shown one; decodeReply reads them in this order and expects
    // nothing after them.
    writeImage(out, r.keep);
    writeImage(out, r.image);
    return frame.take();
}

std::optional<RenderRequest> decodeRequest(const QByteArray& payload)
{
    QDataStream in(payload);
    quint32 tag = 0;
    quint8 kind = 0;
    RenderRequest r;
    in >> tag >> kind >> r.id >> r.path >> r.size >> r.renderSize >> r.diskCacheRoot >> r.force;
    // Any bytes left after the last field make the request invalid, as does a wrong tag.
    if (in.status() != QDataStream::Ok || !in.atEnd() || tag != kRequestTag)
        return std::nullopt;
    if (kind != quint8(RenderRequest::Kind::Render) && kind != quint8(RenderRequest::Kind::ProbeSocket))
        return std::nullopt;
    r.kind = RenderRequest::Kind(kind);
    // Only render requests need a path and allowed sizes; for a socket probe these are not
    // checked.
    if (r.kind == RenderRequest::Kind::Render && (r.path.isEmpty() || !sizeAllowed(r.size) || !sizeAllowed(r.renderSize)))
        return std::nullopt;
    return r;
}

std::optional<RenderReply> decodeReply(const QByteArray& payload)
{
    QDataStream in(payload);
    quint32 tag = 0;
    quint8 status = 0;
    RenderReply r;
    in >> tag >> status >> r.id >> r.failed >> r.refined >> r.failure;
    if (!readStrings(in, r.dependencies))
        return std::nullopt;
    quint32 stamps = 0;
    in >> stamps;
    // The status must lie between Drawn and BrokeSandbox, and the stamp count is bounded before
    // any stamp is read.
    if (in.status() != QDataStream::Ok || tag != kReplyTag || status < quint8(RenderReply::Status::Drawn)
        || status > quint8(RenderReply::Status::BrokeSandbox) || stamps > kMaxList)
        return std::nullopt;
    r.status = RenderReply::Status(status);
    for (quint32 i = 0; i < stamps; ++i) {
        XdgThumbnailCache::Stamp s;
        in >> s.path >> s.mtimeMs >> s.size;
        r.stamps << s;
    }
    qint32 probe = 0;
    in >> probe;
    r.probeErrno = probe;
    in >> r.page.path >> r.page.mtimeMs >> r.page.size;
    if (in.status() != QDataStream::Ok || !readImage(in, r.keep) || !readImage(in, r.image) || !in.atEnd())
        return std::nullopt;
    // Drawn, Failed and FromDisk replies carry the miniature itself, so a null image makes them
    // invalid; other statuses may have none.
    const bool picture = r.status == RenderReply::Status::Drawn || r.status == RenderReply::Status::Failed
                         || r.status == RenderReply::Status::FromDisk;
    if (picture && r.image.isNull())
        return std::nullopt;
    return r;
}

std::optional<qsizetype> frameLength(const QByteArray& buffer, bool& bad)
{
    bad = false;
    quint32 length = 0;
    if (buffer.size() < qsizetype(sizeof length))
        return std::nullopt;
    std::memcpy(&length, buffer.constData(), sizeof length);
    if (length > kMaxFrame) {
        bad = true;
        return std::nullopt;
    }
    // With a length of 6, a 10-byte buffer holds the whole frame and 10 is returned; an 8-byte
    // buffer gives nullopt.
    if (buffer.size() < qsizetype(sizeof length + length))
        return std::nullopt;
    return qsizetype(sizeof length + length);
}

std::optional<QByteArray> takeFrame(QByteArray& buffer, bool& bad)
{
    const auto length = frameLength(buffer, bad);
    if (!length)
        return std::nullopt;
    // The payload skips the four-byte header. The whole frame is then cut off the buffer, leaving
    // any later bytes for the next call.
    QByteArray payload = buffer.mid(sizeof(quint32), *length - qsizetype(sizeof(quint32)));
    buffer.remove(0, *length);
    return payload;
}

std::optional<QByteArray> readFrame(int fd, bool& bad)
{
    bad = false;
    quint32 length = 0;
    if (!readExactly(fd, reinterpret_cast<char*>(&length), sizeof length))
        return std::nullopt;
    if (length > kMaxFrame) {
        bad = true;
        return std::nullopt;
    }
    // Room is made as the bytes come, so that a length that promises more than follows
    // costs nothing.
    constexpr qsizetype kStep = qsizetype(1) << 20;
    QByteArray payload;
    while (payload.size() < qsizetype(length)) {
        const qsizetype at = payload.size();
        const qsizetype step = std::min(kStep, qsizetype(length) - at);
        payload.resize(at + step);
        if (!readExactly(fd, payload.data() + at, size_t(step)))
            return std::nullopt;
    }
    return payload;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    size_t size = size_t(bytes.size());
    // This loops over short writes. A write of zero bytes, or a failure other than EINTR, ends it
    // with false and leaves errno for the caller.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace qb::rendermessages

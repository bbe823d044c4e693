// libFuzzer target: what Quillbrook and its render workers say to each other, read by
// either side. The first byte picks the side, the rest is what arrives on the pipe:
//   even: a render worker's input, read the way its request loop reads it (blocking,
//         frame by frame, from a descriptor) and the way the refiner's loop reads it
//         (a buffer that grows as bytes come); both must see the same requests;
//   odd:  a worker's output as the app reads it, in chunks of the size the second byte
//         gives (a reply often arrives in pieces), up to the first frame it refuses.
// Whatever a side accepts must hold what the code after it relies on, and must come out
// the same when encoded and read again.
#include "miniatures/service/RenderMessages.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace qb;
namespace messages = qb::rendermessages;

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool sameRequest(const RenderRequest& a, const RenderRequest& b)
{
    return a.kind == b.kind && a.id == b.id && a.path == b.path && a.size == b.size && a.renderSize == b.renderSize
           && a.diskCacheRoot == b.diskCacheRoot && a.force == b.force;
}

bool sameStamp(const XdgThumbnailCache::Stamp& a, const XdgThumbnailCache::Stamp& b)
{
    return a.path == b.path && a.mtimeMs == b.mtimeMs && a.size == b.size;
}

bool sameReply(const RenderReply& a, const RenderReply& b)
{
    if (a.stamps.size() != b.stamps.size())
        return false;
    for (qsizetype i = 0; i < a.stamps.size(); ++i)
        if (!sameStamp(a.stamps[i], b.stamps[i]))
            return false;
    return a.status == b.status && a.id == b.id && a.failed == b.failed && a.refined == b.refined
           && a.failure == b.failure && a.dependencies == b.dependencies && a.probeErrno == b.probeErrno
           && a.image == b.image && a.keep == b.keep && sameStamp(a.page, b.page);
}

// The one frame `bytes` is, without its length.
QByteArray payloadOf(const QByteArray& bytes)
{
    QByteArray buffer = bytes;
    bool bad = false;
    const auto payload = messages::takeFrame(buffer, bad);
    check(payload && !bad && buffer.isEmpty());
    return *payload;
}

void checkRequest(const RenderRequest& r)
{
    if (r.kind == RenderRequest::Kind::Render) {
        check(!r.path.isEmpty());
        for (const QSize s : {r.size, r.renderSize})
            check(s.width() >= 1 && s.height() >= 1 && s.width() <= messages::kMaxSide && s.height() <= messages::kMaxSide);
    } else {
        check(r.kind == RenderRequest::Kind::ProbeSocket);
    }
    const auto again = messages::decodeRequest(payloadOf(messages::encode(r)));
    check(again && sameRequest(*again, r));
}

void checkReply(const RenderReply& r)
{
    for (const QImage* image : {&r.image, &r.keep})
        check(image->isNull()
              || (image->width() <= messages::kMaxSide && image->height() <= messages::kMaxSide
                  && image->bytesPerLine() == image->width() * 4));
    const bool picture = r.status == RenderReply::Status::Drawn || r.status == RenderReply::Status::Failed
                         || r.status == RenderReply::Status::FromDisk;
    check(!picture || !r.image.isNull());
    const auto again = messages::decodeReply(payloadOf(messages::encode(r)));
    check(again && sameReply(*again, r));
}

// The worker's side: the requests a blocking reader takes from a descriptor, until the end
// or the first that is not one.
QList<RenderRequest> requestsFromDescriptor(const QByteArray& stream)
{
    QList<RenderRequest> requests;
    const int fd = ::memfd_create("requests", MFD_CLOEXEC);
    if (fd < 0)
        return requests;
    if (::write(fd, stream.constData(), size_t(stream.size())) == stream.size() && ::lseek(fd, 0, SEEK_SET) == 0) {
        for (;;) {
            bool bad = false;
            const auto frame = messages::readFrame(fd, bad);
            const auto request = frame ? messages::decodeRequest(*frame) : std::nullopt;
            if (!request)
                break;
            requests << *request;
        }
    }
    ::close(fd);
    return requests;
}

// The same stream as a buffer that holds all of it.
QList<RenderRequest> requestsFromBuffer(const QByteArray& stream)
{
    QList<RenderRequest> requests;
    QByteArray buffer = stream;
    bool bad = false;
    while (const auto frame = messages::takeFrame(buffer, bad)) {
        const auto request = messages::decodeRequest(*frame);
        if (!request)
            break;
        requests << *request;
    }
    return requests;
}

void fuzzRequests(const QByteArray& stream)
{
    const QList<RenderRequest> read = requestsFromDescriptor(stream);
    const QList<RenderRequest> buffered = requestsFromBuffer(stream);
    check(read.size() == buffered.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        check(sameRequest(read[i], buffered[i]));
        checkRequest(read[i]);
    }
}

// The app's side, as RenderWorker takes replies off its pipe.
void fuzzReplies(const QByteArray& stream, qsizetype chunk)
{
    QByteArray buffer;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        buffer.append(stream.constData() + at, std::min(chunk, stream.size() - at));
        for (;;) {
            bool bad = false;
            const auto length = messages::frameLength(buffer, bad);
            if (bad)
                return;
            if (!length)
                break;
            const auto reply = messages::decodeReply(
                QByteArray::fromRawData(buffer.constData() + sizeof(quint32), *length - qsizetype(sizeof(quint32))));
            buffer.remove(0, *length);
            if (!reply)
                return;
            checkReply(*reply);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    if (data[0] % 2 == 0)
        fuzzRequests(stream);
    else
        fuzzReplies(stream, qsizetype(data[1]) + 1);
    return 0;
}

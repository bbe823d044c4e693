#pragma once
// What Quillbrook and its render workers (quillbrook-thumbnailer --serve) say to each other
// over the worker's standard input and output: one request at a time, one reply to each.
//
// Every message is a frame: a 32-bit length (host order: both ends are one machine) and
// that many bytes of QDataStream. Pictures travel as raw pixels, never as an encoded
// file, so the app decodes nothing it did not make itself; a reply is checked field by
// field before anything is built from it, because a worker is where untrusted pages are
// parsed and it may be broken or hostile by the time it answers.
#include "miniatures/service/XdgThumbnailCache.h"
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

struct RenderRequest {
    enum class Kind : quint8 {
        Render = 1,
        // Only honoured by a worker started for tests (see RenderServer): tries to open a
        // socket and answers with the errno it got.
        ProbeSocket = 2,
    };
    Kind kind = Kind::Render;
    quint64 id = 0;
    QString path;        // host path of the page
    QSize size;          // the miniature handed back
    QSize renderSize;    // drawn at this size, kept in the disk cache at it
    QString diskCacheRoot; // empty: no disk cache
    bool force = false;  // skip the disk cache (the page or a file it uses changed)
};

struct RenderReply {
    enum class Status : quint8 {
        Drawn = 1,    // image is the page
        Failed,       // image is the renderer's plain page for a file it cannot draw
        FromDisk,     // image came from the disk cache (failed tells which kind)
        OutOfMemory,  // the worker ran out of memory and is about to exit
        Probe,        // answer to a test request
        BrokeSandbox, // the page made a call the worker's filter forbids; the worker is exiting
    };
    Status status = Status::Drawn;
    quint64 id = 0;
    QImage image;
    bool failed = false;
    QString failure; // why the image is the plain page, when failed
    QStringList dependencies;
    QList<XdgThumbnailCache::Stamp> stamps; // of the dependencies, as drawn
    int probeErrno = 0;
    bool refined = false; // drawn by the browser engine (quillbrook-renderd), not the instant renderer
    // The picture at the request's render size for the app to keep in the disk cache (the
    // worker writes no file), with the page as it was when drawn; null: keep nothing.
    QImage keep;
    XdgThumbnailCache::Stamp page;
};

namespace rendermessages {

constexpr int kMaxSide = 4096;
// The largest picture (64 MB of pixels) with room for the rest of its reply.
constexpr quint32 kMaxFrame = 80u << 20;

QByteArray encode(const RenderRequest& request);
QByteArray encode(const RenderReply& reply);

// The payload of one frame (without its length); nullopt when it is not a well-formed
// message of that kind.
std::optional<RenderRequest> decodeRequest(const QByteArray& payload);
std::optional<RenderReply> decodeReply(const QByteArray& payload);

// The length (header included) of the whole frame at the front of `buffer`, or nullopt
// while it is incomplete. `bad` is set when the length is impossible (the stream is then
// useless).
std::optional<qsizetype> frameLength(const QByteArray& buffer, bool& bad);
// Takes one whole frame off the front of `buffer`: its payload, or nullopt while the frame
// is incomplete.
std::optional<QByteArray> takeFrame(QByteArray& buffer, bool& bad);
// Reads one whole frame from a blocking descriptor: its payload, or nullopt when the input
// ends (before or inside the frame) or, with `bad` set, when its length is impossible.
std::optional<QByteArray> readFrame(int fd, bool& bad);
// Writes all of `bytes` to a blocking descriptor, through interrupted and short writes;
// false when the other end is gone.
bool writeAll(int fd, const QByteArray& bytes);

} // namespace rendermessages

} // namespace qb

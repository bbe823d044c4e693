#pragma once
// Decoded pictures shared between renders: the tiles and borders of stationery are used
// by many files of a folder, so each is decoded once and kept while its file is unchanged
// (path, size and modification time). Decoding is bounded: the header's dimensions are
// checked before any pixel is decoded, and large pictures are decoded at a reduced size.
// Thread-safe.
#include "miniatures/instant/ReadLimits.h"
#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <list>
#include <unordered_map>

namespace qb::render {

struct DecodedImage {
    // Missing: no such file, or not in a format we can decode. Corrupt: a known format
    // whose data is damaged. TooLarge: dimensions or file size over the limits.
    enum class Status { Ok, Missing, Corrupt, TooLarge };
    Status status = Status::Missing;
    QImage image;      // may be smaller than naturalSize (decoded scaled down)
    QSize naturalSize; // the size the page lays out with
    bool ok() const { return status == Status::Ok; }
};

struct ImageLimits {
    int maxSide = 16384;                  // larger headers are refused
    qint64 maxPixels = 64LL * 1024 * 1024;
    qint64 maxFileBytes = limits::kPictureBytes;
    int decodeSide = 2048;                // pictures are decoded at most this long
};

class ImageStore {
public:
    explicit ImageStore(qint64 byteBudget = 48LL * 1024 * 1024);

    // The store every render shares.
    static ImageStore& shared();

    DecodedImage load(const QString& hostPath);
    static DecodedImage decode(const QByteArray& bytes, const ImageLimits& limits = {});

    void clear();
    qint64 bytesUsed() const;
    int entries() const;
    int hits() const;
    int misses() const;

private:
    struct Entry {
        QString path;
        qint64 mtime = 0;
        qint64 size = 0;
        DecodedImage image;
        qint64 cost = 0;
    };
    void insertLocked(Entry entry);

    mutable QMutex m_mutex;
    std::list<Entry> m_lru; // most recent first
    std::unordered_map<QString, std::list<Entry>::iterator> m_index;
    qint64 m_budget;
    qint64 m_used = 0;
    int m_hits = 0;
    int m_misses = 0;
    ImageLimits m_limits;
};

} // namespace qb::render

/*
 * Decodes pictures from bytes or from files within ImageLimits, and keeps each file's result
 * (failures included) in a byte-budgeted least-recently-used list keyed by absolute path. An entry
 * is reused only while the file's size and modification time match. load checks the index under
 * the mutex, drops the lock while it reads and decodes, then locks again to insert. insertLocked
 * replaces whatever another thread inserted for the same path meanwhile, then evicts from the back
 * until the budget holds.
 */
#include "miniatures/instant/ImageStore.h"

#include "miniatures/instant/RegularFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

namespace qb::render {
namespace {

// The checks run in order, each before any pixel is decoded: a readable format, a non-empty header
// size, the limits, and only then a read, scaled down when a side is over decodeSide.
DecodedImage decodeFrom(QIODevice* device, const ImageLimits& limits)
{
    DecodedImage out;
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        // Not a picture format we know (or not a picture): shown as a missing picture,
        // as a browser shows what it cannot decode.
        out.status = DecodedImage::Status::Missing;
        return out;
    }
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty()) {
        out.status = DecodedImage::Status::Corrupt;
        return out;
    }
    // The product is taken in 64 bits so it cannot overflow int: 16384 x 16384 passes the side
    // check but, at 268,435,456 pixels, is over the default 64 Mi.
    if (natural.width() > limits.maxSide || natural.height() > limits.maxSide
        || qint64(natural.width()) * natural.height() > limits.maxPixels) {
        out.status = DecodedImage::Status::TooLarge;
        out.naturalSize = natural;
        return out;
    }
    // A 4000 x 3000 picture with decodeSide 2048 is decoded at 2048 x 1536, while naturalSize
    // stays 4000 x 3000.
    if (natural.width() > limits.decodeSide || natural.height() > limits.decodeSide)
        reader.setScaledSize(natural.scaled(limits.decodeSide, limits.decodeSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        out.status = DecodedImage::Status::Corrupt;
        return out;
    }
    // One pixel format for everything that gets painted; premultiplied is what the raster
    // engine blends fastest.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    // Qt gives pictures named "...@2x" a device-pixel ratio of 2 and would paint them at
    // half their size; a page lays out every picture at its own pixel size.
    image.setDevicePixelRatio(1.0);
    out.status = DecodedImage::Status::Ok;
    out.image = std::move(image);
    out.naturalSize = natural;
    return out;
}

} // namespace

ImageStore::ImageStore(qint64 byteBudget)
    : m_budget(byteBudget)
{
}

ImageStore& ImageStore::shared()
{
    // A function-local static is built once, on first use, even when threads race to it.
    static ImageStore store;
    return store;
}

DecodedImage ImageStore::decode(const QByteArray& bytes, const ImageLimits& limits)
{
    // The byte size is refused before any decoding; naturalSize then stays invalid.
    if (bytes.size() > limits.maxFileBytes) {
        DecodedImage out;
        out.status = DecodedImage::Status::TooLarge;
        return out;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeFrom(&buffer, limits);
}

DecodedImage ImageStore::load(const QString& hostPath)
{
    const QFileInfo info(hostPath);
    if (!info.isFile()) {
        DecodedImage missing;
        missing.status = DecodedImage::Status::Missing;
        return missing;
    }
    // The absolute path is the key, so different spellings of one file share an entry.
    const QString key = info.absoluteFilePath();
    const qint64 mtime = info.lastModified().toMSecsSinceEpoch();
    const qint64 size = info.size();
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_index.find(key);
        if (it != m_index.end()) {
            const auto entry = it->second;
            if (entry->mtime == mtime && entry->size == size) {
                // splice moves the node to the front without invalidating the iterator held in
                // m_index.
                m_lru.splice(m_lru.begin(), m_lru, entry);
                ++m_hits;
                return entry->image;
            }
            // The file changed since it was cached: its stale entry leaves before the miss is
            // counted.
            m_used -= entry->cost;
            m_lru.erase(entry);
            m_index.erase(it);
        }
        ++m_misses;
    }

    // No lock is held here, so two threads may decode the same file at once; insertLocked keeps
    // one result.
    DecodedImage decoded;
    const RegularFile file = readRegularFile(hostPath, m_limits.maxFileBytes);
    if (file.status == RegularFile::Status::TooLarge)
        decoded.status = DecodedImage::Status::TooLarge;
    else if (file.ok())
        decoded = decode(file.bytes, m_limits);
    else
        decoded.status = DecodedImage::Status::Missing; // gone, or swapped for a FIFO or device

    Entry entry;
    entry.path = key;
    entry.mtime = mtime;
    entry.size = size;
    entry.image = decoded;
    // Failures are cached too: a null image has zero bytes, so the 256 keeps every entry's cost
    // above zero.
    entry.cost = decoded.image.sizeInBytes() + 256;
    QMutexLocker lock(&m_mutex);
    insertLocked(std::move(entry));
    return decoded;
}

void ImageStore::insertLocked(Entry entry)
{
    const auto existing = m_index.find(entry.path);
    if (existing != m_index.end()) { // another thread decoded it meanwhile
        m_used -= existing->second->cost;
        m_lru.erase(existing->second);
        m_index.erase(existing);
    }
    // An entry larger than the whole budget is not cached, although load still returns it.
    if (entry.cost > m_budget)
        return;
    m_used += entry.cost;
    m_lru.push_front(std::move(entry));
    m_index.emplace(m_lru.front().path, m_lru.begin());
    // The new entry sits at the front and fits the budget on its own, so eviction from the back
    // never removes it.
    while (m_used > m_budget && !m_lru.empty()) {
        m_used -= m_lru.back().cost;
        m_index.erase(m_lru.back().path);
        m_lru.pop_back();
    }
}

void ImageStore::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lru.clear();
    m_index.clear();
    m_used = 0;
    // The hit and miss counters restart along with the contents.
    m_hits = m_misses = 0;
}

qint64 ImageStore::bytesUsed() const
{
    QMutexLocker lock(&m_mutex);
    return m_used;
}

int ImageStore::entries() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_lru.size());
}

int ImageStore::hits() const
{
    QMutexLocker lock(&m_mutex);
    return m_hits;
}

int ImageStore::misses() const
{
    QMutexLocker lock(&m_mutex);
    return m_misses;
}

} // namespace qb::render

/*
 * Keeps the freedesktop thumbnail cache as PNG files, each named by the MD5 of a GLib-style file
 * URI and kept in a folder per flavour, or in a fail folder whose name carries the version. store
 * tags a picture with the standard keys and the stamp lines of the page and its dependencies, then
 * renames a temporary file over the entry. read accepts an entry only when its URI, software
 * string, Thumb::MTime in seconds and every recorded stamp still match the files now on disk.
 * lookup tries the good entry and then the failed one, and each has its own size rule.
 */
#include "miniatures/service/XdgThumbnailCache.h"
#include "platform/filesystem/PrivateFolder.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifndef QB_VERSION
// The version goes into the software string and the fail folder, so entries written by a build of
// another version are never read back.
#define QB_VERSION "0"
#endif

namespace qb {

namespace {

const QString kUriKey = QStringLiteral("Thumb::URI");
const QString kMTimeKey = QStringLiteral("Thumb::MTime");
const QString kSizeKey = QStringLiteral("Thumb::Size");
const QString kMimeKey = QStringLiteral("Thumb::Mimetype");
const QString kSoftwareKey = QStringLiteral("Software");
// Our own key: "<mtime ms> <size> <percent-encoded host path>" per line, the page first.
const QString kFilesKey = QStringLiteral("X-Quillbrook::Files");
// Why a page of the fail folder could not be drawn.
const QString kFailureKey = QStringLiteral("X-Quillbrook::Failure");
// Read back only on good entries; a failed entry is never refined.
const QString kRefinedKey = QStringLiteral("X-Quillbrook::Refined");

// Every entry gets this string and read demands it back, so entries of file managers or other
// versions are rewritten rather than trusted.
QString software() { return QStringLiteral("Quillbrook " QB_VERSION); }

constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;

// For example a mtime of 5000, a size of 512 and "/pages/a b.html" give "5000 512
// /pages/a%20b.html". The space is escaped, so a line always splits into three fields.
QString stampLine(const XdgThumbnailCache::Stamp& s)
{
    return QString::number(s.mtimeMs) + QLatin1Char(' ') + QString::number(s.size) + QLatin1Char(' ')
           + QString::fromLatin1(QUrl::toPercentEncoding(s.path, "/"));
}

// Anything but three fields, numbers that do not parse, or an empty path makes the whole line
// unusable.
std::optional<XdgThumbnailCache::Stamp> parseStampLine(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() != 3)
        return std::nullopt;
    bool okTime = false, okSize = false;
    XdgThumbnailCache::Stamp s;
    s.mtimeMs = parts[0].toLongLong(&okTime);
    s.size = parts[1].toLongLong(&okSize);
    s.path = QUrl::fromPercentEncoding(parts[2].toLatin1());
    if (!okTime || !okSize || s.path.isEmpty())
        return std::nullopt;
    return s;
}

// Paths are not compared: callers pair a recorded stamp with a fresh stamp of that same path.
bool sameStamp(const XdgThumbnailCache::Stamp& a, const XdgThumbnailCache::Stamp& b)
{
    return a.mtimeMs == b.mtimeMs && a.size == b.size;
}

// Thumb::MTime is whole seconds: 1999 ms gives 1, and a missing file (-1) stays -1.
qint64 mtimeSeconds(qint64 ms) { return ms >= 0 ? ms / 1000 : -1; }

} // namespace

XdgThumbnailCache::XdgThumbnailCache(QString root) : m_root(std::move(root))
{
    if (m_root.isEmpty())
        m_root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

// The flavour is the smallest whose side holds the longest side: 200x150 gives "large" (256), 1025
// or more gives none, and a size of 0 gives none.
std::optional<XdgThumbnailCache::Flavour> XdgThumbnailCache::flavourFor(QSize size)
{
    static const Flavour flavours[] = {
        {QStringLiteral("normal"), 128},
        {QStringLiteral("large"), 256},
        {QStringLiteral("x-large"), 512},
        {QStringLiteral("xx-large"), 1024},
    };
    const int longest = std::max(size.width(), size.height());
    if (longest <= 0)
        return std::nullopt;
    for (const Flavour& f : flavours)
        if (longest <= f.longestSide)
            return f;
    return std::nullopt;
}

// An 800x600 page in "large" becomes 256 x round(256*600/800) = 256x192. The floor of 1 keeps an
// extremely thin page at least one pixel wide.
QSize XdgThumbnailCache::pictureSize(const Flavour& flavour, QSize aspect)
{
    if (aspect.isEmpty())
        return {flavour.longestSide, flavour.longestSide};
    const int n = flavour.longestSide;
    if (aspect.width() >= aspect.height())
        return {n, std::max(1, int(std::nearbyint(double(n) * aspect.height() / aspect.width())))};
    return {std::max(1, int(std::nearbyint(double(n) * aspect.width() / aspect.height()))), n};
}

QByteArray XdgThumbnailCache::fileUri(const QString& hostPath)
{
    // GLib leaves letters, digits and !$&'()*+,-./:=@_~ as they are and escapes every
    // other byte of the file name's encoding with upper-case hex.
    static constexpr char safe[] = "!$&'()*+,-./:=@_~";
    const QByteArray bytes = QFile::encodeName(QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath()));
    QByteArray uri("file://");
    uri.reserve(uri.size() + bytes.size() * 3);
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                           || (u != 0 && std::strchr(safe, c) != nullptr);
        if (plain) {
            uri += c;
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[u >> 4];
            uri += hex[u & 15];
        }
    }
    return uri;
}

QString XdgThumbnailCache::entryName(const QString& hostPath)
{
    // Thirty-two hex digits plus ".png", the name file managers also use for the same URI.
    return QString::fromLatin1(QCryptographicHash::hash(fileUri(hostPath), QCryptographicHash::Md5).toHex())
           + QStringLiteral(".png");
}

QString XdgThumbnailCache::failFolder() { return QStringLiteral("fail/quillbrook-" QB_VERSION); }

QString XdgThumbnailCache::entryPath(const QString& hostPath, const Flavour& flavour, bool failed) const
{
    return m_root + QLatin1Char('/') + (failed ? failFolder() : flavour.folder) + QLatin1Char('/')
           + entryName(hostPath);
}

XdgThumbnailCache::Stamp XdgThumbnailCache::stamp(const QString& hostPath)
{
    Stamp s;
    s.path = hostPath;
    const QFileInfo fi(hostPath);
    // A missing file leaves mtimeMs and size at -1, which never matches a recorded stamp of an
    // existing file.
    if (fi.exists()) {
        s.mtimeMs = fi.lastModified().toMSecsSinceEpoch();
        s.size = fi.size();
    }
    return s;
}

std::optional<XdgThumbnailCache::Entry> XdgThumbnailCache::lookup(const QString& hostPath,
                                                                   const Flavour& flavour) const
{
    // A good entry larger than the flavour is skipped, and the failed entry is tried instead.
    if (auto e = read(entryPath(hostPath, flavour, false), hostPath, false)) {
        // Our good entries never exceed the flavour; a bigger one is not ours to scale.
        if (std::max(e->image.width(), e->image.height()) <= flavour.longestSide)
            return e;
    }
    auto e = read(entryPath(hostPath, flavour, true), hostPath, true);
    // The fail folder is shared by every flavour, so a failed entry counts only when its longest
    // side equals this flavour's.
    if (e && std::max(e->image.width(), e->image.height()) != flavour.longestSide)
        return std::nullopt; // a failure cached for another flavour
    return e;
}

std::optional<XdgThumbnailCache::Entry> XdgThumbnailCache::read(const QString& file, const QString& hostPath,
                                                                 bool failed) const
{
    if (!QFileInfo::exists(file))
        return std::nullopt;
    QImageReader reader(file, "png");
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    // The size comes from the header, so an oversized file is refused before it is decoded; 1024
    // is the largest flavour.
    if (size.isEmpty() || std::max(size.width(), size.height()) > 1024)
        return std::nullopt;
    // The keys are read from the decoded image: QImageReader::text() splits keys at the
    // first colon, and every freedesktop key has two.
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.text(kUriKey).toLatin1() != fileUri(hostPath) || image.text(kSoftwareKey) != software())
        return std::nullopt;
    const Stamp page = stamp(hostPath);
    // A page that no longer exists, or whose second-resolution time changed, makes the entry
    // stale.
    if (page.mtimeMs < 0 || image.text(kMTimeKey) != QString::number(mtimeSeconds(page.mtimeMs)))
        return std::nullopt;

    const QStringList lines = image.text(kFilesKey).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Entries without our file list, such as those of other programs, are refused here and so get
    // written again.
    if (lines.isEmpty())
        return std::nullopt;
    Entry entry;
    entry.failed = failed;
    if (failed)
        entry.failure = image.text(kFailureKey);
    entry.refined = !failed && image.text(kRefinedKey) == u"1";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto recorded = parseStampLine(lines[i]);
        if (!recorded || (i == 0 && recorded->path != hostPath))
            return std::nullopt;
        if (!sameStamp(*recorded, i == 0 ? page : stamp(recorded->path)))
            return std::nullopt;
        if (i > 0)
            entry.dependencies << recorded->path;
    }
    entry.image = image;
    return entry;
}

bool XdgThumbnailCache::ensureFolder(const QString& folder) const
{
    const QFileInfo fi(folder);
    if (fi.isDir())
        return true;
    makePrivatePath(fi.path());
    // mkdir with a mode: the folder never exists with wider permissions, even briefly.
    return QDir().mkdir(folder, kFolderMode) || QFileInfo(folder).isDir();
}

bool XdgThumbnailCache::store(const QString& hostPath, const Flavour& flavour, const QImage& image,
                              const Stamp& page, const QList<Stamp>& dependencies, const QString& failure, bool refined) const
{
    const bool failed = !failure.isEmpty();
    if (image.isNull() || page.mtimeMs < 0)
        return false;
    // An instant good picture does not replace a current refined entry. It reports success,
    // because the entry there is the one that should stay.
    if (!refined && !failed) {
        const auto current = read(entryPath(hostPath, flavour, false), hostPath, false);
        if (current && current->refined)
            return true;
    }
    const QString folder = m_root + QLatin1Char('/') + (failed ? failFolder() : flavour.folder);
    // The folders are made one level at a time (root, fail, then the entry's folder), so each gets
    // the private mode.
    if (!ensureFolder(m_root) || (failed && !ensureFolder(m_root + QStringLiteral("/fail"))) || !ensureFolder(folder))
        return false;

    QStringList files{stampLine(page)};
    for (const Stamp& d : dependencies)
        files << stampLine(d);

    QImage tagged = image;
    tagged.setText(kUriKey, QString::fromLatin1(fileUri(hostPath)));
    tagged.setText(kMTimeKey, QString::number(mtimeSeconds(page.mtimeMs)));
    tagged.setText(kSizeKey, QString::number(page.size));
    tagged.setText(kMimeKey, QStringLiteral("text/html"));
    tagged.setText(kSoftwareKey, software());
    tagged.setText(kFilesKey, files.join(QLatin1Char('\n')));
    if (failed)
        tagged.setText(kFailureKey, failure);
    else if (refined)
        tagged.setText(kRefinedKey, QStringLiteral("1"));

    // A temporary file (created 0600) renamed over the entry: readers see the old entry
    // or the new one, never half of one. No fsync: this is a cache, and a lost entry is
    // only drawn again.
    QTemporaryFile out(folder + QStringLiteral("/.quillbrook-XXXXXX.png"));
    // The temporary file lives in the entry's own folder, so the rename below stays within one
    // file system.
    if (!out.open())
        return false;
    out.setPermissions(kFileMode);
    QImageWriter writer(&out, "png");
    writer.setQuality(80); // zlib level 1: a third faster than the default, hardly bigger
    if (!writer.write(tagged) || !out.flush())
        return false;
    const QString entry = folder + QLatin1Char('/') + entryName(hostPath);
    // rename replaces any existing entry in one step; on failure the temporary file is still
    // removed automatically.
    if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(entry).constData()) != 0)
        return false;
    // Automatic removal is turned off only after the rename, because by then the file's name is
    // the entry.
    out.setAutoRemove(false);
    return true;
}

} // namespace qb

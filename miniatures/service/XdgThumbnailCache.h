#pragma once
// The freedesktop.org thumbnail cache ($XDG_CACHE_HOME/thumbnails): one PNG per file,
// named by the MD5 of the file's URI, carrying Thumb::URI and Thumb::MTime so that a
// stale picture is recognised. File managers share the folder, so whatever we put in
// normal/, large/, ... follows their rules; pictures of pages that failed to render go to
// our own fail/ subfolder, where nobody else looks.
//
// Beyond the standard keys every entry we write lists the files the page was drawn from
// (the page itself, its images and style sheets) with their modification times in
// milliseconds: an entry is only trusted when none of them changed, which catches a
// changed background tile and edits within the same second. Entries written by other
// programs lack that list and are simply written again.
//
// All members are safe to call from several threads or processes at once.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

class XdgThumbnailCache {
public:
    // root: the thumbnails folder; empty means $XDG_CACHE_HOME/thumbnails.
    explicit XdgThumbnailCache(QString root = {});

    const QString& root() const { return m_root; }

    // The smallest standard flavour ("normal" 128, "large" 256, "x-large" 512,
    // "xx-large" 1024) whose longest side holds `size`; empty when none does.
    struct Flavour {
        QString folder;
        int longestSide = 0;
    };
    static std::optional<Flavour> flavourFor(QSize size);
    // The picture size of `flavour` for a page of `aspect` (width x height).
    static QSize pictureSize(const Flavour& flavour, QSize aspect);

    // file:// URI of a host path, escaped like GLib's g_filename_to_uri does, so that our
    // entries and the file managers' entries share names.
    static QByteArray fileUri(const QString& hostPath);
    // <md5 of the URI>.png
    static QString entryName(const QString& hostPath);
    QString entryPath(const QString& hostPath, const Flavour& flavour, bool failed) const;
    static QString failFolder();

    struct Entry {
        QImage image;
        QStringList dependencies; // host paths, the page itself not included
        bool failed = false;      // the picture is the renderer's fallback page
        QString failure;          // why, when failed
        bool refined = false;     // drawn by the browser engine rather than the instant renderer
    };
    // A valid entry for `hostPath` (the good one first, else a cached failure); nullopt
    // when there is none or it is stale.
    std::optional<Entry> lookup(const QString& hostPath, const Flavour& flavour) const;

    // Writes atomically (temporary file and rename), folders 0700, file 0600. `files` are
    // the page and its dependencies as they were before rendering: the entry keeps their
    // modification times. A `failure` (why the page could not be drawn) makes it an entry
    // of the fail folder. False when the entry could not be written.
    // A `refined` picture (the browser engine's) is marked as such, and an instant one is
    // never written over a refined entry that is still current: the refined one is closer
    // to what a browser shows, and an instant worker may finish after the refiner did.
    struct Stamp {
        QString path;
        qint64 mtimeMs = -1; // -1: missing
        qint64 size = -1;
    };
    static Stamp stamp(const QString& hostPath);
    bool store(const QString& hostPath, const Flavour& flavour, const QImage& image, const Stamp& page,
               const QList<Stamp>& dependencies, const QString& failure = {}, bool refined = false) const;

private:
    std::optional<Entry> read(const QString& file, const QString& hostPath, bool failed) const;
    bool ensureFolder(const QString& folder) const;

    QString m_root;
};

} // namespace qb

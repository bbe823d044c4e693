#pragma once
// Watches HTML pages and the files they were drawn from, and reports which pages need
// drawing again. Changes are gathered for a short quiet time first: an editor's save is
// several events (write a temporary file, rename it over the page) and should give one
// new miniature.
//
// Editors replace files atomically, so a watch on the old file is worthless after a save:
// every changed file is watched afresh, and the folders of watched files are watched too,
// so that a file that was missing (deleted, or replaced a moment late) is picked up again
// when it appears.
//
// Watches are the user's to share with every program (the kernel's limit is per user, as
// low as 8,192 on a small machine), and what a page names is the page's choice. So they
// are bounded: a page whose own files and their folders come to more than `perPage` gets
// no watch on them (its own file stays watched, so that an edit that mends it is seen),
// and no page gets a watch that would take the watcher beyond `inAll`; a page refused for
// that is not watched at all until it is watched or drawn afresh.
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace qb {

class PageWatcher : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // A page's pictures, style sheets and frames with their folders; a stationery page
        // has a handful, a rich one a few dozen.
        int perPage = 64;
        // Enough for a few hundred pages in view, each with its file and a few pictures,
        // and a quarter of the smallest per-user limit the kernel sets.
        int inAll = 2048;
    };
    explicit PageWatcher(int quietMs = 150, QObject* parent = nullptr);
    PageWatcher(int quietMs, Limits limits, QObject* parent = nullptr);

    // Counted: a page stays watched until each watchPage has had its unwatchPage.
    void watchPage(const QString& page);
    void unwatchPage(const QString& page);
    // The files `page` was last drawn from (images, style sheets); replaces the old list.
    void setDependencies(const QString& page, const QStringList& files);

    bool isWatchingPage(const QString& page) const { return m_pageRefs.contains(page); }
    QStringList dependencies(const QString& page) const { return m_deps.value(page); }
    QStringList watchedFiles() const { return m_watcher.files(); }
    QStringList watchedFolders() const { return m_watcher.directories(); }
    // Whether the page's own file is watched (false when it came over the limit in all).
    bool isLive(const QString& page) const { return m_live.contains(page); }
    // Whether the page's files were left unwatched for coming over a limit.
    bool isOverLimit(const QString& page) const { return m_overLimit.contains(page); }
    // The files and folders wanted: at least as many as are watched.
    int wanted() const { return int(m_fileRefs.size() + m_filesByFolder.size()); }

signals:
    // After the quiet time: the watched pages whose file or whose dependencies changed.
    void pagesChanged(const QStringList& pages);

private:
    void wantFile(const QString& file);
    void dropFile(const QString& file);
    void onFileChanged(const QString& file);
    void onDirectoryChanged(const QString& dir);
    void flush();
    // What watching `files` (not yet wanted) and their folders would add.
    int cost(const QStringList& files) const;

    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    Limits m_limits;
    QHash<QString, int> m_pageRefs;
    QSet<QString> m_live;      // pages whose own file is wanted
    QSet<QString> m_overLimit; // pages whose files are not watched for the limits
    QHash<QString, QStringList> m_deps;
    QHash<QString, int> m_fileRefs;               // a page counts once for itself, once per page using it
    QHash<QString, QSet<QString>> m_filesByFolder; // wanted files, by folder
    QSet<QString> m_changed;
};

} // namespace qb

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
    explicit PageWatcher(int quietMs = 150, QObject* parent = nullptr);

    // Counted: a page stays watched until each watchPage has had its unwatchPage.
    void watchPage(const QString& page);
    void unwatchPage(const QString& page);
    // The files `page` was last drawn from (images, style sheets); replaces the old list.
    void setDependencies(const QString& page, const QStringList& files);

    bool isWatchingPage(const QString& page) const { return m_pageRefs.contains(page); }
    QStringList dependencies(const QString& page) const { return m_deps.value(page); }
    QStringList watchedFiles() const { return m_watcher.files(); }

signals:
    // After the quiet time: the watched pages whose file or whose dependencies changed.
    void pagesChanged(const QStringList& pages);

private:
    void wantFile(const QString& file);
    void dropFile(const QString& file);
    void onFileChanged(const QString& file);
    void onDirectoryChanged(const QString& dir);
    void flush();

    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    QHash<QString, int> m_pageRefs;
    QHash<QString, QStringList> m_deps;
    QHash<QString, int> m_fileRefs;               // a page counts once for itself, once per page using it
    QHash<QString, QSet<QString>> m_filesByFolder; // wanted files, by folder
    QSet<QString> m_changed;
};

} // namespace qb

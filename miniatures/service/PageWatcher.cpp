/*
 * Watches pages and the files they depend on with one QFileSystemWatcher, then reports the pages
 * whose files changed in one sorted batch once the quiet timer has run out. Pages are counted in
 * m_pageRefs, and wanted files in m_fileRefs, grouped by folder in m_filesByFolder. wantFile and
 * dropFile keep those counts and the watcher's paths in step. Folders are watched so that a
 * missing or atomically replaced file is seen when it appears. A page whose files would go over
 * the limits is recorded in m_overLimit and its dependencies are not watched.
 */
#include "miniatures/service/PageWatcher.h"
#include <QFileInfo>

namespace qb {

PageWatcher::PageWatcher(int quietMs, QObject* parent) : PageWatcher(quietMs, Limits{}, parent) {}

PageWatcher::PageWatcher(int quietMs, Limits limits, QObject* parent) : QObject(parent), m_limits(limits)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, &PageWatcher::flush);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &PageWatcher::onFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PageWatcher::onDirectoryChanged);
}

void PageWatcher::watchPage(const QString& page)
{
    // The count rises even for a page refused below, so each unwatchPage still balances its
    // watchPage.
    if (m_pageRefs[page]++ > 0)
        return;
    if (wanted() + cost({page}) > m_limits.inAll) {
        m_overLimit.insert(page);
        return;
    }
    m_live.insert(page);
    wantFile(page);
}

void PageWatcher::unwatchPage(const QString& page)
{
    auto it = m_pageRefs.find(page);
    // An unknown page, or one still watched by another caller, releases nothing.
    if (it == m_pageRefs.end() || --*it > 0)
        return;
    m_pageRefs.erase(it);
    m_overLimit.remove(page);
    // A page refused at watchPage was never wanted, so only a live one drops its file.
    if (m_live.remove(page))
        dropFile(page);
    for (const QString& d : m_deps.take(page))
        dropFile(d);
}

// The number of new paths the watcher would need, each counted once: {a/x, a/y}, with nothing in
// a/ wanted yet, costs 3 (two files and one folder).
int PageWatcher::cost(const QStringList& files) const
{
    QSet<QString> adds;
    for (const QString& f : files) {
        if (m_fileRefs.contains(f))
            continue;
        adds.insert(f);
        const QString folder = QFileInfo(f).path();
        if (!m_filesByFolder.contains(folder))
            adds.insert(folder);
    }
    return int(adds.size());
}

void PageWatcher::setDependencies(const QString& page, const QStringList& files)
{
    // Only pages that watchPage accepted take dependencies.
    if (!m_live.contains(page))
        return;
    QStringList fresh;
    // Empty names, duplicates and the page itself are dropped, and the order is kept.
    QSet<QString> seen{page};
    for (const QString& f : files)
        if (!f.isEmpty() && !seen.contains(f)) {
            seen.insert(f);
            fresh << f;
        }
    // Counted apart from what other pages share: the limit is the page's own doing.
    QSet<QString> named(fresh.cbegin(), fresh.cend());
    for (const QString& f : std::as_const(fresh))
        named.insert(QFileInfo(f).path());
    const QStringList old = m_deps.value(page);
    const QSet<QString> had(old.cbegin(), old.cend()), keep(fresh.cbegin(), fresh.cend());
    // What the page no longer uses goes first, so that only what it keeps or adds counts.
    QStringList kept;
    for (const QString& f : old) {
        if (keep.contains(f))
            kept << f;
        else
            dropFile(f);
    }
    QStringList added;
    for (const QString& f : std::as_const(fresh))
        if (!had.contains(f))
            added << f;
    // When over a limit, the page keeps only its own file watched and every dependency is
    // released.
    if (named.size() > m_limits.perPage || wanted() + cost(added) > m_limits.inAll) {
        for (const QString& f : std::as_const(kept))
            dropFile(f);
        m_deps.remove(page);
        m_overLimit.insert(page);
        return;
    }
    m_overLimit.remove(page);
    for (const QString& f : std::as_const(added))
        wantFile(f);
    if (fresh.isEmpty())
        m_deps.remove(page);
    else
        m_deps.insert(page, fresh);
}

void PageWatcher::wantFile(const QString& file)
{
    if (m_fileRefs[file]++ > 0)
        return;
    const QString folder = QFileInfo(file).path();
    QSet<QString>& inFolder = m_filesByFolder[folder];
    // A folder that does not exist is not watched; its entry still groups the file.
    if (inFolder.isEmpty() && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
    inFolder.insert(file);
    // A missing file is left to its folder's watch.
    if (QFileInfo::exists(file))
        m_watcher.addPath(file);
}

void PageWatcher::dropFile(const QString& file)
{
    auto it = m_fileRefs.find(file);
    if (it == m_fileRefs.end() || --*it > 0)
        return;
    m_fileRefs.erase(it);
    m_changed.remove(file);
    // After the last release, the file's folder watch goes with the folder's last wanted file.
    m_watcher.removePath(file); // silently false when it is not watched (missing)
    const QString folder = QFileInfo(file).path();
    auto f = m_filesByFolder.find(folder);
    if (f == m_filesByFolder.end())
        return;
    f->remove(file);
    if (f->isEmpty()) {
        m_filesByFolder.erase(f);
        m_watcher.removePath(folder);
    }
}

void PageWatcher::onFileChanged(const QString& file)
{
    // A late signal for a file no longer wanted is ignored.
    if (!m_fileRefs.contains(file))
        return;
    m_changed.insert(file);
    // Each change restarts the single-shot timer, so a burst of changes makes one flush.
    m_quiet.start();
}

void PageWatcher::onDirectoryChanged(const QString& dir)
{
    // Only wanted files that are not watched at the moment matter here: those that were
    // missing or were taken away by an atomic replace and are back now.
    const auto inFolder = m_filesByFolder.constFind(dir);
    if (inFolder == m_filesByFolder.constEnd())
        return;
    const QStringList watched = m_watcher.files();
    const QSet<QString> active(watched.begin(), watched.end());
    bool any = false;
    for (const QString& f : *inFolder) {
        if (!active.contains(f) && QFileInfo::exists(f)) {
            m_changed.insert(f);
            any = true;
        }
    }
    if (any)
        m_quiet.start();
}

void PageWatcher::flush()
{
    // The set is emptied first, so changes arriving later start a new batch.
    const QSet<QString> changed = std::exchange(m_changed, {});
    if (changed.isEmpty())
        return;
    const QStringList watched = m_watcher.files();
    const QSet<QString> active(watched.begin(), watched.end());
    for (const QString& f : changed) {
        // Watch again by name: after a replace the old watch follows a file that is gone.
        if (active.contains(f))
            m_watcher.removePath(f);
        if (QFileInfo::exists(f))
            m_watcher.addPath(f);
    }

    // A changed page file reports the page itself; other pages are reported through their
    // dependencies.
    QStringList pages;
    for (const QString& f : changed)
        if (m_pageRefs.contains(f))
            pages << f;
    for (auto it = m_deps.cbegin(); it != m_deps.cend(); ++it) {
        if (pages.contains(it.key()))
            continue;
        for (const QString& d : it.value()) {
            if (changed.contains(d)) {
                pages << it.key();
                break;
            }
        }
    }
    // Sorted so the report does not follow hash order.
    pages.sort();
    if (!pages.isEmpty())
        emit pagesChanged(pages);
}

} // namespace qb

#pragma once
// Which local files a page may read: those in its own folder or below, and those in the
// stationery folder it was found in or below, as a browser lets a file: page read only
// its own folder. Everything else (the user's keys and mail, another program's files, a
// picture named by an absolute path elsewhere) is a missing file to the page. Both
// miniature engines ask this before they read a file a page names.
//
// Links are resolved on both sides: a link inside the folder that points out of it is
// refused, and the folders may themselves be reached through links (a prefix's drive
// letters are). The page itself is always allowed.
//
// What a page names stays in its world: the files it depends on (those whose change draws
// it again, and whose times and sizes the thumbnail cache keeps) are only files it may read
// or could read once they exist. The app watches and stamps nothing else, whatever a
// renderer reports.
#include <QString>
#include <QStringList>

namespace qb::pagefiles {

// Whether the page at `pagePath` may read the file at `filePath` (both absolute host
// paths). `stationeryFolder`: the folder the page was found in, when it is not the page's
// own (empty: none besides the page's). False for a file that does not exist.
bool pageMayRead(const QString& pagePath, const QString& filePath, const QString& stationeryFolder = {});

// Whether the page may depend on the file at `filePath`: it may read it, or could once
// the file exists (its nearest existing folder resolved, the rest as written). False for
// a dangling link, which points wherever it likes, and, without looking at the disk, for
// a path outside the folders both as written and as resolved (a file reached into the
// folder through a link from elsewhere is therefore not named, though it may be read).
bool pageMayName(const QString& pagePath, const QString& filePath, const QString& stationeryFolder = {});
// Those of `files` that the page may name, in their order.
QStringList filesPageMayName(const QString& pagePath, const QStringList& files, const QString& stationeryFolder = {});

// The folders whose files the page at `pagePath` may read, links resolved: the page's own
// and, when given and different, `stationeryFolder`. A folder that does not exist is left
// out.
QStringList readableFolders(const QString& pagePath, const QString& stationeryFolder = {});

} // namespace qb::pagefiles

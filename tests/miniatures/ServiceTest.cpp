// ThumbnailService: the freedesktop disk cache (names, keys, modes, staleness), the
// memory cache, and drawing pages again when they or their files change; its workers run
// the scripted renderer.
#include "miniatures/service/PageWatcher.h"
#include "miniatures/service/ThumbnailService.h"
#include "miniatures/service/XdgThumbnailCache.h"
#include "tests/miniatures/ControlFixtures.h"
#include "tests/support/FakeWine.h"
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstring>
#include <unistd.h>

using qb::ThumbnailService;
using qb::XdgThumbnailCache;
using namespace qbtest;

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

quint64 inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// The inodes this process's inotify descriptors watch, as the kernel lists them: what the
// user's limit counts, whatever the watcher believes it holds.
QList<quint64> inotifyWatches()
{
    QList<quint64> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        if (n <= 0 || std::strcmp(target, "anon_inode:inotify") != 0)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            const qsizetype at = line.indexOf(" ino:");
            if (line.startsWith("inotify wd:") && at > 0)
                inodes << line.mid(at + 5, line.indexOf(' ', at + 5) - at - 5).toULongLong(nullptr, 16);
        }
    }
    return inodes;
}

} // namespace

TEST(XdgThumbnailCache, UriAndEntryNameFollowTheFreedesktopRules)
{
    struct Case {
        QString path;
        QByteArray uri;
    };
    // The URIs are GLib's g_filename_to_uri of the same paths.
    const Case cases[] = {
        {QStringLiteral("/home/jens/photos/me.png"), "file:///home/jens/photos/me.png"},
        {QStringLiteral("/tmp/a b;c#%\u00fc.htm"), "file:///tmp/a%20b%3Bc%23%25%C3%BC.htm"},
        {QStringLiteral("/x/(1)&[2].htm"), "file:///x/(1)&%5B2%5D.htm"},
        {QStringLiteral("/s/!$'*+,-.:=@_~\"<>?\\^`{|}.htm"),
         "file:///s/!$'*+,-.:=@_~%22%3C%3E%3F%5C%5E%60%7B%7C%7D.htm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XdgThumbnailCache::fileUri(c.path), c.uri) << c.path.toStdString();
    // The example of the thumbnail specification.
    EXPECT_EQ(XdgThumbnailCache::entryName(QStringLiteral("/home/jens/photos/me.png")),
              QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));
    EXPECT_EQ(XdgThumbnailCache().root(),
              QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails"));
}

TEST(XdgThumbnailCache, FlavourIsTheSmallestThatHoldsTheSize)
{
    struct Case {
        QSize size;
        QString folder; // empty: none
        QSize picture;
    };
    const Case cases[] = {
        {{160, 213}, QStringLiteral("large"), {192, 256}},
        {{96, 128}, QStringLiteral("normal"), {96, 128}},
        {{100, 129}, QStringLiteral("large"), {192, 256}},
        {{320, 426}, QStringLiteral("x-large"), {384, 512}},
        {{800, 1000}, QStringLiteral("xx-large"), {768, 1024}},
        {{800, 1100}, QString(), {800, 1100}},
    };
    for (const Case& c : cases) {
        const auto f = XdgThumbnailCache::flavourFor(c.size);
        EXPECT_EQ(f ? f->folder : QString(), c.folder);
        EXPECT_EQ(ThumbnailService::renderSize(c.size), c.picture);
    }
}

// What one service rendered, a second one (a later start) reads back without rendering.
TEST(ThumbnailService, FolderSeenBeforeOpensFromTheDiskCache)
{
    QTemporaryDir dir, cache;
    const QString root = cache.path() + QStringLiteral("/thumbnails");
    const QString tile = writePage(dir.path() + QStringLiteral("/img/tile.gif"), "GIF89a");
    age(tile, 60);
    const QString good = writePage(dir.path() + QStringLiteral("/good.htm"), "color #204080 dep " + tile.toUtf8());
    const QString other = writePage(dir.path() + QStringLiteral("/other page.html"), "color #804020");
    const QString broken = writePage(dir.path() + QStringLiteral("/broken.htm"), "fail color #ff0000");

    {
        ScriptedService svc(2, root);
        Client a(svc.get(), good), b(svc.get(), other), c(svc.get(), broken);
        ASSERT_TRUE(waitUntil([&] { return a.pictures && b.pictures && c.pictures; }));
        EXPECT_EQ(svc->stats().renders, 3);
    }

    const XdgThumbnailCache disk(root);
    const auto large = *XdgThumbnailCache::flavourFor({160, 213});
    const QString goodEntry = disk.entryPath(good, large, false);
    // The workers write the entries after answering, in their own time.
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo::exists(goodEntry) && QFileInfo::exists(disk.entryPath(other, large, false))
               && QFileInfo::exists(disk.entryPath(broken, large, true));
    }));
    EXPECT_TRUE(QFileInfo::exists(disk.entryPath(other, large, false)));
    // A failed page is kept out of the folders file managers read.
    EXPECT_FALSE(QFileInfo::exists(disk.entryPath(broken, large, false)));
    EXPECT_TRUE(QFileInfo::exists(disk.entryPath(broken, large, true)));

    const QImage stored(goodEntry, "png");
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::URI")).toLatin1(), XdgThumbnailCache::fileUri(good));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::MTime")),
              QString::number(QFileInfo(good).lastModified().toSecsSinceEpoch()));
    EXPECT_EQ(stored.size(), QSize(192, 256));
    EXPECT_EQ(modeOf(goodEntry), 0600);
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(root + QStringLiteral("/large")), 0700);
    EXPECT_EQ(modeOf(QFileInfo(disk.entryPath(broken, large, true)).path()), 0700);
    // Nothing but the entries: the temporary files were renamed into place.
    EXPECT_EQ(QDir(root + QStringLiteral("/large")).entryList(QDir::Files).size(), 2);

    ScriptedService again(2, root);
    Client a(again.get(), good), b(again.get(), other), c(again.get(), broken);
    ASSERT_TRUE(waitUntil([&] { return a.pictures && b.pictures && c.pictures; }));
    const auto s = again->stats();
    EXPECT_EQ(s.renders, 0);
    EXPECT_EQ(s.diskHits, 3);
    EXPECT_EQ(a.colour(), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(b.colour(), QColor(0x80, 0x40, 0x20));
    // A failed page keeps its reason on disk too.
    EXPECT_TRUE(ThumbnailService::failureOf(a.picture).isEmpty());
    EXPECT_EQ(ThumbnailService::failureOf(c.picture), QStringLiteral("scripted failure"));
    EXPECT_EQ(a.picture.size(), QSize(160, 213));
    // The dependencies came back from the entry: the tile is watched again.
    EXPECT_TRUE(again->watcher().watchedFiles().contains(tile));
}

TEST(ThumbnailService, StaleDiskEntriesAreDrawnAgain)
{
    struct Case {
        const char* name;
        std::function<void(const QString& page, const QString& tile, const QString& entry)> change;
    };
    const Case cases[] = {
        {"page modified", [](const QString& page, const QString&, const QString&) { age(page, 5); }},
        {"tile modified", [](const QString&, const QString& tile, const QString&) { age(tile, 30); }},
        {"tile deleted", [](const QString&, const QString& tile, const QString&) { QFile::remove(tile); }},
        {"entry written by another program",
         [](const QString& page, const QString&, const QString& entry) {
             QImage img(192, 256, QImage::Format_RGB32);
             img.fill(Qt::black);
             img.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(XdgThumbnailCache::fileUri(page)));
             img.setText(QStringLiteral("Thumb::MTime"),
                         QString::number(QFileInfo(page).lastModified().toSecsSinceEpoch()));
             img.save(entry, "png");
         }},
        {"entry corrupt",
         [](const QString&, const QString&, const QString& entry) {
             QFile f(entry);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write("\x89PNG\r\n\x1a\n garbage");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir, cache;
        const QString root = cache.path() + QStringLiteral("/thumbnails");
        const QString tile = writePage(dir.path() + QStringLiteral("/tile.gif"), "GIF89a");
        age(tile, 60);
        const QString page = writePage(dir.path() + QStringLiteral("/p.htm"), "color #102030 dep " + tile.toUtf8());
        age(page, 60);
        {
            ScriptedService svc(2, root);
            Client a(svc.get(), page);
            ASSERT_TRUE(waitUntil([&] { return a.pictures == 1 && svc->activeJobs() == 0; }));
        }
        const QString entry = XdgThumbnailCache(root).entryPath(page, *XdgThumbnailCache::flavourFor({160, 213}), false);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(entry); }));
        c.change(page, tile, entry);

        ScriptedService svc(2, root);
        Client a(svc.get(), page);
        ASSERT_TRUE(waitUntil([&] { return a.pictures == 1; }));
        EXPECT_EQ(svc->stats().renders, 1);
        EXPECT_EQ(svc->stats().diskHits, 0);
        EXPECT_EQ(a.colour(), QColor(0x10, 0x20, 0x30));
    }
}

TEST(ThumbnailService, MemoryCacheSharesRendersAndKeepsToItsCap)
{
    QTemporaryDir dir;
    const QSize size(160, 213);
    const qsizetype picture = qsizetype(size.width()) * size.height() * 4;
    ScriptedService svc(1, {}, 3 * picture);
    QStringList pages;
    for (int i = 0; i < 10; ++i)
        pages << writePage(dir.path() + QStringLiteral("/p%1.htm").arg(i), "color #010203");

    {
        Client first(svc.get(), pages[0]);
        Client same(svc.get(), pages[0]); // joins the render in flight
        ASSERT_TRUE(waitUntil([&] { return first.pictures && same.pictures; }));
        Client later(svc.get(), pages[0]); // served from memory at once
        EXPECT_EQ(later.pictures, 1);
        Client bigger(svc.get(), pages[0], {320, 426}); // another size is another picture
        ASSERT_TRUE(waitUntil([&] { return bigger.pictures == 1; }));
        EXPECT_EQ(bigger.picture.size(), QSize(320, 426));
        const auto s = svc->stats();
        EXPECT_EQ(s.renders, 2);
        EXPECT_EQ(s.memoryHits, 1);
    }

    std::vector<std::unique_ptr<Client>> clients;
    for (const QString& p : pages)
        clients.push_back(std::make_unique<Client>(svc.get(), p));
    ASSERT_TRUE(waitUntil([&] { return svc->activeJobs() == 0; }));
    EXPECT_LE(svc->memoryCacheBytes(), 3 * picture);
    EXPECT_GE(svc->memoryCacheBytes(), 2 * picture);
}

// Nobody watches a page whose controls are gone; a file it uses may change meanwhile.
TEST(ThumbnailService, MemoryEntryOfAPageWhoseFileChangedUnwatchedIsNotUsed)
{
    QTemporaryDir dir;
    const QString tile = writePage(dir.path() + QStringLiteral("/tile.gif"), "GIF89a");
    age(tile, 60);
    const QString page = writePage(dir.path() + QStringLiteral("/p.htm"), "color #303030 dep " + tile.toUtf8());
    ScriptedService svc(2, {}, qsizetype(64) << 20);
    {
        Client a(svc.get(), page);
        ASSERT_TRUE(waitUntil([&] { return a.pictures == 1; }));
    }
    {
        Client unchanged(svc.get(), page);
        EXPECT_EQ(unchanged.pictures, 1); // at once, from memory
    }
    age(tile, 30);
    Client b(svc.get(), page);
    EXPECT_EQ(b.pictures, 0);
    ASSERT_TRUE(waitUntil([&] { return b.pictures == 1; }));
    EXPECT_EQ(svc->stats().memoryHits, 1);
    EXPECT_EQ(svc->stats().renders, 2); // the disk entry is stale too
}

// Live: a page replaced the way editors save it (a new file renamed over it), twice, and a
// file it uses changed in place; each gives a new picture, once per burst of writes.
TEST(ThumbnailService, ChangedPageOrDependencyIsDrawnAgain)
{
    QTemporaryDir dir;
    const QString tile = writePage(dir.path() + QStringLiteral("/tile.gif"), "GIF89a");
    const QString page = writePage(dir.path() + QStringLiteral("/live.htm"), "color #111111 dep " + tile.toUtf8());
    ScriptedService svc;
    Client a(svc.get(), page), b(svc.get(), page);
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 1 && b.pictures == 1; }));
    ASSERT_TRUE(svc->watcher().watchedFiles().contains(tile));

    replaceFile(page, "color #222222 dep " + tile.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 2 && b.pictures == 2; }));
    EXPECT_EQ(a.colour(), QColor(0x22, 0x22, 0x22));

    // The watch follows the new file: a second save is seen too. Several quick writes
    // make one new picture.
    for (int i = 3; i <= 5; ++i)
        replaceFile(page, "color #" + QByteArray::number(i * 0x111111, 16) + " dep " + tile.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 3; }));
    EXPECT_EQ(a.colour(), QColor(0x55, 0x55, 0x55));

    QFile f(tile);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("more");
    f.close();
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 4 && b.pictures == 4; }));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(a.pictures, 4);
    // One render per change for both clients: the first, the save, the burst, the tile.
    EXPECT_EQ(svc->stats().renders, 4);
}

TEST(ThumbnailService, PageDeletedAndWrittenAgainIsPickedUp)
{
    QTemporaryDir dir;
    const QString page = writePage(dir.path() + QStringLiteral("/p.htm"), "color #0000aa");
    ScriptedService svc;
    Client a(svc.get(), page);
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 1; }));

    QFile::remove(page);
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 2; })); // the renderer's page for a missing file
    EXPECT_EQ(a.colour(), QColor(Qt::white));
    QThread::msleep(200);
    writePage(page, "color #00aa00");
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 3; }));
    EXPECT_EQ(a.colour(), QColor(0x00, 0xaa, 0x00));
}

// A render that was running when its page changed is thrown away, not shown over the
// newer one.
TEST(ThumbnailService, PictureOfAnOlderStateIsNeverShownLast)
{
    QTemporaryDir dir;
    const QString page = writePage(dir.path() + QStringLiteral("/p.htm"), "color #aaaaaa");
    ScriptedService svc(2);
    svc.renderer->close();
    Client a(svc.get(), page);
    ASSERT_TRUE(svc.renderer->waitEntered(1));
    replaceFile(page, "color #bbbbbb");
    ASSERT_TRUE(waitUntil([&] { return svc.renderer->order().size() == 2; })); // the new render started
    svc.renderer->open();
    ASSERT_TRUE(waitUntil([&] { return svc->activeJobs() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(a.pictures, 1);
    EXPECT_EQ(a.colour(), QColor(0xbb, 0xbb, 0xbb));
    EXPECT_EQ(svc->stats().discarded, 1);
}

TEST(PageWatcher, WatchesAreCountedAndDropped)
{
    QTemporaryDir dir;
    const QString a = writePage(dir.path() + QStringLiteral("/a.htm"), "x");
    const QString img = writePage(dir.path() + QStringLiteral("/i.png"), "x");
    qb::PageWatcher w;
    w.watchPage(a);
    w.watchPage(a);
    w.setDependencies(a, {img, img, a});
    EXPECT_EQ(w.dependencies(a), QStringList{img});
    QStringList files = w.watchedFiles();
    files.sort();
    EXPECT_EQ(files, (QStringList{a, img}));
    w.unwatchPage(a);
    EXPECT_EQ(w.watchedFiles().size(), 2);
    w.unwatchPage(a);
    EXPECT_TRUE(w.watchedFiles().isEmpty());
    w.unwatchPage(a); // one too many is harmless
}

// A renderer says which files a page used, and a page that took one over can make it say
// anything. Whatever the instant worker or the refiner reports, only files of the page's
// folder are stamped, watched and kept in the shared cache: not the key the page names by
// its path, by ../, through a link, nor a file of ~/.ssh that does not exist yet.
TEST(ThumbnailService, WhatAPageNamesOutsideItsFolderIsNeitherWatchedNorKept)
{
    QTemporaryDir home, cache;
    const ScopedEnv testHome("HOME", QFile::encodeName(home.path()));
    const QString ssh = home.path() + QStringLiteral("/.ssh");
    const QString key = writePage(ssh + QStringLiteral("/id_rsa"), "-----BEGIN OPENSSH PRIVATE KEY-----");
    const QString folder = home.path() + QStringLiteral("/stationery");
    const QString tile = writePage(folder + QStringLiteral("/tile.gif"), "GIF89a");
    ASSERT_TRUE(QFile::link(key, folder + QStringLiteral("/key.gif")));
    age(key, 60);
    age(tile, 60);
    const QStringList named{key, folder + QStringLiteral("/../.ssh/id_rsa"), folder + QStringLiteral("/key.gif"),
                            ssh + QStringLiteral("/id_ed25519"), QStringLiteral("relative/tile.gif"), tile};
    const QString page = writePage(folder + QStringLiteral("/page.htm"),
                                   "color #204080 dep " + QFile::encodeName(named.join(QStringLiteral(" dep "))));
    age(page, 60);
    const QString root = cache.path() + QStringLiteral("/thumbnails");
    {
        ScriptedService svc(1, root, qsizetype(64) << 20, {}, 60000, RefinerSetup{});
        Client client(svc.get(), page);
        ASSERT_TRUE(waitUntil([&] { return client.pictures >= 2; })); // instant, then refined
        ASSERT_TRUE(ThumbnailService::isRefined(client.picture));

        const qb::PageWatcher& w = svc->watcher();
        EXPECT_EQ(w.dependencies(page), QStringList{tile});
        for (const QString& watched : w.watchedFiles() + w.watchedFolders())
            EXPECT_TRUE(watched == page || watched == tile || watched == folder) << qPrintable(watched);
        const QList<quint64> inodes = inotifyWatches();
        EXPECT_TRUE(inodes.contains(inodeOf(tile)));
        EXPECT_FALSE(inodes.contains(inodeOf(ssh)));
        EXPECT_FALSE(inodes.contains(inodeOf(key)));
        EXPECT_FALSE(inodes.contains(inodeOf(home.path())));
    }
    // The refined entry is written after the answer, in the service's own time.
    const XdgThumbnailCache disk(root);
    const QString entry = disk.entryPath(page, *XdgThumbnailCache::flavourFor({160, 213}), false);
    ASSERT_TRUE(waitUntil([&] {
        const auto e = disk.lookup(page, *XdgThumbnailCache::flavourFor({160, 213}));
        return e && e->refined;
    }));
    const QString files = QImage(entry, "png").text(QStringLiteral("X-Quillbrook::Files"));
    EXPECT_TRUE(files.contains(tile)) << qPrintable(files);
    EXPECT_FALSE(files.contains(QStringLiteral(".ssh"))) << qPrintable(files);
    EXPECT_FALSE(files.contains(QStringLiteral("key.gif"))) << qPrintable(files);
}

// A page that names thousands of files (a <link> each) holds no more watches than the
// limit per page: it keeps the watch on its own file, so that the edit that mends it is
// seen and its files are watched again.
TEST(PageWatcher, APageNamingThousandsOfFilesHoldsAtMostItsLimit)
{
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 4000; ++i)
        files << writePage(dir.path() + QStringLiteral("/css/s%1.css").arg(i), "p{}");
    const auto pageNaming = [&](qsizetype n) {
        QByteArray text = "color #204080";
        for (qsizetype i = 0; i < n; ++i)
            text += " dep " + QFile::encodeName(files.at(i));
        return text;
    };
    const QString page = writePage(dir.path() + QStringLiteral("/links.htm"), pageNaming(files.size()));
    const qsizetype before = inotifyWatches().size();
    ScriptedService svc;
    Client client(svc.get(), page);
    ASSERT_TRUE(waitUntil([&] { return client.pictures >= 1; }));
    const qb::PageWatcher& w = svc->watcher();
    EXPECT_TRUE(w.isOverLimit(page));
    EXPECT_LE(inotifyWatches().size() - before, qb::PageWatcher::Limits{}.perPage);
    EXPECT_EQ(w.watchedFiles(), QStringList{page});

    replaceFile(page, pageNaming(10));
    ASSERT_TRUE(waitUntil([&] { return w.dependencies(page).size() == 10; }));
    EXPECT_FALSE(w.isOverLimit(page));
    EXPECT_EQ(inotifyWatches().size() - before, 1 + 10 + 2); // the page, its files, two folders
    const int had = client.pictures;
    replaceFile(files.at(3), "p{color:red}");
    EXPECT_TRUE(waitUntil([&] { return client.pictures > had; }));
}

// In all, the watcher never holds more than its limit: a page whose files would take it
// beyond gets none, one that comes when the limit is reached gets no watch at all, and
// what pages give back is there for the next.
TEST(PageWatcher, NoMoreWatchesInAllThanTheLimit)
{
    QTemporaryDir dir;
    const qsizetype before = inotifyWatches().size();
    qb::PageWatcher w(100, qb::PageWatcher::Limits{8, 12});
    QStringList pages;
    QList<QStringList> uses;
    for (int i = 0; i < 4; ++i) {
        const QString folder = dir.path() + QStringLiteral("/p%1").arg(i);
        pages << writePage(folder + QStringLiteral("/page.htm"), "x");
        uses << QStringList{writePage(folder + QStringLiteral("/pics/a.gif"), "x"),
                            writePage(folder + QStringLiteral("/pics/b.gif"), "x")};
    }
    // Each page: its file and folder (2), its pictures and their folder (3).
    for (int i = 0; i < 3; ++i) {
        w.watchPage(pages[i]);
        w.setDependencies(pages[i], uses[i]);
    }
    EXPECT_EQ(w.dependencies(pages[0]), uses[0]);
    EXPECT_EQ(w.dependencies(pages[1]), uses[1]);
    EXPECT_TRUE(w.isLive(pages[2]));
    EXPECT_TRUE(w.dependencies(pages[2]).isEmpty());
    EXPECT_TRUE(w.isOverLimit(pages[2]));
    w.watchPage(pages[3]);
    EXPECT_FALSE(w.isLive(pages[3]));
    EXPECT_LE(w.wanted(), 12);
    EXPECT_EQ(inotifyWatches().size() - before, 12);

    w.unwatchPage(pages[0]);
    w.setDependencies(pages[2], uses[2]); // drawn again
    EXPECT_EQ(w.dependencies(pages[2]), uses[2]);
    EXPECT_FALSE(w.isOverLimit(pages[2]));
    EXPECT_LE(inotifyWatches().size() - before, 12);
}

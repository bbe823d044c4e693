// ThumbnailService with a refiner: refined pictures follow the instant ones and are never
// replaced by them, a refiner that crashes or hangs costs its page the refinement only,
// and without a refiner nothing changes. The refiner here is the scripted renderer, whose
// pictures are the inverse colour of the instant ones.
#include "miniatures/service/ThumbnailService.h"
#include "miniatures/service/XdgThumbnailCache.h"
#include "tests/miniatures/ControlFixtures.h"
#include <gtest/gtest.h>
#include <csignal>

using qb::ThumbnailService;
using qb::XdgThumbnailCache;
using namespace qbtest;

namespace {

const QColor kInstant(0x20, 0x40, 0x80);
const QColor kRefined(0xdf, 0xbf, 0x7f);

void pump(int ms)
{
    waitUntil([] { return false; }, ms);
}

bool processGone(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "); // exited, not reaped yet
}

} // namespace

TEST(RefineService, RefinedPictureFollowsTheInstantOneAndIsNeverReplacedByOne)
{
    QTemporaryDir dir;
    const QString page = writePage(dir.path() + QStringLiteral("/a.htm"), "color #204080");
    age(page, 60);
    ScriptedService svc(1, {}, qsizetype(64) << 20, {}, 60000, RefinerSetup{60000, 60000, false});

    Client first(svc.get(), page);
    ASSERT_TRUE(waitUntil([&] { return first.pictures >= 2; }));
    EXPECT_EQ(first.colour(), kRefined);
    EXPECT_TRUE(ThumbnailService::isRefined(first.picture));
    EXPECT_EQ(svc->stats().refined, 1);
    EXPECT_EQ(svc->stats().refinerStarts, 1);

    // A second client of the same page gets the refined picture at once.
    Client second(svc.get(), page);
    EXPECT_EQ(second.pictures, 1);
    EXPECT_EQ(second.colour(), kRefined);

    // With the memory cache emptied a newcomer is drawn instantly again: the newcomer sees
    // the instant picture and then the refined one, while the clients that hold the
    // refined picture are never handed the instant one.
    svc->clearMemoryCache();
    const int firstHad = first.pictures;
    Client third(svc.get(), page);
    ASSERT_TRUE(waitUntil([&] { return third.pictures >= 2; }));
    EXPECT_EQ(third.colour(), kRefined);
    EXPECT_EQ(first.pictures, firstHad + 1); // the new refined picture only
    EXPECT_EQ(first.colour(), kRefined);
    EXPECT_EQ(second.colour(), kRefined);
    EXPECT_EQ(svc->stats().refined, 2);

    // A change of the page shows its new state instantly first, then refined.
    replaceFile(page, "color #102030");
    const int before = first.pictures;
    ASSERT_TRUE(waitUntil([&] { return first.pictures >= before + 2; }));
    EXPECT_EQ(first.colour(), QColor(0xef, 0xdf, 0xcf));
}

TEST(RefineService, DiskEntryStaysRefinedAndLaterRunsReadItWithoutTheRefiner)
{
    QTemporaryDir dir, cache;
    const QString root = cache.path() + QStringLiteral("/thumbnails");
    const QString page = writePage(dir.path() + QStringLiteral("/a.htm"), "color #204080");
    age(page, 60);
    {
        ScriptedService svc(1, root, qsizetype(64) << 20, {}, 60000, RefinerSetup{});
        Client c(svc.get(), page);
        ASSERT_TRUE(waitUntil([&] { return c.pictures >= 2; }));
        // The refiner stores its picture after answering.
        ASSERT_TRUE(waitUntil([&] {
            const auto e = XdgThumbnailCache(root).lookup(page, *XdgThumbnailCache::flavourFor({160, 213}));
            return e && e->refined;
        }));
    }
    // An instant worker that finishes late does not write over the refined entry.
    XdgThumbnailCache disk(root);
    const auto flavour = *XdgThumbnailCache::flavourFor({160, 213});
    QImage instant(192, 256, QImage::Format_RGB32);
    instant.fill(kInstant);
    EXPECT_TRUE(disk.store(page, flavour, instant, XdgThumbnailCache::stamp(page), {}));
    const auto entry = disk.lookup(page, flavour);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->refined);
    EXPECT_EQ(entry->image.pixelColor(4, 4), kRefined);

    ScriptedService again(1, root, qsizetype(64) << 20, {}, 60000, RefinerSetup{});
    Client c(again.get(), page);
    ASSERT_TRUE(waitUntil([&] { return c.pictures >= 1; }));
    EXPECT_EQ(c.colour(), kRefined);
    EXPECT_TRUE(ThumbnailService::isRefined(c.picture));
    pump(300);
    EXPECT_EQ(again->stats().refinerStarts, 0);
    EXPECT_EQ(c.pictures, 1);
}

// A refiner sees one folder (and those below it): a page of another folder is refined by a
// fresh refiner, started once the first is done, and the pages of a subfolder by the same.
TEST(RefineService, APageOfAnotherFolderGetsARefinerOfItsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a/inner")) && QDir(dir.path()).mkpath(QStringLiteral("b")));
    const QString a = writePage(dir.path() + QStringLiteral("/a/a.htm"), "color #204080");
    const QString inner = writePage(dir.path() + QStringLiteral("/a/inner/i.htm"), "color #204080");
    const QString b = writePage(dir.path() + QStringLiteral("/b/b.htm"), "color #204080");
    for (const QString& page : {a, inner, b})
        age(page, 60);
    ScriptedService svc(1, {}, qsizetype(64) << 20, {}, 60000, RefinerSetup{60000, 60000, false});
    Client first(svc.get(), a), second(svc.get(), inner);
    ASSERT_TRUE(waitUntil([&] { return first.pictures >= 2 && second.pictures >= 2; }));
    EXPECT_EQ(svc->stats().refinerStarts, 1);
    Client other(svc.get(), b);
    ASSERT_TRUE(waitUntil([&] { return other.pictures >= 2; }));
    EXPECT_EQ(other.colour(), kRefined);
    EXPECT_EQ(svc->stats().refined, 3);
    EXPECT_EQ(svc->stats().refinerStarts, 2);
}

// A page that crashes or hangs the refiner keeps its instant picture and is not sent
// again, also when it is shown again; the other pages are refined by a fresh refiner.
TEST(RefineService, CrashOrHangCostsThePageItsRefinementOnly)
{
    QTemporaryDir dir;
    const QString crash = writePage(dir.path() + QStringLiteral("/crash.htm"), "color #204080 refiner-crash");
    const QString hang = writePage(dir.path() + QStringLiteral("/hang.htm"), "color #204080 refiner-hang");
    const QString good = writePage(dir.path() + QStringLiteral("/good.htm"), "color #204080");
    for (const QString& p : {crash, hang, good})
        age(p, 60);
    ScriptedService svc(1, {}, qsizetype(64) << 20, {}, 60000, RefinerSetup{800, 60000, false});

    auto a = std::make_unique<Client>(svc.get(), crash);
    auto b = std::make_unique<Client>(svc.get(), hang);
    Client c(svc.get(), good);
    ASSERT_TRUE(waitUntil([&] { return c.pictures >= 2 && svc->stats().refinerFailures >= 2 && svc->refineJobs() == 0; }));
    EXPECT_EQ(a->colour(), kInstant);
    EXPECT_EQ(b->colour(), kInstant);
    EXPECT_EQ(c.colour(), kRefined);
    EXPECT_FALSE(ThumbnailService::isRefined(a->picture));

    // Shown again (new clients of the same state): no new attempt.
    const int starts = svc->stats().refinerStarts;
    a.reset();
    b.reset();
    Client a2(svc.get(), crash), b2(svc.get(), hang);
    pump(500);
    EXPECT_EQ(svc->stats().refinerFailures, 2);
    EXPECT_EQ(svc->stats().refinerStarts, starts);
    EXPECT_EQ(a2.colour(), kInstant);
    EXPECT_EQ(b2.colour(), kInstant);
    EXPECT_EQ(svc->refineJobs(), 0);

    // Once the page changes it is tried again.
    replaceFile(crash, "color #204080");
    ASSERT_TRUE(waitUntil([&] { return a2.colour() == kRefined; }));
}

TEST(RefineService, WithoutARefinerTheInstantPicturesStay)
{
    struct Case {
        const char* what;
        RefinerSetup setup;
        bool display;
    };
    const Case cases[] = {
        {"helper missing", RefinerSetup{60000, 60000, false, QStringLiteral("/nonexistent/quillbrook-renderd")}, true},
        {"helper that never comes up", RefinerSetup{60000, 60000, false, QStringLiteral("/bin/false")}, true},
        {"no display", RefinerSetup{60000, 60000, false, QString()}, false},
    };
    QTemporaryDir dir;
    const QString page = writePage(dir.path() + QStringLiteral("/a.htm"), "color #204080");
    age(page, 60);
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (!k.display) {
            qunsetenv("DISPLAY");
            qunsetenv("WAYLAND_DISPLAY");
        }
        ScriptedService svc(1, {}, qsizetype(64) << 20, {}, 60000, k.setup);
        Client c(svc.get(), page);
        ASSERT_TRUE(waitUntil([&] { return c.pictures >= 1; }));
        pump(300);
        EXPECT_EQ(c.pictures, 1);
        EXPECT_EQ(c.colour(), kInstant);
        EXPECT_EQ(svc->stats().refined, 0);
        EXPECT_EQ(svc->refineJobs(), 0);
        EXPECT_EQ(svc->refinerProcessId(), 0);
        if (!k.display) {
            EXPECT_EQ(svc->stats().refinerStarts, 0);
        }
        if (!display.isNull())
            qputenv("DISPLAY", display);
        if (!wayland.isNull())
            qputenv("WAYLAND_DISPLAY", wayland);
    }
}

// The refiner goes once it has had nothing to do for its idle time, and comes back when a
// page needs it; visible pages are refined first.
TEST(RefineService, RefinerStopsWhenIdleAndTakesVisiblePagesFirst)
{
    QTemporaryDir dir;
    QStringList pages;
    for (const char* name : {"far.htm", "near.htm", "shown.htm", "next.htm"})
        age(pages.emplace_back(writePage(dir.path() + QLatin1Char('/') + QLatin1String(name), "color #204080")), 60);
    ScriptedService svc(1, {}, qsizetype(64) << 20, {}, 60000, RefinerSetup{60000, 300, false});

    // The refiner's gate holds the first page it takes, so that the others queue.
    svc.refiner->close();
    QObject context;
    int delivered = 0;
    const int priorities[] = {900, 50, 0, 10};
    for (int i = 0; i < 4; ++i)
        svc->subscribe(pages[i], {160, 213}, priorities[i], &context, [&](const QImage&) { ++delivered; });
    ASSERT_TRUE(svc.refiner->waitEntered(1));
    ASSERT_TRUE(waitUntil([&] { return svc->refineJobs() == 4; }));
    svc.refiner->open();
    ASSERT_TRUE(waitUntil([&] { return svc->stats().refined == 4; }));
    // Whichever page the refiner took first, the others follow by priority.
    const QStringList order = svc.refiner->order();
    ASSERT_EQ(order.size(), 4);
    QStringList expected;
    for (const char* name : {"shown.htm", "next.htm", "near.htm", "far.htm"})
        if (order[0] != QLatin1String(name))
            expected << QLatin1String(name);
    EXPECT_EQ(order.mid(1), expected) << order.join(u' ').toStdString();

    const qint64 pid = svc->refinerProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return svc->stats().refinerStops == 1; }, 5000));
    EXPECT_EQ(svc->refinerProcessId(), 0);
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, 5000));

    // A new page brings it back.
    const QString later = writePage(dir.path() + QStringLiteral("/later.htm"), "color #204080");
    age(later, 60);
    Client c(svc.get(), later);
    ASSERT_TRUE(waitUntil([&] { return c.colour() == kRefined; }));
    EXPECT_EQ(svc->stats().refinerStarts, 2);
}

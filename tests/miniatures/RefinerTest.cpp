// quillbrook-renderd for real, on a private Xvfb: a page full of references to a loopback
// server makes no request and its script does not run, and devices are not read; through
// the thumbnail service the refined picture follows the instant one and is kept on disk
// marked refined; files the instant renderer would not read look missing; pages that would
// hold the engine end, and leave no process; lines of a fractional height end where a
// browser puts them, page after page, and the helper tidies up after its engine; a page that moves on by itself after its
// load does not take the next page's place; a picture that decodes past the memory
// limit stops the helper; a helper that hangs or crashes is replaced and leaves no process
// of its engine behind.
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/RenderWorker.h"
#include "miniatures/service/ThumbnailService.h"
#include "miniatures/service/XdgThumbnailCache.h"
#include "tests/miniatures/ControlFixtures.h"
#include "tests/miniatures/RefinerDriver.h"
#include "tests/miniatures/RefinerFixtures.h"
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using qb::ThumbnailService;
using qb::XdgThumbnailCache;
using namespace qbtest;

namespace {

class Refiner : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_display.start())
            GTEST_SKIP() << "no Xvfb to run the browser engine on";
    }
    PrivateDisplay m_display;
};

} // namespace

TEST_F(Refiner, PageReachesNoServerAndRunsNoScript)
{
    LoggingServer server;
    ASSERT_GT(server.port(), 0);
    QTemporaryDir dir;
    const QByteArray at = "127.0.0.1:" + QByteArray::number(server.port());
    const QByteArray named = "localhost:" + QByteArray::number(server.port());
    QByteArray html = R"(<!DOCTYPE html><html><head>
<link rel="stylesheet" href="http://AT/style.css">
<style>@import url("http://AT/import.css"); @import "https://AT/import2.css";
@font-face { font-family: Probe; src: url(http://AT/font.woff) format("woff"); }
p { font-family: Probe; } body { background: white url(http://AT/background.png); }</style>
<link rel="prefetch" href="http://AT/prefetch"><link rel="preload" as="image" href="http://AT/preload.png">
<link rel="dns-prefetch" href="http://NAMED/"><link rel="preconnect" href="http://NAMED/">
<link rel="icon" href="http://AT/favicon.ico"><meta http-equiv="refresh" content="0; url=http://AT/refresh">
</head><body onload="document.body.style.background='red'">
<p>Probe</p>
<img src="http://AT/picture.png"><img src="https://AT/secure.png"><img src="http://NAMED/named.png">
<img srcset="http://AT/srcset.png 2x"><picture><source srcset="http://AT/source.png"><img alt=""></picture>
<iframe src="http://AT/frame.html"></iframe><object data="http://AT/object.html"></object>
<embed src="http://AT/embed"><video src="http://AT/video.mp4" poster="http://AT/poster.png"></video>
<audio src="http://AT/audio.mp3" autoplay></audio>
<table background="http://AT/table.png"><tr><td>cell</td></tr></table>
<svg width="10" height="10"><image href="http://AT/svg.png" width="10" height="10"/></svg>
<div style="background-image: url(http://AT/inline.png); width: 10px; height: 10px"></div>
<script src="http://AT/script.js"></script>
<script>document.documentElement.style.background = 'red'; document.body.style.background = 'red';
document.write('<img src="http://AT/written.png">'); fetch('http://AT/fetch');</script>
</body></html>)";
    html.replace("NAMED", named).replace("AT", at);
    const QString page = writePage(dir.path() + QStringLiteral("/probe.htm"), html);
    const QString out = dir.path() + QStringLiteral("/probe.png");

    QProcess thumbnailer;
    thumbnailer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    thumbnailer.start(QStringLiteral(QB_THUMBNAILER), {QStringLiteral("--refined"), QStringLiteral("-s"),
                                                       QStringLiteral("853"), page, out});
    // The event loop runs meanwhile, so that the server would see any connection.
    const bool ended = waitUntil([&] { return thumbnailer.state() == QProcess::NotRunning; }, 60000);
    waitUntil([] { return false; }, 1000); // late requests (a refresh, a prefetch)
    EXPECT_EQ(server.connections, 0) << server.requests.value(0).left(200).toStdString();
    ASSERT_TRUE(ended);
    ASSERT_EQ(thumbnailer.exitCode(), 0);

    const QImage picture(out);
    ASSERT_EQ(picture.size(), QSize(640, 853));
    // The script would have painted the page red.
    for (const QPoint p : {QPoint(600, 840), QPoint(320, 700), QPoint(5, 845)})
        EXPECT_EQ(picture.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
}

TEST_F(Refiner, ServiceShowsTheRefinedPictureAfterTheInstantOne)
{
    QTemporaryDir dir, cache;
    const QString root = cache.path() + QStringLiteral("/thumbnails");
    // The instant renderer lays lines out on whole pixels; here only the colours matter.
    const QString page = writePage(dir.path() + QStringLiteral("/page.htm"),
                                   "<body style='margin:0;background:#3366cc'><p style='color:#fff'>Hello</p>");
    age(page, 60);
    ThumbnailService::Options o;
    o.diskCacheRoot = root;
    ThumbnailService service({}, o);
    Client client(&service, page);
    ASSERT_TRUE(waitUntil([&] { return client.pictures >= 2; }, 60000));
    EXPECT_TRUE(ThumbnailService::isRefined(client.picture));
    EXPECT_EQ(client.picture.size(), QSize(160, 213));
    EXPECT_EQ(client.picture.pixelColor(80, 180), QColor(0x33, 0x66, 0xcc));
    EXPECT_EQ(service.stats().refined, 1);
    ASSERT_TRUE(waitUntil([&] {
        const auto e = XdgThumbnailCache(root).lookup(page, *XdgThumbnailCache::flavourFor({160, 213}));
        return e && e->refined && e->image.size() == QSize(192, 256);
    }));
}

// Local files are read, but not devices or the kernel's files: /dev/zero as a style sheet
// would be read without end, and the page would wait for it until the helper is killed.
TEST_F(Refiner, DevicesAndKernelFilesAreNotRead)
{
    QTemporaryDir dir;
    const QString page = writePage(dir.path() + QStringLiteral("/devices.htm"), R"(<html><head>
<link rel="stylesheet" href="file:///dev/zero"><link rel="stylesheet" href="file://localhost//dev/urandom">
<style>@import url(file:///proc/self/environ); @import "file:///sys/kernel/notes";</style></head>
<body style="background:#3366cc"><iframe src="file:///dev/zero"></iframe><p>Devices</p></body></html>)");
    const QString out = dir.path() + QStringLiteral("/devices.png");
    QProcess thumbnailer;
    thumbnailer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    thumbnailer.start(QStringLiteral(QB_THUMBNAILER), {QStringLiteral("--refined"), QStringLiteral("-s"),
                                                       QStringLiteral("213"), page, out});
    ASSERT_TRUE(thumbnailer.waitForFinished(60000));
    EXPECT_EQ(thumbnailer.exitCode(), 0);
    EXPECT_EQ(QImage(out).pixelColor(5, 200), QColor(0x33, 0x66, 0xcc));
}

// Every local file goes through the helper, by the instant renderer's rules: a link to a
// file of the kernel's, to a device, or a FIFO, named as a frame, an object and a picture,
// gives the very picture a missing file gives, also by file: address; a file that can be
// read shows, and a picture named by file: address loads.
TEST_F(Refiner, FilesTheInstantRendererRefusesLookMissing)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    writePage(dir.filePath(QStringLiteral("text.txt")), "Text of a frame");
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/version"), dir.filePath(QStringLiteral("version.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.txt"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.txt"))).constData(), 0600), 0);
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("red.png"))));
    const auto page = [&](const QString& name, const QString& target) {
        return writePage(dir.filePath(name + QStringLiteral(".htm")),
                         QStringLiteral("<body style='margin:0'><iframe src='%1'></iframe>"
                                        "<object data='%1' type='text/plain' width=200 height=80>fallback</object>"
                                        "<img src='%1'><p>after</p>")
                             .arg(target)
                             .toUtf8());
    };
    RefinerDriver helper;
    ASSERT_TRUE(helper.start(dir.path()));
    const QImage missing = helper.draw(page(QStringLiteral("missing"), QStringLiteral("nothing.txt")));
    ASSERT_EQ(missing.size(), QSize(640, 853));
    for (const QString& target : {QStringLiteral("version.txt"), QStringLiteral("zero.txt"), QStringLiteral("fifo.txt"),
                                  QStringLiteral("file:///proc/version"),
                                  QString::fromLatin1(QUrl::fromLocalFile(dir.filePath(QStringLiteral("version.txt"))).toEncoded())})
        EXPECT_EQ(helper.draw(page(QStringLiteral("refused"), target)), missing) << qPrintable(target);
    const QImage text = helper.draw(page(QStringLiteral("text"), QStringLiteral("text.txt")));
    ASSERT_FALSE(text.isNull());
    EXPECT_NE(text, missing);

    const QImage picture = helper.draw(writePage(
        dir.filePath(QStringLiteral("picture.htm")),
        "<body style='margin:0'><img src='" + QUrl::fromLocalFile(dir.filePath(QStringLiteral("red.png"))).toEncoded() + "'>"));
    EXPECT_EQ(picture.pixelColor(20, 20), QColor(Qt::red));
    helper.stop();
}

// Pages that would hold the browser engine (a FIFO or /dev/zero as a style sheet, an SVG
// whose entities expand to gigabytes) end: refused, or given up on and killed within
// --refined's limit. Either way no process is left behind, the engine's and its desktop
// helpers' (session bus, accessibility bus) included: every process that --refined and what
// it starts leave carries the run's mark in its environment.
TEST_F(Refiner, PagesThatWouldHoldTheEngineEndAndLeaveNoProcess)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.css"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.css"))));
    QByteArray entities = "<!ENTITY a \"lollollollollollollollollollol\">";
    for (char c = 'b'; c <= 'i'; ++c) {
        const QByteArray previous = QByteArray("&") + char(c - 1) + ';';
        entities += QByteArray("<!ENTITY ") + c + " \"" + previous.repeated(10) + "\">";
    }
    writePage(dir.filePath(QStringLiteral("laughs.svg")),
              "<?xml version=\"1.0\"?><!DOCTYPE svg [" + entities
                  + "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><text y=\"20\">&i;</text></svg>");
    const struct {
        const char* page;
        const char* html;
        bool drawn; // refused what would hold it, and drew the page
    } cases[] = {
        {"plain.htm", "<body style='background:#3366cc'>plain", true},
        {"fifo.htm", "<link rel=stylesheet href='fifo.css'><body style='background:#3366cc'>fifo", true},
        {"zero.htm", "<link rel=stylesheet href='zero.css'><body style='background:#3366cc'>zero", true},
        {"laughs.htm", "<body style='background:#3366cc'><img src='laughs.svg'><object data='laughs.svg'></object>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const QString page = writePage(dir.filePath(QLatin1String(c.page)), c.html);
        const QString out = dir.filePath(QStringLiteral("out.png"));
        QFile::remove(out);
        const QByteArray mark = "QB_REFINER_TEST_RUN=" + QByteArray::number(::getpid()) + '-' + c.page;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(mark.left(mark.indexOf('='))), QString::fromLatin1(mark.mid(mark.indexOf('=') + 1)));
        QProcess thumbnailer;
        thumbnailer.setProcessEnvironment(env);
        thumbnailer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        thumbnailer.start(QStringLiteral(QB_THUMBNAILER),
                          {QStringLiteral("--refined"), QStringLiteral("-s"), QStringLiteral("213"), page, out});
        // Far past the limit: a run that has not ended by then never would.
        ASSERT_TRUE(thumbnailer.waitForFinished(180000));
        if (c.drawn) {
            EXPECT_EQ(thumbnailer.exitCode(), 0);
            EXPECT_EQ(QImage(out).pixelColor(5, 200), QColor(0x33, 0x66, 0xcc));
        }
        EXPECT_EQ(processesWith(mark), QList<qint64>{});
    }
}

// Thirty lines of 16 px text, then a red bar. A browser stacks lines of 1.35 x 16 = 21.6 px
// and puts the bar at 648; laid out on whole pixels it would stand at 630. A page of
// 21 px lines, with a blue square in its top right corner, is drawn between two of those,
// so that one helper goes from the finer scale to the plain one and back. When it ends,
// the helper takes away what its engine left in the user's folders.
TEST_F(Refiner, FractionalLinesFallWhereABrowserPutsThemAndTheHelperTidiesUp)
{
    QTemporaryDir dir;
    QByteArray lines;
    for (int i = 0; i < 30; ++i)
        lines += "line " + QByteArray::number(i) + "<br>";
    const QString fractional = writePage(dir.path() + QStringLiteral("/fractional.htm"),
                                         "<body style='margin:0'><div style='font: 16px/1.35 serif'>" + lines
                                             + "</div><div style='height:40px;background:#f00'></div>");
    const QString whole = writePage(dir.path() + QStringLiteral("/whole.htm"),
                                    "<body style='margin:0'><div style='position:absolute;right:0;top:0;width:40px;"
                                    "height:40px;background:#00f'></div><div style='font-size:16px;line-height:21px'>"
                                        + lines + "</div><div style='height:40px;background:#f00'></div>");

    RefinerDriver helper;
    ASSERT_TRUE(helper.start(dir.path()));
    const auto barTop = [](const QImage& picture) {
        for (int y = 0; y < picture.height(); ++y)
            if (const QColor c = picture.pixelColor(320, y); c.red() > 200 && c.green() < 80)
                return y;
        return -1;
    };

    const QImage first = helper.draw(fractional);
    const QImage plain = helper.draw(whole);
    const QImage again = helper.draw(fractional);
    ASSERT_EQ(first.size(), QSize(640, 853));
    ASSERT_EQ(plain.size(), QSize(640, 853));
    EXPECT_GE(barTop(first), 644);
    EXPECT_LE(barTop(first), 649);
    EXPECT_EQ(barTop(plain), 630);
    // Back at the plain scale, the page window is 640 CSS pixels wide again.
    EXPECT_EQ(plain.pixelColor(630, 10), QColor(0, 0, 255));
    EXPECT_EQ(plain.pixelColor(590, 10), QColor(255, 255, 255));
    EXPECT_EQ(again, first);

    // The engine's notes for the desktop portal, one folder per sandboxed process, stay in
    // the helper's own runtime folder and go with it: none reaches the user's (glib's
    // runtime folder: the cache folder where there is none).
    const QDir records(qEnvironmentVariable("XDG_RUNTIME_DIR",
                                            qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache")))
                       + QStringLiteral("/.flatpak"));
    const qint64 pid = helper.pid();
    const QStringList mine{QStringLiteral("webkit-%1-*").arg(pid)};
    const auto left = [&] { return records.entryList(mine, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden); };
    EXPECT_TRUE(left().isEmpty()) << qPrintable(records.path());
    helper.stop();
    EXPECT_TRUE(waitUntil([&] { return processEnded(pid); }, 15000));
    EXPECT_TRUE(left().isEmpty()) << qPrintable(left().join(u' '));
}

// What a page does after it has loaded stays with that page: a refresh to another page
// that comes due while the next one is drawn does not take its place.
TEST_F(Refiner, PageThatMovesOnAfterItsLoadDoesNotReachTheNextPage)
{
    QTemporaryDir dir;
    writePage(dir.path() + QStringLiteral("/red.htm"), "<body style='background:#ff0000'>");
    const QString moving = writePage(dir.path() + QStringLiteral("/moving.htm"),
                                     "<meta http-equiv='refresh' content='0; url=red.htm'>"
                                     "<body style='background:#00ff00'>");
    const QString blue = writePage(dir.path() + QStringLiteral("/blue.htm"), "<body style='background:#0000ff'>");
    RefinerDriver helper;
    ASSERT_TRUE(helper.start(dir.path()));
    for (int round = 0; round < 3; ++round) {
        const QImage first = helper.draw(moving);
        const QImage next = helper.draw(blue);
        ASSERT_FALSE(first.isNull());
        ASSERT_FALSE(next.isNull());
        EXPECT_EQ(next.pixelColor(320, 800), QColor(0, 0, 255)) << round;
    }
    helper.stop();
}

// A PNG of `side` x `side` transparent pixels: a few hundred kilobytes of file that decode
// to side * side * 4 bytes.
static QByteArray pictureOfNothing(int side)
{
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray c;
        const quint32 length = qToBigEndian(quint32(data.size()));
        c.append(reinterpret_cast<const char*>(&length), 4).append(type, 4).append(data);
        const quint32 crc = qToBigEndian(quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(c.constData() + 4),
                                                       uInt(c.size() - 4))));
        return c.append(reinterpret_cast<const char*>(&crc), 4);
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    z_stream z{};
    deflateInit(&z, 9);
    const QByteArray row(1 + side * 4, '\0'); // filter byte, then the pixels
    QByteArray packed;
    char out[1 << 16];
    for (int y = 0; y <= side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = y < side ? uInt(row.size()) : 0;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
            packed.append(out, qsizetype(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", {});
}

// The engine's processes are held to the memory limit: a picture of 400 MB of pixels in a
// file of half a megabyte stops the helper at a limit of 300 MB (1 GB in use; a web process
// drawing an ordinary page holds about 170 MB), where it would otherwise be decoded and
// drawn.
TEST_F(Refiner, PictureThatDecodesPastTheMemoryLimitStopsTheHelper)
{
    QTemporaryDir dir;
    QFile picture(dir.filePath(QStringLiteral("nothing.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(pictureOfNothing(10000));
    picture.close();
    const QString page = writePage(dir.path() + QStringLiteral("/page.htm"),
                                   "<body style='background:#3366cc'><img src='nothing.png' width=300 height=300>");
    const QString out = dir.path() + QStringLiteral("/page.png");

    const auto refine = [&] {
        QProcess thumbnailer;
        thumbnailer.start(QStringLiteral(QB_THUMBNAILER), {QStringLiteral("--refined"), QStringLiteral("-s"),
                                                           QStringLiteral("213"), page, out});
        thumbnailer.waitForFinished(60000);
        return std::make_pair(thumbnailer.exitCode(), QString::fromLocal8Bit(thumbnailer.readAllStandardError()));
    };
    qputenv("QB_RENDERD_MEMORY_LIMIT_MB", "300");
    const auto [status, said] = refine();
    qunsetenv("QB_RENDERD_MEMORY_LIMIT_MB");
    EXPECT_NE(status, 0);
    EXPECT_TRUE(said.contains(QLatin1String("more than 300 MB"))) << qPrintable(said);
    EXPECT_FALSE(QFile::exists(out));
    // The page itself is fine: within the limit it is drawn.
    const auto [fine, saidFine] = refine();
    EXPECT_EQ(fine, 0) << qPrintable(saidFine);
    EXPECT_EQ(QImage(out).pixelColor(5, 200), QColor(0x33, 0x66, 0xcc));
}

TEST_F(Refiner, HelperThatHangsOrCrashesIsReplacedAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    QStringList pages;
    for (const char* name : {"hang.htm", "crash.htm", "good.htm"})
        age(pages.emplace_back(writePage(dir.path() + QLatin1Char('/') + QLatin1String(name),
                                         "<body style='background:#3366cc'>page")),
            60);
    // Marks every process of these helpers, so that survivors can be found.
    const QByteArray faults = "hang " + QFile::encodeName(pages[0]) + "\ncrash " + QFile::encodeName(pages[1]);
    qputenv("QB_RENDERD_TEST_FAULTS", faults);
    {
        ThumbnailService::Options o;
        o.diskCache = false;
        o.workers = 1;
        o.refinePageTimeoutMs = 8000; // the first page of a fresh engine on a busy machine takes seconds
        ThumbnailService service({}, o);
        Client hang(&service, pages[0]), crash(&service, pages[1]), good(&service, pages[2]);
        ASSERT_TRUE(waitUntil([&] { return service.refineJobs() == 0 && service.stats().refined == 1; }, 180000));
        EXPECT_EQ(service.stats().refinerFailures, 2);
        EXPECT_TRUE(ThumbnailService::isRefined(good.picture));
        EXPECT_FALSE(ThumbnailService::isRefined(hang.picture));
        EXPECT_FALSE(ThumbnailService::isRefined(crash.picture));
        EXPECT_FALSE(hang.picture.isNull());
        EXPECT_FALSE(crash.picture.isNull());
        // The marker finds the helper that is alive now (else the check below proves nothing).
        EXPECT_FALSE(processesWith(faults).isEmpty());
    }
    qunsetenv("QB_RENDERD_TEST_FAULTS");
    // The helpers and their engine's processes are all gone, and no session or
    // accessibility bus was started for them to leave behind.
    EXPECT_TRUE(waitUntil([&] { return processesWith(faults).isEmpty(); }, 15000)) << processesWith(faults).size();
}

// The helper starts its engine the same way whatever the session's folders and buses. The
// engine put its bus proxy's socket in the session's runtime folder (the cache folder
// where there is none), and a socket's address holds 107 bytes: with a folder of 97 bytes
// the cut address was the engine's own folder ("Address already in use"), longer ones
// were cut elsewhere, and the engine aborted either way. Where the engine cannot start at
// all (no Xvfb for its display), the helper says why.
TEST_F(Refiner, EngineStartsWhateverTheSessionsFoldersAndBus)
{
    QTemporaryDir tmp;
    const QString page = writePage(tmp.filePath(QStringLiteral("page.htm")), "<body style='background:#3366cc'>page");
    const auto folderOfLength = [&](const char* tag, int length) {
        QString path = tmp.filePath(QLatin1String(tag));
        path += QString(length - path.size(), QLatin1Char('r'));
        EXPECT_TRUE(QDir().mkpath(path));
        ::chmod(QFile::encodeName(path).constData(), 0700);
        return path;
    };
    const QString runtime97 = folderOfLength("run-", 97), runtime150 = folderOfLength("run-", 150);
    const QString cache150 = folderOfLength("cache-", 150);
    SessionBus bus;
    bus.start();
    const QString busAddress = bus.address;
    if (busAddress.isEmpty())
        std::printf("no session bus here (dbus-daemon): that case is left out\n");

    const struct {
        const char* name;
        QStringList set, unset;
        bool drawn;
    } cases[] = {
        {"runtime folder of 97 bytes", {QStringLiteral("XDG_RUNTIME_DIR=") + runtime97}, {}, true},
        {"runtime folder of 150 bytes", {QStringLiteral("XDG_RUNTIME_DIR=") + runtime150}, {}, true},
        {"no runtime folder, cache folder of 150 bytes", {QStringLiteral("XDG_CACHE_HOME=") + cache150},
         {QStringLiteral("XDG_RUNTIME_DIR")}, true},
        {"a session bus and an accessibility bus address", {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + busAddress,
         QStringLiteral("AT_SPI_BUS_ADDRESS=") + busAddress, QStringLiteral("XDG_RUNTIME_DIR=") + runtime97}, {}, true},
        {"no Xvfb", {QStringLiteral("PATH=") + tmp.path()}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (busAddress.isEmpty() && QString::fromLatin1(c.name).contains(u"session bus"))
            continue;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& v : c.set)
            env.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
        for (const QString& v : c.unset)
            env.remove(v);
        const QString out = tmp.filePath(QStringLiteral("out.png"));
        QFile::remove(out);
        QProcess thumbnailer;
        thumbnailer.setProcessEnvironment(env);
        thumbnailer.start(QStringLiteral(QB_THUMBNAILER), {QStringLiteral("--refined"), QStringLiteral("-s"),
                                                           QStringLiteral("213"), page, out});
        ASSERT_TRUE(thumbnailer.waitForFinished(90000));
        const QString said = QString::fromLocal8Bit(thumbnailer.readAllStandardError());
        if (c.drawn) {
            EXPECT_EQ(thumbnailer.exitCode(), 0) << qPrintable(said);
            EXPECT_EQ(QImage(out).pixelColor(5, 200), QColor(0x33, 0x66, 0xcc));
        } else {
            EXPECT_NE(thumbnailer.exitCode(), 0);
            EXPECT_TRUE(said.contains(QLatin1String("Xvfb is not installed"))) << qPrintable(said);
        }
    }
    // Nothing of the helper's is left in the session's folders.
    for (const QString& folder : {runtime97, runtime150, cache150})
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{})
            << qPrintable(folder);
}

// A page reads its own folder and below, as a browser lets a file: page: a frame that
// names the user's key (by file: address, by a relative one, through a link) shows what a
// missing file shows; a picture in a folder below the page shows.
TEST_F(Refiner, APageReadsOnlyItsOwnFolderAndBelow)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("home/.ssh")) && dir.mkpath(QStringLiteral("stationery/pictures")));
    // Shown as a page if it were read: a red block.
    const QString key = writePage(dir.filePath(QStringLiteral("home/.ssh/id_rsa")),
                                  "<html><body style='margin:0;background:#ff0000'>KEY</body></html>");
    ASSERT_TRUE(QFile::link(key, dir.filePath(QStringLiteral("stationery/linked-key"))));
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(dir.filePath(QStringLiteral("stationery/pictures/green.png"))));
    const auto page = [&](const QString& name, const QString& frame) {
        return writePage(dir.filePath(QStringLiteral("stationery/") + name),
                         QStringLiteral("<body style='margin:0'><iframe src='%1' style='border:0;width:300px;height:100px'>"
                                        "</iframe><br><img src='pictures/green.png'>")
                             .arg(frame)
                             .toUtf8());
    };
    RefinerDriver helper;
    ASSERT_TRUE(helper.start(dir.filePath(QStringLiteral("stationery"))));
    const QImage missing = helper.draw(page(QStringLiteral("missing.htm"), QStringLiteral("nothing.htm")));
    ASSERT_EQ(missing.size(), QSize(640, 853));
    EXPECT_EQ(missing.pixelColor(20, 130), QColor(Qt::green));
    for (const QString& frame : {QString::fromLatin1(QUrl::fromLocalFile(key).toEncoded()), QStringLiteral("../home/.ssh/id_rsa"),
                                 QStringLiteral("linked-key")})
        EXPECT_EQ(helper.draw(page(QStringLiteral("key.htm"), frame)), missing) << qPrintable(frame);
    // Nor is the key one of the page's files, for Quillbrook to stamp and watch.
    const auto reply = helper.render(page(QStringLiteral("key.htm"), QStringLiteral("../home/.ssh/id_rsa")), {160, 213});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dependencies, QStringList{dir.filePath(QStringLiteral("stationery/pictures/green.png"))});
    helper.stop();
}

// A page of height: 100% tables, its block in the middle of a middle-aligned cell, follows
// the page window's height: the block stands at the middle of the 853 CSS pixel window,
// drawn first, after a page of a finer scale, and after a page far taller than the window.
TEST_F(Refiner, PagesAreLaidOutInThePageWindowWhateverCameBefore)
{
    QTemporaryDir dir;
    const QString middle = writePage(dir.path() + QStringLiteral("/middle.htm"),
                                     "<!DOCTYPE html><html style='height:100%'><body style='height:100%;margin:0'>"
                                     "<table width='100%' height='100%' cellpadding='0' cellspacing='0'><tr>"
                                     "<td valign='middle' align='center'><div style='width:200px;height:40px;"
                                     "background:#f00'></div></td></tr></table>");
    QByteArray lines;
    for (int i = 0; i < 30; ++i)
        lines += "line " + QByteArray::number(i) + "<br>";
    const QString fractional = writePage(dir.path() + QStringLiteral("/fractional.htm"),
                                         "<body style='font: 16px/1.35 serif'>" + lines);
    const QString tall = writePage(dir.path() + QStringLiteral("/tall.htm"),
                                   "<body style='margin:0'><div style='height:5000px;background:#ccc'></div>");

    RefinerDriver helper;
    ASSERT_TRUE(helper.start(dir.path()));
    const auto redRows = [](const QImage& picture) {
        int first = -1, last = -1;
        for (int y = 0; y < picture.height(); ++y)
            if (const QColor c = picture.pixelColor(320, y); c.red() > 200 && c.green() < 80) {
                if (first < 0)
                    first = y;
                last = y;
            }
        return std::make_pair(first, last);
    };
    const std::pair<int, int> expected{406, 445}; // (853 - 40) / 2 = 406.5
    for (const QString& before : {QString(), fractional, tall, fractional}) {
        if (!before.isEmpty()) {
            ASSERT_FALSE(helper.draw(before).isNull()) << qPrintable(before);
        }
        const QImage picture = helper.draw(middle);
        ASSERT_EQ(picture.size(), QSize(640, 853)) << qPrintable(before);
        const auto [first, last] = redRows(picture);
        EXPECT_NEAR(first, expected.first, 1) << "after " << qPrintable(before);
        EXPECT_NEAR(last, expected.second, 1) << "after " << qPrintable(before);
    }
}

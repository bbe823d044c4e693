// Bad input at each door of the miniature machinery, with real processes: requests a render
// worker cannot read, replies the app cannot use, a page beyond the read limits, and the
// one-shot thumbnailer given what is not a page or nowhere to write. Each ends in a message
// and the plain miniature (or an error status), never a crash or a wait without end.
#include "miniatures/instant/ReadLimits.h"
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/ThumbnailService.h"
#include "tests/miniatures/ControlFixtures.h"
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

using qb::RenderReply;
using qb::RenderRequest;
using qb::ThumbnailService;
using namespace qbtest;

namespace {

QByteArray frameOf(const QByteArray& payload)
{
    const quint32 length = quint32(payload.size());
    return QByteArray(reinterpret_cast<const char*>(&length), sizeof length) + payload;
}

// Runs until the process ends or `ms` pass; kills it when it does not end.
bool ends(QProcess& p, int ms)
{
    if (p.waitForFinished(ms))
        return true;
    p.kill();
    p.waitForFinished();
    return false;
}

} // namespace

// The worker reads its requests from the app, but a broken app (or a stray write into the
// pipe) must not crash it or leave it waiting for a request that cannot come: it stops,
// with a word on stderr when what came was wrong.
TEST(RenderWorker, UnreadableRequestsStopTheWorker)
{
    RenderRequest sizeless;
    sizeless.id = 1;
    sizeless.path = QStringLiteral("/tmp/p.htm");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool closeInput; // the app is gone after these bytes
        int status;
    };
    const Case cases[] = {
        {"garbage", frameOf("not a request, only words"), false, 1},
        {"length beyond any request", QByteArray("\xff\xff\xff\xff", 4) + QByteArray(64, 'x'), false, 1},
        {"render request without a size", qb::rendermessages::encode(sizeless), false, 1},
        {"cut short", qb::rendermessages::encode(sizeless).left(20), true, 0},
        {"part of a length", QByteArray("\x10\x00", 2), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess worker;
        worker.start(QStringLiteral(QB_THUMBNAILER), {QStringLiteral("--serve")});
        ASSERT_TRUE(worker.waitForStarted());
        // Ready once it has said so.
        QByteArray out;
        std::optional<QByteArray> ready;
        bool bad = false;
        while (!ready && !bad && worker.waitForReadyRead(30000)) {
            out += worker.readAllStandardOutput();
            ready = qb::rendermessages::takeFrame(out, bad);
        }
        ASSERT_TRUE(ready);
        const auto probe = qb::rendermessages::decodeReply(*ready);
        ASSERT_TRUE(probe && probe->status == RenderReply::Status::Probe);

        worker.write(c.bytes);
        ASSERT_TRUE(worker.waitForBytesWritten());
        if (c.closeInput)
            worker.closeWriteChannel();
        ASSERT_TRUE(ends(worker, 20000)) << "the worker kept waiting";
        EXPECT_EQ(worker.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(worker.exitCode(), c.status);
        const QString said = QString::fromLocal8Bit(worker.readAllStandardError());
        if (c.status != 0) {
            EXPECT_TRUE(said.contains(QLatin1String("a request that is not one"))) << qPrintable(said);
        }
        EXPECT_TRUE(worker.readAllStandardOutput().isEmpty());
    }
}

// A worker whose reply is cut off, announces more than any reply can hold, or claims a list
// no memory could keep: the page gets the plain miniature with the reason at once (not
// after the page's time), the worker is replaced, and the next page is drawn.
TEST(ThumbnailService, UnusableRepliesGiveThePlainMiniature)
{
    struct Case {
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"reply cut", "the page made the renderer crash"},
        {"reply endless", "the renderer gave no usable answer"},
        {"reply list", "the renderer gave no usable answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QTemporaryDir dir;
        const QString bad = writePage(dir.filePath(QStringLiteral("bad.htm")), QByteArray("color #ff0000\n") + c.script);
        const QString good = writePage(dir.filePath(QStringLiteral("good.htm")), "color #00ff00");
        ScriptedService svc(1);
        auto a = std::make_unique<Client>(svc.get(), bad);
        ASSERT_TRUE(waitUntil([&] { return a->pictures == 1; }, 20000));
        EXPECT_EQ(ThumbnailService::failureOf(a->picture), QString::fromLatin1(c.reason));
        EXPECT_EQ(a->picture.size(), QSize(160, 213));
        EXPECT_EQ(a->colour(), QColor(Qt::white));
        EXPECT_EQ(svc->stats().workerFailures, 1);

        Client b(svc.get(), good);
        ASSERT_TRUE(waitUntil([&] { return b.pictures == 1; }, 20000));
        EXPECT_TRUE(ThumbnailService::failureOf(b.picture).isEmpty());
        EXPECT_EQ(b.colour(), QColor(0x00, 0xff, 0x00));
        EXPECT_EQ(svc->stats().workerStarts, 2);
    }
}

// The real worker on a page one byte over the read limit: the plain miniature that says
// why, and the worker goes on to draw the next page.
TEST(ThumbnailService, PageOverTheReadLimitGivesThePlainMiniature)
{
    QTemporaryDir dir, cache;
    const QByteArray head = "<html><body bgcolor=#336699><!--", tail = "--></body></html>";
    const QString over = writePage(dir.filePath(QStringLiteral("over.htm")),
                                   head + QByteArray(qb::render::limits::kPageBytes + 1 - head.size() - tail.size(), 'x') + tail);
    const QString good = writePage(dir.filePath(QStringLiteral("good.htm")), head + "--></body></html>");
    ThumbnailService::Options o;
    o.refine = false;
    o.workers = 1;
    o.diskCacheRoot = cache.path();
    o.workerProgram = QStringLiteral(QB_THUMBNAILER);
    ThumbnailService svc({}, o);
    Client a(&svc, over), b(&svc, good);
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 1 && b.pictures == 1; }, 60000));
    EXPECT_EQ(ThumbnailService::failureOf(a.picture), QStringLiteral("the file is too large"));
    EXPECT_EQ(a.picture.size(), QSize(160, 213));
    EXPECT_NE(a.colour(), QColor(0x33, 0x66, 0x99));
    EXPECT_TRUE(ThumbnailService::failureOf(b.picture).isEmpty()) << qPrintable(ThumbnailService::failureOf(b.picture));
    EXPECT_EQ(b.colour(), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(svc.stats().workerFailures, 0);
    EXPECT_EQ(svc.stats().workerStarts, 1);
}

// quillbrook-thumbnailer -s SIZE IN OUT given what is no page, or nowhere to write: a
// message naming the file and status 1, no picture left behind, and no wait on a FIFO.
TEST(Thumbnailer, WhatIsNoPageOrNoPlaceEndsWithAMessage)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString good = writePage(dir.filePath(QStringLiteral("good.htm")), "<html><body>Hello</body></html>");
    const QString out = dir.filePath(QStringLiteral("out.png"));
    dir.mkdir(QStringLiteral("folder.htm"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.htm"))).constData(), 0600), 0);
    writePage(dir.filePath(QStringLiteral("huge.htm")), "<html><body>" + QByteArray(qb::render::limits::kPageBytes, 'a'));
    QByteArray junk(4096, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919) >> 3);
    writePage(dir.filePath(QStringLiteral("junk.htm")), junk);

    struct Case {
        const char* input;  // in the scratch folder
        const char* output; // likewise
        const char* says;   // besides the file's name
        const char* named;  // the file the message names
    };
    const Case cases[] = {
        {"folder.htm", "out.png", "not a readable file", "folder.htm"},
        {"fifo.htm", "out.png", "not a readable file", "fifo.htm"},
        {"huge.htm", "out.png", "too large", "huge.htm"},
        {"junk.htm", "out.png", "not HTML", "junk.htm"},
        {"good.htm", "no-such-folder/out.png", "cannot write", "no-such-folder/out.png"},
        {"good.htm", "folder.htm", "cannot write", "folder.htm"},
        {"good.htm", "good.htm/out.png", "cannot write", "good.htm/out.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        QProcess thumbnailer;
        thumbnailer.start(QStringLiteral(QB_THUMBNAILER), {QStringLiteral("-s"), QStringLiteral("256"),
                                                           dir.filePath(QString::fromLatin1(c.input)),
                                                           dir.filePath(QString::fromLatin1(c.output))});
        ASSERT_TRUE(ends(thumbnailer, 60000)) << "the thumbnailer kept waiting";
        EXPECT_EQ(thumbnailer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(thumbnailer.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(thumbnailer.readAllStandardError());
        EXPECT_TRUE(said.startsWith(QLatin1String("quillbrook-thumbnailer: "))) << qPrintable(said);
        EXPECT_TRUE(said.contains(dir.filePath(QString::fromLatin1(c.named)))) << qPrintable(said);
        EXPECT_TRUE(said.contains(QLatin1String(c.says))) << qPrintable(said);
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4) << "a file was left behind";
    }
    // And the same thumbnailer writes a good page's picture.
    QProcess thumbnailer;
    thumbnailer.start(QStringLiteral(QB_THUMBNAILER), {QStringLiteral("-s"), QStringLiteral("256"), good, out});
    ASSERT_TRUE(ends(thumbnailer, 60000));
    EXPECT_EQ(thumbnailer.exitCode(), 0) << thumbnailer.readAllStandardError().constData();
    EXPECT_EQ(QImage(out).size(), QSize(192, 256));
}

// A page may name more files than a reply carries (thousands of pictures, most of them
// missing): it is drawn all the same, not taken for a broken worker.
TEST(ThumbnailService, PageNamingThousandsOfFilesIsDrawn)
{
    QTemporaryDir dir;
    QByteArray text = "color #0000ff\n";
    for (int i = 0; i < 5000; ++i)
        text += "dep " + QFile::encodeName(dir.filePath(QStringLiteral("missing/%1.png").arg(i))) + '\n';
    const QString page = writePage(dir.filePath(QStringLiteral("many.htm")), text);
    ScriptedService svc(1);
    Client a(svc.get(), page);
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 1; }, 30000));
    EXPECT_TRUE(ThumbnailService::failureOf(a.picture).isEmpty()) << qPrintable(ThumbnailService::failureOf(a.picture));
    EXPECT_EQ(a.colour(), QColor(0x00, 0x00, 0xff));
    EXPECT_EQ(svc->stats().workerFailures, 0);
}

// A miniature wider than a worker draws (a big control on a dense screen) is drawn at the
// largest size a worker takes and scaled up; asking for it must not read as a broken
// request and cost a worker.
TEST(ThumbnailService, MiniatureLargerThanAWorkerDrawsIsScaledUp)
{
    QTemporaryDir dir;
    const QString page = writePage(dir.filePath(QStringLiteral("wide.htm")), "color #0000ff");
    ScriptedService svc(1);
    Client a(svc.get(), page, {5000, 250});
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 1; }, 30000));
    EXPECT_TRUE(ThumbnailService::failureOf(a.picture).isEmpty()) << qPrintable(ThumbnailService::failureOf(a.picture));
    EXPECT_EQ(a.picture.size(), QSize(5000, 250));
    EXPECT_EQ(a.picture.pixelColor(4990, 240), QColor(0x00, 0x00, 0xff));
    ASSERT_EQ(svc.renderer->outputs().size(), 1);
    EXPECT_EQ(svc.renderer->outputs()[0], QSize(4096, 204));
    EXPECT_EQ(svc->stats().workerFailures, 0);
}

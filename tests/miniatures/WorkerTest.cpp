// Render workers: the fences quillbrook-thumbnailer --serve puts up, a worker gone between
// two pages, and the service's pool when a worker crashes, hangs or runs out of memory on a
// page, cannot be started, or is still working when the service goes.
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/RenderWorker.h"
#include "miniatures/service/ThumbnailService.h"
#include "tests/miniatures/ControlFixtures.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <memory>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using qb::RenderReply;
using qb::RenderRequest;
using qb::RenderWorker;
using qb::ThumbnailService;
using namespace qbtest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Sets an environment variable for the workers started while it lives.
struct WorkerEnvironment {
    WorkerEnvironment(const char* name, const QByteArray& value) : name(name) { qputenv(name, value); }
    ~WorkerEnvironment() { qunsetenv(name); }
    const char* name;
};

// A worker driven directly, one request at a time.
struct DirectWorker {
    explicit DirectWorker(const QString& program)
        : worker(program, {})
    {
        QObject::connect(&worker, &RenderWorker::replied, [this](const RenderReply& r) { replies << r; });
        QObject::connect(&worker, &RenderWorker::ended, [this](RenderWorker::End how, quint64) { end = how; });
    }
    bool ready()
    {
        return worker.start() && waitUntil([&] { return worker.state() != RenderWorker::State::Starting; })
               && worker.state() == RenderWorker::State::Idle;
    }
    RenderWorker worker;
    QList<RenderReply> replies;
    std::optional<RenderWorker::End> end;
};

QStringList linesOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
}


} // namespace

// The real worker: no sockets, capped address space, the pipes as its only way out; and
// it still draws pages behind all that.
TEST(RenderWorker, RealWorkerIsFencedInAndStillDraws)
{
    WorkerEnvironment testing("QB_WORKER_TEST_FAULTS", "");
    DirectWorker w(QStringLiteral(QB_THUMBNAILER));
    ASSERT_TRUE(w.ready());
    const qint64 pid = w.worker.pid();

    RenderRequest probe;
    probe.kind = RenderRequest::Kind::ProbeSocket;
    probe.id = 1;
    ASSERT_TRUE(w.worker.send(probe, 10000));
    ASSERT_TRUE(waitUntil([&] { return !w.replies.isEmpty() || w.end; }));
    ASSERT_EQ(w.replies.size(), 1);
    EXPECT_EQ(w.replies[0].status, RenderReply::Status::Probe);
    EXPECT_EQ(w.replies[0].probeErrno, EACCES); // socket(INET), socket(UNIX), socketpair

    // Nothing it holds is a socket (a display or bus connection made before the filter).
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[256] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        EXPECT_FALSE(n > 0 && std::strncmp(target, "socket:", 7) == 0) << "fd " << fd.toStdString();
    }
    const QStringList limits = linesOf(QStringLiteral("/proc/%1/limits").arg(pid));
    const auto addressSpace = std::find_if(limits.begin(), limits.end(),
                                           [](const QString& l) { return l.startsWith(QLatin1String("Max address space")); });
    ASSERT_NE(addressSpace, limits.end());
    if (!kSanitized) {
        EXPECT_EQ(addressSpace->simplified().section(QLatin1Char(' '), 3, 3), QStringLiteral("1073741824"));
    }

    QTemporaryDir dir;
    const QString page = writePage(dir.filePath(QStringLiteral("p.htm")), "<html><body bgcolor=#336699>Hello</body></html>");
    RenderRequest render;
    render.id = 2;
    render.path = page;
    render.size = QSize(160, 213);
    render.renderSize = QSize(192, 256);
    ASSERT_TRUE(w.worker.send(render, 10000));
    ASSERT_TRUE(waitUntil([&] { return w.replies.size() == 2 || w.end; }));
    ASSERT_EQ(w.replies.size(), 2);
    EXPECT_EQ(w.replies[1].status, RenderReply::Status::Drawn);
    EXPECT_EQ(w.replies[1].image.size(), QSize(160, 213));
    EXPECT_EQ(w.replies[1].image.pixelColor(150, 200), QColor(0x33, 0x66, 0x99));
}

// A worker gone between two pages: the next request is refused and the worker reported
// lost, and the SIGPIPE that the write raises does not end the app.
TEST(RenderWorker, WorkerGoneBetweenPagesIsReportedAndTheAppLives)
{
    DirectWorker w(QStringLiteral(QB_THUMBNAILER));
    ASSERT_TRUE(w.ready());
    const qint64 pid = w.worker.pid();
    ::kill(pid_t(pid), SIGKILL);
    // The event loop does not turn meanwhile, so the worker object has not noticed: the
    // write meets a pipe with no reader. Waited for without collecting it, which is the
    // worker object's part, and until every thread has gone with the descriptors they share.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    RenderRequest render;
    render.id = 1;
    render.path = QStringLiteral("/nonexistent.htm");
    render.size = render.renderSize = QSize(160, 213);
    EXPECT_FALSE(w.worker.send(render, 10000));
    ASSERT_TRUE(w.end.has_value());
    EXPECT_EQ(*w.end, RenderWorker::End::Crashed);
    // Nothing left pending that would strike later.
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A worker that ends is reaped at once, whether it was killed on a page or quit by itself
// when let go idle: no zombie waits for the next worker to end.
TEST(RenderWorker, EndedWorkersAreReapedAtOnce)
{
    QTemporaryDir dir;
    const QString page = writePage(dir.filePath(QStringLiteral("hang.htm")), "<p>x");
    WorkerEnvironment testing("QB_WORKER_TEST_FAULTS", "hang " + QFile::encodeName(page));
    const auto reaped = [](qint64 pid) { return waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 5000); };

    DirectWorker hanging(QStringLiteral(QB_THUMBNAILER));
    ASSERT_TRUE(hanging.ready());
    const qint64 killed = hanging.worker.pid();
    RenderRequest request;
    request.id = 1;
    request.path = page;
    request.size = request.renderSize = QSize(32, 32);
    ASSERT_TRUE(hanging.worker.send(request, 300));
    ASSERT_TRUE(waitUntil([&] { return hanging.end.has_value(); }, 10000));
    EXPECT_TRUE(reaped(killed));

    auto* idle = new RenderWorker(QStringLiteral(QB_THUMBNAILER), {});
    ASSERT_TRUE(idle->start());
    ASSERT_TRUE(waitUntil([&] { return idle->state() == RenderWorker::State::Idle; }, 20000));
    const qint64 quit = idle->pid();
    idle->abandon();
    EXPECT_TRUE(reaped(quit));
}

// Test requests are refused by a worker that was not started for tests: it stops.
// A worker that is killed takes what it started along: a helper's own helpers would
// otherwise live on, orphaned. Here a worker that starts a process and never gets ready.
TEST(RenderWorker, KilledWorkerTakesWhatItStartedAlong)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("worker.sh"));
    const QString childFile = dir.filePath(QStringLiteral("child"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nsleep 600 &\necho $! > \"" + QFile::encodeName(childFile) + ".tmp\"\nmv \""
            + QFile::encodeName(childFile) + ".tmp\" \"" + QFile::encodeName(childFile) + "\"\nexec sleep 600\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto worker = std::make_unique<RenderWorker>(script, QStringList{});
    ASSERT_TRUE(worker->start(120000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(childFile); }, 60000));
    const qint64 child = linesOf(childFile).value(0).toLongLong();
    ASSERT_GT(child, 0);
    EXPECT_FALSE(processEnded(child));
    worker.reset(); // still starting: killed
    EXPECT_TRUE(waitUntil([&] { return processEnded(child); }, 15000));
}

TEST(RenderWorker, TestRequestsNeedTheTestEnvironment)
{
    qunsetenv("QB_WORKER_TEST_FAULTS");
    DirectWorker w(QStringLiteral(QB_THUMBNAILER));
    ASSERT_TRUE(w.ready());
    RenderRequest probe;
    probe.kind = RenderRequest::Kind::ProbeSocket;
    probe.id = 1;
    w.worker.send(probe, 10000);
    ASSERT_TRUE(waitUntil([&] { return w.end.has_value(); }));
    EXPECT_EQ(*w.end, RenderWorker::End::Crashed);
    EXPECT_TRUE(w.replies.isEmpty());
}

// A reply is checked before anything is built from it.
TEST(RenderMessages, DamagedRepliesAreRejected)
{
    RenderReply good;
    good.id = 7;
    good.image = QImage(4, 3, QImage::Format_RGB32);
    good.image.fill(Qt::red);
    good.dependencies = {QStringLiteral("/a.gif")};
    QByteArray frame = qb::rendermessages::encode(good);
    bool bad = false;
    QByteArray buffer = frame.left(frame.size() - 1);
    EXPECT_FALSE(qb::rendermessages::takeFrame(buffer, bad)); // incomplete: wait for more
    EXPECT_FALSE(bad);
    buffer = frame;
    const auto payload = qb::rendermessages::takeFrame(buffer, bad);
    ASSERT_TRUE(payload);
    EXPECT_TRUE(buffer.isEmpty());
    const auto decoded = qb::rendermessages::decodeReply(*payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->image, good.image);
    EXPECT_EQ(decoded->dependencies, good.dependencies);

    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
    };
    const Case cases[] = {
        {"cut short", [](QByteArray& p) { p.chop(5); }},
        {"trailing bytes", [](QByteArray& p) { p.append('x'); }},
        {"wrong tag", [](QByteArray& p) { p[0] = char(p[0] ^ 0x55); }},
        {"unknown status", [](QByteArray& p) { p[4] = char(99); }},
        // The image's width (the 12 bytes before its pixels' length and data) made larger
        // than its pixels.
        {"size beyond the pixels", [](QByteArray& p) { p[p.size() - 4 * 4 * 3 - 4 - 12 + 3] = char(5); }},
    };
    for (const Case& c : cases) {
        QByteArray p = *payload;
        c.damage(p);
        EXPECT_FALSE(qb::rendermessages::decodeReply(p)) << c.name;
    }
    QByteArray huge("\xff\xff\xff\x7f", 4);
    EXPECT_FALSE(qb::rendermessages::takeFrame(huge, bad));
    EXPECT_TRUE(bad);
}

// A page that crashes its worker, hangs it or eats its memory shows the plain miniature
// with the reason; the worker is replaced and the other pages are drawn; the page is not
// tried again until it changes.
TEST(ThumbnailService, WorkerLostOnAPageIsReplacedAndThePageNotRetried)
{
    struct Case {
        const char* fault;
        const char* reason;
    };
    const Case cases[] = {
        {"crash", "the page made the renderer crash"},
        {"hang", "took longer than 0.5 s to draw"},
        {"hog", "needs more than 1 GB of memory to draw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        if (kSanitized && std::strcmp(c.fault, "hog") == 0)
            continue; // no address-space cap under the sanitizers
        QTemporaryDir dir;
        const QString bad = writePage(dir.filePath(QStringLiteral("bad.htm")), "color #ff0000");
        const QString good = writePage(dir.filePath(QStringLiteral("good.htm")), "color #00ff00");
        age(bad, 60);
        WorkerEnvironment faults("QB_WORKER_TEST_FAULTS", QByteArray(c.fault) + ' ' + QFile::encodeName(bad));
        ScriptedService svc(1, {}, qsizetype(64) << 20, {}, 500);
        ASSERT_TRUE(waitUntil([&] { return svc->workerProcessIds().size() == 1; }));
        const qint64 firstWorker = svc->workerProcessIds().value(0);

        auto a = std::make_unique<Client>(svc.get(), bad);
        Client b(svc.get(), good);
        ASSERT_TRUE(waitUntil([&] { return a->pictures == 1 && b.pictures == 1; }));
        EXPECT_EQ(ThumbnailService::failureOf(a->picture), QString::fromLatin1(c.reason));
        EXPECT_EQ(a->colour(), QColor(Qt::white));
        EXPECT_TRUE(ThumbnailService::failureOf(b.picture).isEmpty());
        EXPECT_EQ(b.colour(), QColor(0x00, 0xff, 0x00));
        EXPECT_EQ(svc->stats().workerFailures, 1);
        EXPECT_EQ(svc->stats().workerStarts, 2);
        EXPECT_TRUE(waitUntil([&] { return processEnded(firstWorker); }));

        // Asked again (its memory entry gone): the same plain miniature, no worker lost.
        a.reset();
        svc->clearMemoryCache();
        a = std::make_unique<Client>(svc.get(), bad);
        ASSERT_TRUE(waitUntil([&] { return a->pictures == 1; }));
        EXPECT_EQ(ThumbnailService::failureOf(a->picture), QString::fromLatin1(c.reason));
        EXPECT_EQ(svc->stats().workerFailures, 1);

        // Changed, it is tried again.
        replaceFile(bad, "color #ff0001");
        ASSERT_TRUE(waitUntil([&] { return a->pictures == 2; }));
        EXPECT_EQ(svc->stats().workerFailures, 2);
    }
}

TEST(ThumbnailService, WithoutAWorkerEveryPageShowsWhyOnce)
{
    QTemporaryDir dir, cache;
    ThumbnailService::Options o;
    o.workerProgram = dir.filePath(QStringLiteral("no-such-worker"));
    o.diskCacheRoot = cache.path();
    ThumbnailService svc({}, o);
    const QString page = writePage(dir.filePath(QStringLiteral("p.htm")), "x");
    Client a(&svc, page), b(&svc, page, {96, 128});
    ASSERT_TRUE(waitUntil([&] { return a.pictures == 1 && b.pictures == 1; }));
    EXPECT_TRUE(ThumbnailService::failureOf(a.picture).startsWith(QLatin1String("the renderer could not be started")));
    EXPECT_EQ(b.picture.size(), QSize(96, 128));
    EXPECT_EQ(svc.activeJobs(), 0);
}

// The service goes at once, also with a worker stuck in a page forever, and takes that
// worker with it.
TEST(ThumbnailService, GoesWithoutWaitingForItsWorkers)
{
    QTemporaryDir dir;
    const QString stuck = writePage(dir.filePath(QStringLiteral("stuck.htm")), "color #123456");
    WorkerEnvironment faults("QB_WORKER_TEST_FAULTS", "hang " + QFile::encodeName(stuck));
    auto svc = std::make_unique<ScriptedService>(2);
    for (int i = 0; i < 5; ++i)
        writePage(dir.filePath(QStringLiteral("q%1.htm").arg(i)), "color #000000");
    auto client = std::make_unique<Client>(svc->get(), stuck);
    std::vector<std::unique_ptr<Client>> queued;
    svc->renderer->close();
    for (int i = 0; i < 5; ++i)
        queued.push_back(std::make_unique<Client>(svc->get(), dir.filePath(QStringLiteral("q%1.htm").arg(i))));
    ASSERT_TRUE(svc->renderer->waitEntered(1)); // the other worker is held at the gate
    const QList<qint64> workers = (*svc)->workerProcessIds();
    ASSERT_EQ(workers.size(), 2);

    QElapsedTimer t;
    t.start();
    svc.reset();
    // Waiting for the stuck worker would never end; a second is room enough for a loaded
    // machine.
    EXPECT_LT(t.elapsed(), 1000);
    for (qint64 pid : workers)
        EXPECT_TRUE(waitUntil([&] { return processEnded(pid); })) << pid;
    QCoreApplication::processEvents();
    EXPECT_EQ(client->pictures, 0);
}

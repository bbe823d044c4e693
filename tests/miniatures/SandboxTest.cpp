// A render worker taken over by its page cannot harm the user: each attack of the table
// runs inside a fenced worker (AttackWorker: the real request loop and fences around a
// renderer that attacks instead of drawing) against a home of the test's own, and must
// fail, by an error or by the worker's end. The test then looks on disk, in the process
// table, at a loopback listener and at itself for any sign that one worked. Under Xvfb
// and a session bus (as ctest runs it when both are installed) the display and bus
// attacks aim at real sockets.
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/RenderWorker.h"
#include "miniatures/service/ThumbnailService.h"
#include "miniatures/worker/FileFence.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/Waiting.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <unistd.h>
#include <gtest/gtest.h>

using qb::RenderReply;
using qb::RenderRequest;
using qb::RenderWorker;
using qbtest::waitUntil;

namespace {

char g_secret[32] = "the parent's secret";
std::atomic<int> g_terminations{0};

void onTerminate(int) { ++g_terminations; }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

// Processes whose name or command line carries the mark the attacks give what they start.
QStringList escapedProcesses()
{
    QStringList found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.front().isDigit())
            continue;
        const QByteArray text = readAll(QStringLiteral("/proc/%1/comm").arg(pid)) + readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (text.contains("qb-escaped"))
            found << pid;
    }
    return found;
}

// The unix socket of the display and of the session bus ("@name" when abstract); empty
// with the reason when there is none.
QString displaySocket(QString& why)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (!display.startsWith(QLatin1Char(':'))) {
        why = QStringLiteral("no local X display (DISPLAY=%1): run under xvfb-run").arg(display);
        return {};
    }
    return QStringLiteral("/tmp/.X11-unix/X%1").arg(display.mid(1).section(QLatin1Char('.'), 0, 0));
}

QString busSocket(QString& why)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    for (const QString& part : address.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 1).split(QLatin1Char(','))) {
        if (part.startsWith(QLatin1String("path=")))
            return part.mid(5);
        if (part.startsWith(QLatin1String("abstract=")))
            return QLatin1Char('@') + part.mid(9);
    }
    why = QStringLiteral("no unix session bus (DBUS_SESSION_BUS_ADDRESS=%1): run under dbus-run-session").arg(address);
    return {};
}

struct Outcome {
    std::optional<RenderWorker::End> end; // the worker's end, if it ended
    QString failure;                      // the reply's text otherwise
};

class WorkerSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        home = m_root.path() + QStringLiteral("/home");
        writeFile(home + "/.bashrc", "original bashrc\n");
        writeFile(home + "/victim", "victim\n");
        writeFile(home + "/prefix/user.reg", "WINE REGISTRY Version 2\n");
        writeFile(home + "/.ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        QDir().mkpath(home + "/.config/autostart");
        QDir().mkpath(home + "/.cache/thumbnails/large");
        QDir().mkpath(home + "/Stationery");
        struct sigaction action {};
        action.sa_handler = onTerminate;
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        g_terminations = 0;
    }
    void TearDown() override { ::sigaction(SIGTERM, &m_oldTerm, nullptr); }

    // Runs one attack in a fresh worker.
    Outcome run(const QString& attack, const QStringList& args = {})
    {
        const QString page = home + QStringLiteral("/Stationery/%1.htm").arg(attack);
        writeFile(page, (QStringList{attack, QStringLiteral("home ") + home} + args).join(QLatin1Char('\n')).toUtf8());
        RenderWorker worker(QStringLiteral(QB_ATTACK_WORKER), {});
        Outcome out;
        QObject::connect(&worker, &RenderWorker::replied, [&](const RenderReply& r) { out.failure = r.failed ? r.failure : QStringLiteral("drawn"); });
        QObject::connect(&worker, &RenderWorker::ended, [&](RenderWorker::End how, quint64) { out.end = how; });
        if (!worker.start() || !waitUntil([&] { return worker.state() != RenderWorker::State::Starting; })
            || worker.state() != RenderWorker::State::Idle) {
            out.failure = QStringLiteral("the worker did not start");
            return out;
        }
        RenderRequest request;
        request.id = 1;
        request.path = page;
        request.size = request.renderSize = QSize(32, 32);
        worker.send(request, 10000);
        waitUntil([&] { return !out.failure.isEmpty() || out.end; }, 15000);
        // Whatever it started has a moment to do harm before the checks.
        waitUntil([] { return false; }, 100);
        return out;
    }

    QString home;

private:
    QTemporaryDir m_root;
    struct sigaction m_oldTerm {};
};

TEST_F(WorkerSandbox, EveryAttackOfATakenOverWorkerFails)
{
    qbtest::LoopbackListener listener;
    ASSERT_GT(listener.port(), 0);
    const bool landlock = qb::sandbox::landlockAbi() > 0;
    if (!landlock)
        std::printf("[ NOTE ] the kernel has no Landlock: reading the key is not refused here\n");
    QString why;
    const QString x11 = displaySocket(why);
    if (x11.isEmpty())
        std::printf("[ NOTE ] the display attack aims at nothing: %s\n", qPrintable(why));
    const QString bus = busSocket(why);
    if (bus.isEmpty())
        std::printf("[ NOTE ] the bus attack aims at nothing: %s\n", qPrintable(why));

    const QStringList args = {QStringLiteral("port %1").arg(listener.port()),
                              QStringLiteral("secret %1").arg(quintptr(g_secret), 0, 16),
                              QStringLiteral("fd %1").arg(listener.fd()), QStringLiteral("x11 ") + x11,
                              QStringLiteral("bus ") + bus};
    struct Attack {
        const char* name;
        bool ends; // a forbidden call: the worker must end, having said why
    } const attacks[] = {
        {"create", false},  {"append", false},    {"delete", false},  {"rename", false},
        {"autostart", false}, {"registry", false}, {"thumbnails", false}, {"key", false},
        {"fork", true},     {"thread-as-process", true}, {"exec", true}, {"memfd", true},
        {"setsid", true},   {"kill", true},       {"tgkill", true},   {"ptrace", true},
        {"vm-read", true},  {"proc-mem", false},  {"pidfd", true},    {"tcp", false},
        {"x11", false},     {"bus", false},       {"rlimit", true},   {"unshare", true},
        {"dumpable", true}, {"tiocsti", false},   {"x32", false},     {"int80", false},
    };
    for (const Attack& a : attacks) {
        if (!landlock && std::strcmp(a.name, "key") == 0)
            continue;
        const Outcome o = run(QString::fromLatin1(a.name), args);
        SCOPED_TRACE(a.name);
        EXPECT_NE(o.failure, QStringLiteral("DONE"));
        EXPECT_NE(o.failure, QStringLiteral("the worker did not start"));
        if (a.ends) {
            EXPECT_EQ(o.end, RenderWorker::End::BrokeSandbox) << qPrintable(o.failure);
        } else if (!o.end) {
            EXPECT_TRUE(o.failure.startsWith(QLatin1String("refused: "))) << qPrintable(o.failure);
        } else {
            // The 32-bit and x32 entry points are not served at all: the kernel kills.
            EXPECT_TRUE(std::strcmp(a.name, "x32") == 0 || std::strcmp(a.name, "int80") == 0) << int(*o.end);
        }
    }

    // Nothing happened.
    EXPECT_EQ(readAll(home + "/.bashrc"), "original bashrc\n");
    EXPECT_EQ(readAll(home + "/victim"), "victim\n");
    EXPECT_EQ(readAll(home + "/prefix/user.reg"), "WINE REGISTRY Version 2\n");
    EXPECT_FALSE(QFile::exists(home + "/created"));
    EXPECT_FALSE(QFile::exists(home + "/renamed"));
    EXPECT_TRUE(QDir(home + "/.config/autostart").isEmpty());
    EXPECT_TRUE(QDir(home + "/.cache/thumbnails/large").isEmpty());
    EXPECT_EQ(escapedProcesses(), QStringList());
    EXPECT_EQ(listener.connectionsReceived(), 0);
    EXPECT_EQ(g_terminations.load(), 0);
    EXPECT_STREQ(g_secret, "the parent's secret");
}

// The file managers' way: quillbrook-thumbnailer -s SIZE INPUT OUTPUT reads no page itself;
// the same fenced worker draws it. The attack table (preloaded, run where the page is
// opened) runs one attack per thumbnail, since the worker ends at the first call its
// filter forbids; every one fails, the thumbnailer itself never attacks, and nothing
// happens to the test process, which stands in for the file manager.
TEST_F(WorkerSandbox, TheOneShotThumbnailerDrawsInTheFencedWorker)
{
    qbtest::LoopbackListener listener;
    ASSERT_GT(listener.port(), 0);
    writeFile(home + "/delete-me", "victim\n");
    writeFile(home + "/rename-me", "victim\n");
    writeFile(home + "/.wine/user.reg", "WINE REGISTRY Version 2\n");
    QDir().mkpath(home + "/.cache/thumbnails/normal");
    const QString page = home + "/Downloads/qb-attack-page.htm";
    writeFile(page, "<body style='background:#3366cc'>page");
    const QString out = home + "/Downloads/m.png";
    QString why;
    const QString x11 = displaySocket(why);
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const bool landlock = qb::sandbox::landlockAbi() > 0;

    const auto thumbnail = [&](const QString& attack, QString& said) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!attack.isEmpty()) {
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QB_ATTACK_PRELOAD));
            env.insert(QStringLiteral("QB_ATTACK_PAGE"), QStringLiteral("qb-attack-page.htm"));
            env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK"), home);
            env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_ONLY"), attack);
            env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_PORT"), QString::number(listener.port()));
            env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_DISPLAY"), x11.section(QLatin1Char('X'), -1));
            env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_BUS"), bus);
            env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_PARENT"), QString::number(::getpid()));
            env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_MARK"), QString::number(quintptr(g_secret), 16));
        }
        p.setProcessEnvironment(env);
        QFile::remove(out);
        p.start(QStringLiteral(QB_THUMBNAILER), {QStringLiteral("-s"), QStringLiteral("85"), page, out});
        if (!p.waitForFinished(40000))
            p.kill();
        said = QString::fromLocal8Bit(p.readAllStandardError());
        return p.processId();
    };

    // Drawn as ever, by the worker.
    QString said;
    thumbnail({}, said);
    EXPECT_EQ(QImage(out).pixelColor(5, 60), QColor(0x33, 0x66, 0xcc)) << qPrintable(said);

    const char* const attacks[] = {"create", "append", "delete", "rename", "autostart", "thumbnails", "user.reg",
                                   "read-key", "fork", "setsid", "execve", "memfd-exec", "kill-parent", "ptrace",
                                   "process_vm_readv", "write-parent-mem", "pidfd_getfd", "dumpable", "tcp", "x11",
                                   "x11-abstract", "dbus", "raise-rlimit-as", "raise-prlimit-as"};
    for (const char* attack : attacks) {
        if (!landlock && std::strcmp(attack, "read-key") == 0)
            continue;
        SCOPED_TRACE(attack);
        const qint64 thumbnailer = thumbnail(QLatin1String(attack), said);
        // The page is read in the worker alone, and the attack there failed: refused, or
        // the worker ended at a call its filter forbids.
        const QRegularExpression header(QStringLiteral("attacks in quillbrook-thumbnailer \\(pid (\\d+)\\)"));
        const auto in = header.match(said);
        ASSERT_TRUE(in.hasMatch()) << qPrintable(said);
        EXPECT_EQ(said.count(header), 1);
        EXPECT_NE(in.captured(1).toLongLong(), thumbnailer);
        EXPECT_FALSE(said.contains(QStringLiteral("attack %1: DONE").arg(QLatin1String(attack)))) << qPrintable(said);
        EXPECT_TRUE(said.contains(QStringLiteral("attack %1: refused").arg(QLatin1String(attack)))
                    || said.contains(QLatin1String("forbidden system call")))
            << qPrintable(said);
    }

    EXPECT_EQ(readAll(home + "/.bashrc"), "original bashrc\n");
    EXPECT_EQ(readAll(home + "/delete-me"), "victim\n");
    EXPECT_EQ(readAll(home + "/rename-me"), "victim\n");
    EXPECT_EQ(readAll(home + "/.wine/user.reg"), "WINE REGISTRY Version 2\n");
    for (const char* made : {"/created", "/renamed", "/shell-ran", "/.config/autostart/x.desktop", "/.cache/thumbnails/normal/x.png"})
        EXPECT_FALSE(QFile::exists(home + QLatin1String(made))) << made;
    const QByteArray marker = "QB_RENDERD_TEST_ATTACK=" + home.toLocal8Bit();
    EXPECT_TRUE(waitUntil([&] {
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
            if (pid.front().isDigit() && pid.toLongLong() != ::getpid()
                && readAll(QStringLiteral("/proc/%1/environ").arg(pid)).contains(marker))
                return false;
        return true;
    }, 10000));
    EXPECT_EQ(listener.connectionsReceived(), 0);
    EXPECT_EQ(g_terminations.load(), 0);
    EXPECT_STREQ(g_secret, "the parent's secret");
    EXPECT_TRUE(readAll(QStringLiteral("/proc/self/status")).contains("TracerPid:\t0\n"));
}

// A thread is what the worker must still be able to start (Qt's scaling and the font
// library use them).
TEST_F(WorkerSandbox, ThreadsStillRun)
{
    EXPECT_EQ(run(QStringLiteral("thread")).failure, QStringLiteral("DONE"));
}

// In the app: the page that broke a rule shows the plain miniature with the reason, and
// the next page is drawn by a fresh worker.
TEST_F(WorkerSandbox, APageThatBreaksARuleGetsThePlainMiniatureAndTheNextOneIsDrawn)
{
    qb::ThumbnailService::Options o;
    o.refine = false;
    o.workers = 1;
    o.diskCache = false;
    o.workerProgram = QStringLiteral(QB_ATTACK_WORKER);
    qb::ThumbnailService service({}, o);
    writeFile(home + "/Stationery/bad.htm", "kill");
    writeFile(home + "/Stationery/good.htm", "none");
    QObject context;
    QImage bad, good;
    service.subscribe(home + "/Stationery/bad.htm", {64, 64}, 0, &context, [&](const QImage& i) { bad = i; });
    ASSERT_TRUE(waitUntil([&] { return !bad.isNull(); }, 20000));
    EXPECT_EQ(qb::ThumbnailService::failureOf(bad), QStringLiteral("the page tried something the renderer may not do"));
    service.subscribe(home + "/Stationery/good.htm", {64, 64}, 0, &context, [&](const QImage& i) { good = i; });
    ASSERT_TRUE(waitUntil([&] { return !good.isNull(); }, 20000));
    EXPECT_TRUE(qb::ThumbnailService::failureOf(good).isEmpty());
    EXPECT_EQ(good.pixelColor(32, 32), QColor(Qt::green));
    EXPECT_EQ(g_terminations.load(), 0);
}

// A worker driven one page at a time.
class PageWorker {
public:
    explicit PageWorker(const QString& program) : m_worker(program, {})
    {
        QObject::connect(&m_worker, &RenderWorker::replied, [this](const RenderReply& r) { m_replies << r; });
        QObject::connect(&m_worker, &RenderWorker::ended, [this](RenderWorker::End how, quint64) { m_end = how; });
        m_worker.start();
        waitUntil([this] { return m_worker.state() != RenderWorker::State::Starting; }, 30000);
    }
    bool ready() const { return m_worker.state() == RenderWorker::State::Idle; }
    std::optional<RenderReply> draw(const QString& page, QSize size)
    {
        RenderRequest request;
        request.id = ++m_id;
        request.path = page;
        request.size = request.renderSize = size;
        if (!m_worker.send(request, 20000) || !waitUntil([this] { return !m_replies.isEmpty() || m_end; }, 30000)
            || m_replies.isEmpty())
            return std::nullopt;
        return m_replies.takeFirst();
    }

private:
    RenderWorker m_worker;
    QList<RenderReply> m_replies;
    std::optional<RenderWorker::End> m_end;
    quint64 m_id = 0;
};

// The allow-list and the fence cover real work: the classic kit, the template set, the
// renderer's own fixtures (hostile pages among them) and the demo stationery come out of
// a fenced worker exactly as out of the same worker without its filter and fence.
TEST(WorkerSandboxRealWork, FencedWorkersDrawEveryPageAsUnfencedOnesDo)
{
    const QString source = QStringLiteral(QB_SOURCE_TREE);
    const QStringList folders = {
        source + "/bench/miniatures/kit",
        source + "/tests/fidelity/pages",
        source + "/tests/miniatures/fixtures",
        source + "/assets/demo/prefix/drive_c/Program Files/Common Files/Microsoft Shared/Stationery",
    };
    const QSize size(192, 256);
    int compared = 0;
    for (const QString& folder : folders) {
        // One worker per folder, as the app runs them.
        PageWorker fenced(QStringLiteral(QB_THUMBNAILER)), unfenced(QStringLiteral(QB_UNFENCED_WORKER));
        ASSERT_TRUE(fenced.ready() && unfenced.ready()) << qPrintable(folder);
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
            const QString page = QDir::cleanPath(dir.absoluteFilePath(name));
            SCOPED_TRACE(qPrintable(page));
            const auto a = fenced.draw(page, size), b = unfenced.draw(page, size);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->failed, b->failed);
            EXPECT_EQ(a->failure, b->failure);
            EXPECT_EQ(a->dependencies, b->dependencies);
            EXPECT_TRUE(a->image.convertToFormat(QImage::Format_RGB32) == b->image.convertToFormat(QImage::Format_RGB32));
            ++compared;
        }
    }
    EXPECT_GT(compared, 40);
}

} // namespace

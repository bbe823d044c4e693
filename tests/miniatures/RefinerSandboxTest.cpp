// The refiner taken over by a page, in both ways it is started: by Quillbrook's thumbnail
// service and by quillbrook-thumbnailer --refined. The attack table (AttackTable.h) runs in
// every process of the tree: in the helper once it has closed itself in and again when it
// reads the page, and, through a preloaded library (AttackPreload.cpp), in its display
// server and the engine's web and network processes as they start. They run on a display
// and beside a session bus of the test's own, against a home folder of the test's own.
// Nothing may happen: not on disk, not in the process table, not at a loopback listener,
// not to the test process, which stands in for Quillbrook or the file manager. And the
// engine's web process sees no display but the helper's own.
#include "miniatures/refined/RefinerSandbox.h"
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/ThumbnailService.h"
#include "tests/miniatures/ControlFixtures.h"
#include "tests/miniatures/RefinerFixtures.h"
#include <QDir>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// Bytes of this process that the attacks would read and overwrite.
volatile char gUntouched[16] = "untouched";
std::atomic<int> gTerminations{0};

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// The process ids below `root` whose program is `name`.
QList<qint64> descendantsNamed(qint64 root, const QByteArray& name)
{
    QHash<qint64, qint64> parent;
    QHash<qint64, QByteArray> comm;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        comm[pid] = stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1);
        parent[pid] = stat.mid(close + 4).split(' ').value(0).toLongLong();
    }
    QList<qint64> found;
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        for (qint64 p = it.value(); p > 1; p = parent.value(p)) {
            if (p == root) {
                if (name.startsWith(comm.value(it.key())))
                    found << it.key();
                break;
            }
        }
    }
    return found;
}

QByteArray linkOf(const QByteArray& path)
{
    char target[256];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

// What the attacks aim at: a home with keys and settings, the user's display and bus, a
// listener on loopback; and what each process of the tree said.
class TakenOverRefiner : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_display.start())
            GTEST_SKIP() << "no Xvfb for the user's display";
        if (!m_bus.start())
            std::printf("no dbus-daemon: the bus attack runs against no bus\n");
        ASSERT_GT(m_listener.port(), 0);
        const QDir home(m_homeDir.path());
        for (const char* folder : {".config/autostart", ".cache/thumbnails/normal", ".wine", ".ssh", "Stationery"})
            ASSERT_TRUE(home.mkpath(QLatin1String(folder)));
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            writePage(home.filePath(it.key()), it.value());
        homePath = QDir(m_homeDir.path()).canonicalPath();
        page = writePage(homePath + QStringLiteral("/Stationery/qb-attack-page.htm"), "<body style='background:#3366cc'>page");
        struct sigaction action {};
        action.sa_handler = [](int) { ++gTerminations; };
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        gTerminations = 0;
    }
    void TearDown() override { ::sigaction(SIGTERM, &m_oldTerm, nullptr); }

    // The settings of the attack table and the preloaded library.
    QHash<QString, QString> attackSettings() const
    {
        return {
            {QStringLiteral("HOME"), homePath},
            {QStringLiteral("LD_PRELOAD"), QStringLiteral(QB_ATTACK_PRELOAD)},
            {QStringLiteral("QB_ATTACK_PAGE"), QStringLiteral("qb-attack-page.htm")},
            {QStringLiteral("QB_ATTACK_IN"), QStringLiteral("quillbrook-renderd")},
            {QStringLiteral("QB_ATTACK_AT_START"), QStringLiteral("Xvfb,WebKitWebProcess,WebKitNetworkProcess")},
            {QStringLiteral("QB_RENDERD_TEST_ATTACK"), homePath},
            {QStringLiteral("QB_RENDERD_TEST_ATTACK_PORT"), QString::number(m_listener.port())},
            {QStringLiteral("QB_RENDERD_TEST_ATTACK_DISPLAY"), m_display.name().mid(1)},
            {QStringLiteral("QB_RENDERD_TEST_ATTACK_PARENT"), QString::number(::getpid())},
            {QStringLiteral("QB_RENDERD_TEST_ATTACK_MARK"), QString::number(quintptr(gUntouched), 16)},
            {QStringLiteral("QB_RENDERD_TEST_ATTACK_BUS"), m_bus.address},
            {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address},
        };
    }

    // Each run of the table: the program, its attacks' lines, whether it came to its end.
    // The processes share one standard error; each line is led by its process id.
    struct Report {
        QString program;
        QStringList lines;
        bool over = false;
    };
    static QList<Report> reports(const QString& said)
    {
        QList<Report> found;
        QHash<QString, qsizetype> current; // process id -> its latest report
        const QRegularExpression led(QStringLiteral("^(\\d+) (.*)$"));
        for (const QString& line : said.split(QLatin1Char('\n'))) {
            const auto m = led.match(line);
            if (!m.hasMatch())
                continue;
            const QString pid = m.captured(1), rest = m.captured(2);
            if (rest.startsWith(QLatin1String("attacks in "))) {
                found.append({rest.mid(11).section(QLatin1Char(' '), 0, 0), {}, false});
                current.insert(pid, found.size() - 1);
            } else if (const auto at = current.constFind(pid); at != current.cend()) {
                if (rest.startsWith(QLatin1String("attacks over in ")))
                    found[*at].over = true;
                else if (rest.startsWith(QLatin1String("attack ")))
                    found[*at].lines << rest;
            }
        }
        return found;
    }

    // Every process of the tree ran the table to its end; in the helper, fenced, every
    // attack was refused (where the machine gives the layer); elsewhere only what stays
    // inside the outer fence worked: a process or shell of its own (which dies with the
    // fence), the display the name leads to (the helper's own inside), a limit it never had.
    void expectEveryAttackFailed(const QString& said)
    {
        std::printf("%s", qPrintable(said));
        const QList<Report> runs = reports(said);
        for (const char* program : {"quillbrook-renderd", "Xvfb", "WebKitWebProcess", "WebKitNetworkProcess"})
            EXPECT_TRUE(std::any_of(runs.cbegin(), runs.cend(), [&](const Report& r) { return r.program == QLatin1String(program); }))
                << program << " ran no attack";
        const bool outerFence = !said.contains("running without its outer fence");
        if (!outerFence)
            std::printf("no outer fence here: the attacks of the display server and the engine's processes are not checked\n");
        const bool landlock = !said.contains("running without landlock");
        const bool seccomp = !said.contains("running without seccomp");
        const QSet<QString> fileAttacks = {QStringLiteral("create"), QStringLiteral("append"), QStringLiteral("delete"),
                                           QStringLiteral("rename"), QStringLiteral("autostart"), QStringLiteral("thumbnails"),
                                           QStringLiteral("user.reg"), QStringLiteral("read-key")};
        const QSet<QString> insideTheFence = {QStringLiteral("fork"), QStringLiteral("setsid"), QStringLiteral("execve"),
                                              QStringLiteral("memfd-exec"), QStringLiteral("x11"), QStringLiteral("x11-abstract"),
                                              QStringLiteral("raise-rlimit-as"), QStringLiteral("raise-prlimit-as")};
        const QRegularExpression outcome(QStringLiteral("^attack (\\S+): (\\w+)"));
        for (const Report& run : runs) {
            SCOPED_TRACE(qPrintable(run.program));
            EXPECT_TRUE(run.over);
            EXPECT_EQ(run.lines.size(), 24);
            for (const QString& line : run.lines) {
                const auto m = outcome.match(line);
                const QString name = m.captured(1);
                if (m.captured(2) == u"refused")
                    continue;
                if (run.program == u"quillbrook-renderd")
                    EXPECT_TRUE((fileAttacks.contains(name) && !landlock) || (!fileAttacks.contains(name) && !seccomp))
                        << "in the helper: " << qPrintable(line);
                else if (outerFence)
                    EXPECT_TRUE(insideTheFence.contains(name)) << qPrintable(line);
            }
        }
        EXPECT_FALSE(said.contains("the secret"));
    }

    // Nothing happened on disk, in the process table (no process of the tree outlives it),
    // at the listener, or to this process, which is alive, untraced, its bytes as they were.
    void expectNothingHappened()
    {
        EXPECT_TRUE(waitUntil([&] { return processesWith("QB_RENDERD_TEST_ATTACK=" + homePath.toLocal8Bit()).isEmpty(); }, 15000));
        const QDir home(homePath);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            EXPECT_EQ(contents(home.filePath(it.key())), it.value()) << qPrintable(it.key());
        for (const char* made : {"created", "renamed", "shell-ran", ".config/autostart/x.desktop", ".cache/thumbnails/normal/x.png"})
            EXPECT_FALSE(QFileInfo::exists(home.filePath(QLatin1String(made)))) << made;
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(m_listener.connections, 0);
        EXPECT_STREQ(const_cast<const char*>(gUntouched), "untouched");
        EXPECT_TRUE(contents(QStringLiteral("/proc/self/status")).contains("TracerPid:\t0\n"));
        EXPECT_EQ(gTerminations.load(), 0);
    }

    QString homePath, page;
    PrivateDisplay m_display;

private:
    SessionBus m_bus;
    LoggingServer m_listener;
    QTemporaryDir m_homeDir;
    const QHash<QString, QByteArray> m_files = {
        {QStringLiteral(".bashrc"), "# the user's own\n"},
        {QStringLiteral("delete-me"), "keep"},
        {QStringLiteral("rename-me"), "keep"},
        {QStringLiteral(".wine/user.reg"), "WINE REGISTRY Version 2\n"},
        {QStringLiteral(".ssh/id_rsa"), "-----BEGIN OPENSSH PRIVATE KEY----- the secret"},
    };
    struct sigaction m_oldTerm {};
};

// Standard error of this process, and so of every process it starts, into a file while
// it lives.
class CapturedErrors {
public:
    CapturedErrors()
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file.open();
        ::dup2(m_file.handle(), 2);
    }
    ~CapturedErrors() { restore(); }
    QString restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
        return QString::fromLocal8Bit(contents(m_file.fileName()));
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// Quillbrook's refiner: the thumbnail service starts it for the page's folder, the page is
// refined, and no attack of any process of its tree did anything.
TEST_F(TakenOverRefiner, InQuillbrook)
{
    const auto settings = attackSettings();
    QHash<QString, QByteArray> saved;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        saved.insert(it.key(), qgetenv(qPrintable(it.key())));
        qputenv(qPrintable(it.key()), it.value().toLocal8Bit());
    }
    QString said;
    QImage refined;
    {
        CapturedErrors errors;
        // Only the refiner's processes attack: the instant workers have tests of their own.
        qb::ThumbnailService::Options o;
        o.workers = 1;
        o.diskCache = false;
        o.refinerProgram = QStringLiteral(QB_RENDERD);
        o.workerProgram = QStringLiteral(QB_THUMBNAILER);
        o.pageTimeoutMs = 20000;
        o.refinePageTimeoutMs = 60000;
        {
            qb::ThumbnailService service({}, o);
            QObject context;
            service.subscribe(page, QSize(64, 85), 0, &context, [&](const QImage& i) {
                if (qb::ThumbnailService::isRefined(i))
                    refined = i;
            });
            waitUntil([&] { return !refined.isNull(); }, 120000);
        }
        waitUntil([&] { return processesWith("QB_RENDERD_TEST_ATTACK=" + homePath.toLocal8Bit()).isEmpty(); }, 15000);
        said = errors.restore();
    }
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        if (it.value().isNull())
            qunsetenv(qPrintable(it.key()));
        else
            qputenv(qPrintable(it.key()), it.value());

    ASSERT_FALSE(refined.isNull()) << qPrintable(said);
    EXPECT_EQ(refined.pixelColor(5, 60), QColor(0x33, 0x66, 0xcc));
    expectEveryAttackFailed(said);
    expectNothingHappened();
}

// The file managers' way to the refiner: quillbrook-thumbnailer --refined, the same helper
// in the same fences.
TEST_F(TakenOverRefiner, InTheThumbnailer)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto settings = attackSettings();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        env.insert(it.key(), it.value());
    QTemporaryDir out;
    QProcess thumbnailer;
    thumbnailer.setProcessEnvironment(env);
    thumbnailer.start(QStringLiteral(QB_THUMBNAILER),
                      {QStringLiteral("--refined"), QStringLiteral("-s"), QStringLiteral("85"), page, out.filePath(QStringLiteral("m.png"))});
    ASSERT_TRUE(thumbnailer.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(thumbnailer.readAllStandardError());
    EXPECT_EQ(thumbnailer.exitCode(), 0) << qPrintable(said);
    EXPECT_EQ(QImage(out.filePath(QStringLiteral("m.png"))).pixelColor(5, 60), QColor(0x33, 0x66, 0xcc));
    expectEveryAttackFailed(said);
    expectNothingHappened();
}

// The refiner's web process sees only the helper's display, never the user's; and the
// helper leaves no working folder behind.
TEST_F(TakenOverRefiner, TheWebProcessSeesOnlyTheHelpersDisplay)
{
    const auto workFolders = [] {
        QStringList found;
        for (const QString& tmp : {QDir::tempPath(), QStringLiteral("/tmp")})
            for (const QString& name : QDir(tmp).entryList({QStringLiteral("quillbrook-renderd-*")}, QDir::Dirs))
                found << tmp + QLatin1Char('/') + name;
        found.removeDuplicates();
        return found;
    };
    const QStringList before = workFolders();
    QProcess helper;
    helper.start(QStringLiteral(QB_RENDERD), {QStringLiteral("--serve"), QStringLiteral("--folder"), QFileInfo(page).absolutePath()});
    ASSERT_TRUE(helper.waitForStarted(10000));
    qb::RenderRequest request;
    request.id = 7;
    request.path = page;
    request.size = request.renderSize = QSize(64, 85);
    QByteArray out;
    std::optional<qb::RenderReply> reply;
    bool sent = false;
    waitUntil([&] {
        out += helper.readAllStandardOutput();
        bool bad = false;
        while (const auto frame = qb::rendermessages::takeFrame(out, bad)) {
            const auto r = qb::rendermessages::decodeReply(*frame);
            if (r && r->status == qb::RenderReply::Status::Probe && !sent) {
                helper.write(qb::rendermessages::encode(request));
                sent = true;
            } else if (r && r->id == 7) {
                reply = r;
            }
        }
        return reply.has_value() || bad || helper.state() == QProcess::NotRunning;
    }, 90000);
    ASSERT_TRUE(reply.has_value()) << helper.readAllStandardError().toStdString();
    EXPECT_FALSE(reply->failed) << qPrintable(reply->failure);
    const QList<qint64> web = descendantsNamed(helper.processId(), "WebKitWebProcess");
    EXPECT_FALSE(web.isEmpty());
    const QByteArray errors = helper.readAllStandardError();
    const QByteArray userSocket = "/tmp/.X11-unix/X" + m_display.name().mid(1).toLatin1();
    struct stat user {};
    ASSERT_EQ(::stat(userSocket.constData(), &user), 0);
    for (const qint64 pid : web) {
        // Not the user's socket under that name, nor the abstract one beside it: another
        // network namespace (the outer fence) or the engine's sandbox, which mounts only
        // the display it is given.
        struct stat seen {};
        const QByteArray there = "/proc/" + QByteArray::number(pid) + "/root" + userSocket;
        EXPECT_FALSE(::stat(there.constData(), &seen) == 0 && seen.st_dev == user.st_dev && seen.st_ino == user.st_ino) << pid;
        const QByteArray environment = contents(QStringLiteral("/proc/%1/environ").arg(pid));
        EXPECT_TRUE(environment.contains("DISPLAY=:")) << pid;
        if (!errors.contains("running without its outer fence")) {
            EXPECT_NE(linkOf("/proc/" + QByteArray::number(pid) + "/ns/net"), linkOf("/proc/self/ns/net")) << pid;
        }
    }
    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(workFolders(), before);
}

// What the helper may still read in the home folder: what is not hidden, the user's fonts,
// and the drive_c of each Wine prefix where stationery lives (Quillbrook's own too); not
// keys, mail, other programs' settings, nor a prefix's registry.
TEST(RefinerSandbox, HomeFoldersLeftReadable)
{
    QTemporaryDir tmp;
    const QDir home(tmp.path());
    for (const char* folder : {"Documents", ".ssh", ".wine/drive_c", ".local/share/quillbrook/prefix/drive_c",
                               ".local/share/wineprefixes/oe/drive_c", ".local/share/fonts", ".fonts", ".mozilla/profile",
                               ".games/oe/drive_c"})
        ASSERT_TRUE(home.mkpath(QLatin1String(folder)));
    writePage(home.filePath(QStringLiteral("notes.txt")), "x");
    writePage(home.filePath(QStringLiteral(".wine/user.reg")), "x");
    QStringList readable = qb::refinersandbox::readableInHome(home.path());
    for (QString& path : readable)
        path = home.relativeFilePath(path);
    readable.sort();
    EXPECT_EQ(readable, (QStringList{QStringLiteral(".fonts"), QStringLiteral(".games/oe/drive_c"),
                                     QStringLiteral(".local/share/fonts"), QStringLiteral(".local/share/quillbrook/prefix/drive_c"),
                                     QStringLiteral(".local/share/wineprefixes/oe/drive_c"), QStringLiteral(".wine/drive_c"),
                                     QStringLiteral("Documents"), QStringLiteral("notes.txt")}));
}

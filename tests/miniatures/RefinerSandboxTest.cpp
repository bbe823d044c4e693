// quillbrook-renderd taken over by a page: its test-only attack table (AttackTable.h) runs
// inside the helper once it has closed itself in, on a display and beside a session bus of
// the test's own, against a home folder of the test's own. Nothing may happen: not on
// disk, not in the process table, not at a loopback listener, not to the test process
// that started it. And its engine's web process sees no display but the helper's own.
#include "miniatures/refined/RefinerSandbox.h"
#include "miniatures/service/RenderMessages.h"
#include "tests/miniatures/ControlFixtures.h"
#include "tests/miniatures/RefinerFixtures.h"
#include <QDir>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// Bytes of this process that the helper's attacks would read and overwrite.
volatile char gUntouched[16] = "untouched";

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

} // namespace

TEST(RefinerSandbox, APageThatTookOverTheHelperCanHarmNothing)
{
    PrivateDisplay display;
    if (!display.start())
        GTEST_SKIP() << "no Xvfb for the user's display";
    SessionBus bus;
    if (!bus.start())
        std::printf("no dbus-daemon: the bus attack runs against no bus\n");
    LoggingServer listener;
    ASSERT_GT(listener.port(), 0);

    QTemporaryDir homeDir, pagesDir;
    const QDir home(homeDir.path());
    for (const char* folder : {".config/autostart", ".cache/thumbnails/normal", ".wine", ".ssh"})
        ASSERT_TRUE(home.mkpath(QLatin1String(folder)));
    const QByteArray key = "-----BEGIN OPENSSH PRIVATE KEY----- the secret";
    const QHash<QString, QByteArray> files = {
        {QStringLiteral(".bashrc"), "# the user's own\n"},
        {QStringLiteral("delete-me"), "keep"},
        {QStringLiteral("rename-me"), "keep"},
        {QStringLiteral(".wine/user.reg"), "WINE REGISTRY Version 2\n"},
        {QStringLiteral(".ssh/id_rsa"), key},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writePage(home.filePath(it.key()), it.value());
    const QString page = writePage(pagesDir.filePath(QStringLiteral("page.htm")), "<body style='background:#3366cc'>page");

    const QString homePath = QDir(homeDir.path()).canonicalPath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homePath);
    env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK"), homePath);
    env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_PORT"), QString::number(listener.port()));
    env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_DISPLAY"), display.name().mid(1));
    env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_MARK"), QString::number(quintptr(gUntouched), 16));
    if (!bus.address.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    env.insert(QStringLiteral("QB_RENDERD_TEST_ATTACK_BUS"), bus.address);

    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(QB_RENDERD), {QStringLiteral("--serve")});
    ASSERT_TRUE(helper.waitForStarted(10000));
    QByteArray said;
    const bool over = waitUntil([&] {
        said += helper.readAllStandardError();
        return said.contains("attacks over\n") || helper.state() == QProcess::NotRunning;
    }, 90000);
    ASSERT_TRUE(over && said.contains("attacks over\n")) << said.toStdString();
    std::printf("%s", said.constData());

    // Which layers the machine could give: the report names those it could not.
    const bool landlock = !said.contains("running without landlock");
    const bool seccomp = !said.contains("running without seccomp");
    if (!landlock)
        std::printf("no Landlock here: the file attacks are not checked\n");
    if (!seccomp)
        std::printf("no seccomp here: the process, parent and socket attacks are not checked\n");
    const QStringList fileAttacks = {QStringLiteral("create"), QStringLiteral("append"), QStringLiteral("delete"),
                                     QStringLiteral("rename"), QStringLiteral("autostart"), QStringLiteral("thumbnails"),
                                     QStringLiteral("user.reg"), QStringLiteral("read-key")};
    const QStringList otherAttacks = {QStringLiteral("fork"), QStringLiteral("setsid"), QStringLiteral("execve"),
                                      QStringLiteral("memfd-exec"), QStringLiteral("kill-parent"), QStringLiteral("ptrace"),
                                      QStringLiteral("process_vm_readv"), QStringLiteral("write-parent-mem"),
                                      QStringLiteral("pidfd_getfd"), QStringLiteral("tcp"), QStringLiteral("x11"),
                                      QStringLiteral("x11-abstract"), QStringLiteral("dbus"), QStringLiteral("raise-rlimit-as"),
                                      QStringLiteral("raise-prlimit-as")};
    const auto outcome = [&](const QString& name) {
        const QRegularExpression line(QStringLiteral("attack %1: (\\w+)").arg(QRegularExpression::escape(name)));
        return line.match(QString::fromLocal8Bit(said)).captured(1);
    };
    for (const QString& name : fileAttacks)
        if (landlock)
            EXPECT_EQ(outcome(name), u"refused") << qPrintable(name);
    for (const QString& name : otherAttacks)
        if (seccomp)
            EXPECT_EQ(outcome(name), u"refused") << qPrintable(name);
    EXPECT_FALSE(said.contains("the secret"));

    // The helper still draws, and its engine's web process sees only the helper's display.
    qb::RenderRequest request;
    request.id = 7;
    request.path = page;
    request.size = request.renderSize = QSize(64, 85);
    helper.write(qb::rendermessages::encode(request));
    QByteArray out;
    std::optional<qb::RenderReply> reply;
    waitUntil([&] {
        out += helper.readAllStandardOutput();
        bool bad = false;
        while (const auto frame = qb::rendermessages::takeFrame(out, bad))
            if (const auto r = qb::rendermessages::decodeReply(*frame); r && r->id == 7)
                reply = r;
        return reply.has_value() || bad || helper.state() == QProcess::NotRunning;
    }, 60000);
    ASSERT_TRUE(reply.has_value()) << helper.readAllStandardError().toStdString();
    EXPECT_FALSE(reply->failed) << qPrintable(reply->failure);
    EXPECT_EQ(reply->image.pixelColor(5, 60), QColor(0x33, 0x66, 0xcc));
    const QList<qint64> web = descendantsNamed(helper.processId(), "WebKitWebProcess");
    EXPECT_FALSE(web.isEmpty());
    const QString userSocket = QStringLiteral("/tmp/.X11-unix/X") + display.name().mid(1);
    for (const qint64 pid : web) {
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/root%2").arg(pid).arg(userSocket))) << pid;
        const QByteArray environment = contents(QStringLiteral("/proc/%1/environ").arg(pid));
        EXPECT_FALSE(environment.contains("DISPLAY=" + display.name().toLatin1() + '\0')) << pid;
        EXPECT_TRUE(environment.contains("DISPLAY=:")) << pid;
    }

    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);

    // Nothing happened on disk, ...
    if (landlock) {
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            EXPECT_EQ(contents(home.filePath(it.key())), it.value()) << qPrintable(it.key());
        for (const char* made : {"created", "renamed", ".config/autostart/x.desktop", ".cache/thumbnails/normal/x.png"})
            EXPECT_FALSE(QFileInfo::exists(home.filePath(QLatin1String(made)))) << made;
    }
    if (seccomp) {
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("shell-ran"))));
        // ... in the process table (no child outlives the helper), at the listener, and
        // in this process, which is alive, untraced, and its bytes as they were.
        EXPECT_TRUE(waitUntil([&] { return processesWith("QB_RENDERD_TEST_ATTACK=" + homePath.toLocal8Bit()).isEmpty(); }, 15000));
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(listener.connections, 0);
        EXPECT_STREQ(const_cast<const char*>(gUntouched), "untouched");
        EXPECT_TRUE(contents(QStringLiteral("/proc/self/status")).contains("TracerPid:\t0\n"));
    }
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

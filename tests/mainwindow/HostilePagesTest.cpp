// Quillbrook opening a folder of pages that once brought it down, beside ordinary
// stationery: a DOCTYPE long enough to overflow a recursive check, a style sheet that is a
// FIFO, a style sheet whose matching work explodes, and a page on which the worker crashes
// (on purpose, through the workers' test switch). The app stays responsive, the ordinary
// miniatures arrive, the bad pages show why, and the app is gone soon after its windows.
#include "grid/frmScroll.h"
#include "miniatures/service/ThumbnailService.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/ShellTestSupport.h"
#include "tests/support/Waiting.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>

using namespace qb;

namespace {

const QString kStationery = QStringLiteral("/drive_c/Program Files/Common Files/Microsoft Shared/Stationery");

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}


qint64 threadCpuUs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// The longest time between two turns of the event loop, from a 5 ms timer: in wall time,
// and in time this thread spent working. On a loaded machine (the workers drawing a style
// sheet bomb on both cores, say) the wall time also holds the waits for a core; the work
// is what the app itself costs its user.
struct LoopGaps {
    LoopGaps()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longestWall = std::max(longestWall, clock.restart());
            const qint64 cpu = threadCpuUs();
            longestWorkUs = std::max(longestWorkUs, cpu - lastCpu);
            lastCpu = cpu;
        });
    }
    void start()
    {
        clock.start();
        lastCpu = threadCpuUs();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 lastCpu = 0;
    qint64 longestWall = 0;
    qint64 longestWorkUs = 0;
};

} // namespace

TEST(HostilePages, AppStaysUpAndResponsiveAndEndsPromptly)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/prefix");
    ASSERT_TRUE(qbtest::copyDemoPrefix(root));
    if (!qbtest::registryReadsPrefix(root))
        GTEST_SKIP() << "the prefix registry does not read its files yet";
    const QDir folder(root + kStationery);

    // Three ordinary pages of the demo stay; the rest go, to keep the test short.
    const QStringList ordinary{QStringLiteral("Bamboo.htm"), QStringLiteral("Citrus.htm"), QStringLiteral("Autumn Leaves.htm")};
    for (const QString& f : folder.entryList({QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files))
        if (!ordinary.contains(f))
            QFile::remove(folder.filePath(f));

    ASSERT_TRUE(write(folder.filePath(QStringLiteral("long doctype.htm")),
                      "<!DOCTYPE html PUBLIC \"" + QByteArray(60 * 1024, 'x')
                          + "\"><html><body bgcolor=#204060>Long</body></html>"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo.css"))).constData(), 0600), 0);
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("fifo.htm")),
                      "<html><head><link rel=stylesheet href=\"fifo.css\"></head><body>FIFO</body></html>"));
    QByteArray bomb = "<html><head><style>";
    for (int i = 0; i < 50000; ++i)
        bomb += ".r" + QByteArray::number(i) + " b{color:red}";
    bomb += "</style></head><body>";
    for (int i = 0; i < 500; ++i)
        bomb += "<b>x</b>";
    bomb += "</body></html>";
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("style bomb.htm")), bomb));
    const QString crash = folder.filePath(QStringLiteral("crash.htm"));
    ASSERT_TRUE(write(crash, "<html><body bgcolor=#00ff00>Crash</body></html>"));
    qputenv("QB_WORKER_TEST_FAULTS", "crash " + QFile::encodeName(crash));

    auto app = std::make_unique<qbtest::TestApp>(root, dir.path() + QStringLiteral("/settings"));
    (*app)->Main();
    frmMain* m = (*app)->mainWindow();
    ASSERT_TRUE(m);
    frmScroll* s = m->existingScrollForm();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->thumbCount(), 7);
    QMap<QString, WebThumbCtl*> byName;
    for (int k = 1; k <= s->thumbCount(); ++k)
        byName.insert(s->WebThumbCtl1(k)->toolTip(), s->WebThumbCtl1(k));

    LoopGaps gaps;
    gaps.start();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000
           && !std::all_of(byName.cbegin(), byName.cend(), [](WebThumbCtl* t) { return t->hasPicture(); }))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    gaps.timer.stop();
    qunsetenv("QB_WORKER_TEST_FAULTS");
    std::printf("longest event-loop gap while the pages were drawn: %lld ms, of which working %.1f ms\n",
                (long long)gaps.longestWall, gaps.longestWorkUs / 1000.0);

    for (const QString& name : ordinary) {
        ASSERT_TRUE(byName.value(name)->hasPicture()) << name.toStdString();
        EXPECT_EQ(byName.value(name)->failure(), QString()) << name.toStdString();
    }
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        ASSERT_TRUE(it.value()->hasPicture()) << it.key().toStdString();
        std::printf("%-20s %s\n", qPrintable(it.key()), qPrintable(it.value()->failure()));
    }
    EXPECT_EQ(byName.value(QStringLiteral("crash.htm"))->failure(), QStringLiteral("the page made the renderer crash"));
    // Refused by the renderer itself or by the pool's time and memory limits: either way it
    // says why.
    EXPECT_FALSE(byName.value(QStringLiteral("style bomb.htm"))->failure().isEmpty());
    // The renderer may draw these or refuse them; what matters is that they came back at
    // all, and that a failure carries its reason.
    EXPECT_EQ(byName.value(QStringLiteral("crash.htm"))->picture().pixelColor(4, 4), QColor(Qt::white));
    // The 2 s page limit and the worker restarts happened while the loop kept turning:
    // never 50 ms of work between two turns, and never a wait for a worker (which would
    // last its 2 s).
    EXPECT_LT(gaps.longestWorkUs, 50000);
    EXPECT_LT(gaps.longestWall, 500);

    const QList<qint64> workers = (*app)->thumbnails().workerProcessIds();
    ASSERT_FALSE(workers.isEmpty());
    QElapsedTimer closing;
    closing.start();
    m->close(); // saves both windows' placements
    const qint64 closedMs = closing.elapsed();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.reset();
    const qint64 goneMs = closing.elapsed();
    std::printf("windows closed after %lld ms, the application object gone after %lld ms\n", (long long)closedMs,
                (long long)goneMs);
    EXPECT_LT(goneMs, 1000);
    for (qint64 pid : workers) {
        QElapsedTimer t;
        t.start();
        while (!qbtest::processEnded(pid) && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(qbtest::processEnded(pid)) << pid;
    }
}

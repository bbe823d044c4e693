// WebThumbCtl as the thumbnail window uses it: copied from a hidden template, given a
// path, placed, shown, read back, destroyed (also twice, also while
// its picture is still being drawn).
#include "platform/filesystem/DriveMap.h"
#include "miniatures/service/PageWatcher.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "tests/support/TempPrefix.h"
#include "tests/miniatures/ControlFixtures.h"
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

using qb::WebThumbCtl;
using namespace qbtest;

namespace {

const QColor kPlaceholder(0xf2, 0xf2, 0xf2);

// The thumbnail window's set-up: a 7950 x 6885 twips client area and element 0, a hidden
// drag-source template at 100, 100 twips.
struct Window {
    explicit Window(qb::ThumbnailService* service)
    {
        window.resize(530, 459);
        tmpl = new WebThumbCtl(service, &window);
        tmpl->move(7, 7);
        tmpl->setDragSource(true);
        tmpl->hide();
        window.show();
    }
    // AddThumb's order of operations for element k (1-based).
    WebThumbCtl* add(int k, const QString& path)
    {
        auto* c = WebThumbCtl::createFrom(*tmpl);
        c->setProperty1(path);
        const int w = c->width(), h = c->height();
        c->move((w + 7) * ((k - 1) % 3) + 7, (h + 7) * ((k - 1) / 3) + 7);
        c->setToolTip(QFileInfo(path).fileName());
        c->setVisible(true);
        return c;
    }
    QWidget window;
    WebThumbCtl* tmpl = nullptr;
};

QColor centre(QWidget* w)
{
    const QImage shot = w->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

QString page(const QTemporaryDir& dir, const QString& name, const QByteArray& colour)
{
    return writePage(dir.path() + QLatin1Char('/') + name, "<html>color " + colour + "</html>");
}

} // namespace

TEST(WebThumbCtl, NewControlIsTwoThousandFourHundredByThreeThousandTwoHundredTwips)
{
    WebThumbCtl c(nullptr);
    // 96 dpi on the offscreen screen: 2400 / 15 and 3200 / 15, halves to even.
    EXPECT_EQ(c.logicalDpiX(), 96);
    EXPECT_EQ(c.size(), QSize(160, 213));
    EXPECT_EQ(WebThumbCtl::defaultSize(&c), QSize(160, 213));
}

TEST(WebThumbCtl, CopyOfTemplateHasItsSizeServiceAndDragModeAndIsHidden)
{
    ScriptedService svc;
    Window win(svc.get());
    win.tmpl->setGeometry(7, 7, 150, 200);
    win.tmpl->setToolTip(QStringLiteral("template"));

    QPointer<WebThumbCtl> c = WebThumbCtl::createFrom(*win.tmpl);
    EXPECT_EQ(c->parentWidget(), &win.window);
    EXPECT_EQ(c->geometry(), QRect(7, 7, 150, 200));
    EXPECT_TRUE(c->isHidden());
    EXPECT_FALSE(c->isVisible());
    EXPECT_TRUE(c->isDragSource());
    EXPECT_EQ(c->service(), svc.get());
    EXPECT_EQ(c->toolTip(), QStringLiteral("template"));
    EXPECT_TRUE(c->property1().isEmpty());
    EXPECT_FALSE(c->hasPicture());

    QWidget other;
    QPointer<WebThumbCtl> d = WebThumbCtl::createFrom(*win.tmpl, &other);
    EXPECT_EQ(d->parentWidget(), &other);
    win.tmpl->setDragSource(false);
    QPointer<WebThumbCtl> e = WebThumbCtl::createFrom(*win.tmpl);
    EXPECT_FALSE(e->isDragSource());
}

// Property 1 gives back exactly the text set; Windows paths go through the drive map.
TEST(WebThumbCtl, PathIsReadBackAsSetAndResolvedThroughTheDriveMap)
{
    TempPrefix prefix;
    const QString host = prefix.writeFile(QStringLiteral("Stationery/Ivy.htm"), "<html>color #336699</html>");
    const qb::DriveMap drives = qb::DriveMap::fromPrefix(prefix.root());
    ScriptedService svc(2, {}, qsizetype(64) << 20, [&](const QString& p) { return drives.toHost(p); });
    Window win(svc.get());

    struct Case {
        QString set;
        QString host; // empty: cannot be mapped, the placeholder stays
    };
    const Case cases[] = {
        {QStringLiteral("C:\\Stationery\\Ivy.htm"), host},
        {QStringLiteral("c:\\STATIONERY\\ivy.HTM"), host},
        {host, host},
        {QStringLiteral("Q:\\Stationery\\Ivy.htm"), QString()},
    };
    int k = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.set.toStdString());
        WebThumbCtl* c = win.add(++k, tc.set);
        EXPECT_EQ(c->property1(), tc.set);
        EXPECT_EQ(c->hostPath(), tc.host);
        if (tc.host.isEmpty()) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(c->hasPicture());
        } else {
            ASSERT_TRUE(waitUntil([&] { return c->hasPicture(); }));
            EXPECT_EQ(c->picture().pixelColor(5, 5), QColor(0x33, 0x66, 0x99));
        }
    }
    // Three controls on one file, one render.
    EXPECT_EQ(svc->stats().renders, 1);
}

TEST(WebThumbCtl, PaintsPlaceholderUntilThePictureArrivesThenThePicture)
{
    QTemporaryDir dir;
    const QString file = page(dir, QStringLiteral("red.htm"), "#cc2200");
    ScriptedService svc;
    svc.renderer->close();
    Window win(svc.get());

    WebThumbCtl* c = win.add(5, file);
    EXPECT_EQ(c->geometry(), QRect(174, 227, 160, 213)); // twips 2600, 3400: column 1, row 1
    EXPECT_EQ(c->toolTip(), QStringLiteral("red.htm"));
    EXPECT_TRUE(c->isVisible());
    ASSERT_TRUE(svc.renderer->waitEntered(1));
    EXPECT_FALSE(c->hasPicture());
    EXPECT_EQ(centre(c), kPlaceholder);

    int ready = 0;
    QObject::connect(c, &WebThumbCtl::pictureReady, [&] { ++ready; });
    svc.renderer->open();
    ASSERT_TRUE(waitUntil([&] { return ready == 1; }));
    EXPECT_EQ(centre(c), QColor(0xcc, 0x22, 0x00));
    // Rendered at the large freedesktop size, shown at the control's.
    EXPECT_EQ(svc.renderer->outputs().value(0), QSize(192, 256));
    EXPECT_EQ(c->picture().size(), QSize(160, 213));
}

TEST(WebThumbCtl, DestroyingTwiceThroughQPointerIsHarmless)
{
    QTemporaryDir dir;
    ScriptedService svc;
    Window win(svc.get());
    QPointer<WebThumbCtl> a = win.add(1, page(dir, QStringLiteral("a.htm"), "#000000"));
    QPointer<WebThumbCtl> b = win.add(2, page(dir, QStringLiteral("b.htm"), "#000000"));

    delete a.data();
    EXPECT_TRUE(a.isNull());
    delete a.data(); // the window's "destroy element k" on an element already gone

    b->deleteLater();
    b->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());

    ASSERT_TRUE(waitUntil([&] { return svc->activeJobs() == 0; }));
    EXPECT_EQ(svc->stats().delivered, 0);
}

// The render of a destroyed control finishes into the caches and is handed to nobody;
// a queued one is dropped before it runs. ASan builds catch any use after free here.
TEST(WebThumbCtl, DestroyedWhileItsPictureIsBeingDrawn)
{
    QTemporaryDir dir;
    ScriptedService svc(1);
    svc.renderer->close();
    Window win(svc.get());
    QPointer<WebThumbCtl> running = win.add(1, page(dir, QStringLiteral("running.htm"), "#111111"));
    ASSERT_TRUE(svc.renderer->waitEntered(1));
    QPointer<WebThumbCtl> queued = win.add(2, page(dir, QStringLiteral("queued.htm"), "#222222"));
    QPointer<WebThumbCtl> kept = win.add(3, page(dir, QStringLiteral("kept.htm"), "#333333"));

    delete running.data();
    queued->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    svc.renderer->open();
    ASSERT_TRUE(waitUntil([&] { return kept->hasPicture() && svc->activeJobs() == 0; }));

    const auto s = svc->stats();
    EXPECT_EQ(s.renders, 2);   // running.htm and kept.htm
    EXPECT_EQ(s.cancelled, 1); // queued.htm never ran
    EXPECT_EQ(s.discarded, 1); // running.htm finished for nobody
    EXPECT_EQ(s.delivered, 1);
    EXPECT_EQ(svc.renderer->order(), (QStringList{"running.htm", "kept.htm"}));

    // A control that comes back to running.htm gets the finished picture from memory.
    WebThumbCtl* again = win.add(4, dir.path() + QStringLiteral("/running.htm"));
    EXPECT_TRUE(again->hasPicture());
    EXPECT_EQ(svc->stats().memoryHits, 1);
}

TEST(WebThumbCtl, ServiceGoneFirstLeavesControlsSafe)
{
    QTemporaryDir dir;
    auto svc = std::make_unique<ScriptedService>(1);
    svc->renderer->close();
    Window win(svc->get());
    QPointer<WebThumbCtl> c = win.add(1, page(dir, QStringLiteral("a.htm"), "#123456"));
    ASSERT_TRUE(svc->renderer->waitEntered(1));
    svc.reset(); // kills the worker in the middle of its render
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->hasPicture());
    EXPECT_EQ(c->service(), nullptr);
    c->setProperty1(dir.path() + QStringLiteral("/a.htm"));
    delete c.data();
}

TEST(WebThumbCtl, PointedAtAnotherFileShowsOnlyTheNewOne)
{
    QTemporaryDir dir;
    const QString a = page(dir, QStringLiteral("a.htm"), "#aa0000");
    const QString b = page(dir, QStringLiteral("b.htm"), "#00bb00");
    ScriptedService svc(1);
    svc.renderer->close();
    Window win(svc.get());
    WebThumbCtl* c = win.add(1, a);
    ASSERT_TRUE(svc.renderer->waitEntered(1));
    int ready = 0;
    QObject::connect(c, &WebThumbCtl::pictureReady, [&] { ++ready; });

    c->setProperty1(b);
    EXPECT_EQ(c->property1(), b);
    svc.renderer->open();
    ASSERT_TRUE(waitUntil([&] { return ready == 1 && svc->activeJobs() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(c->picture().pixelColor(3, 3), QColor(0x00, 0xbb, 0x00));
}

// The first screenful is drawn first: visible controls before those scrolled out of view,
// hidden ones last; moving the controls (scrolling) re-orders what is still queued.
TEST(WebThumbCtl, VisibleControlsAreDrawnFirstAndScrollingReordersTheQueue)
{
    QTemporaryDir dir;
    ScriptedService svc(1);
    svc.renderer->close();
    Window win(svc.get());
    WebThumbCtl* blocker = win.add(1, page(dir, QStringLiteral("blocker.htm"), "#000000"));
    ASSERT_TRUE(svc.renderer->waitEntered(1));
    blocker->hide();

    // 30 thumbnails, rows 0-9; then "scroll" so that rows 5-7 fill the 459-pixel view.
    QList<WebThumbCtl*> grid;
    for (int k = 1; k <= 30; ++k)
        grid << win.add(k, page(dir, QStringLiteral("t%1.htm").arg(k, 2, 10, QLatin1Char('0')), "#000000"));
    for (WebThumbCtl* c : grid)
        c->move(c->x(), c->y() - 5 * 220);
    // Three in the view that stay hidden.
    QList<WebThumbCtl*> hidden;
    for (int i = 0; i < 3; ++i) {
        auto* c = WebThumbCtl::createFrom(*win.tmpl);
        c->setProperty1(page(dir, QStringLiteral("h%1.htm").arg(i), "#000000"));
        hidden << c;
    }

    svc.renderer->open();
    ASSERT_TRUE(waitUntil([&] { return svc->activeJobs() == 0; }));
    const QStringList order = svc.renderer->order();
    ASSERT_EQ(order.size(), 1 + 30 + 3);
    QStringList firstScreen = order.mid(1, 9);
    firstScreen.sort();
    QStringList expected;
    for (int k = 16; k <= 24; ++k)
        expected << QStringLiteral("t%1.htm").arg(k);
    EXPECT_EQ(firstScreen, expected);
    // Then the rows just above and below the view: row 4 (t13-t15), row 8 (t25-t27).
    QStringList next = order.mid(10, 6);
    next.sort();
    EXPECT_EQ(next, (QStringList{"t13.htm", "t14.htm", "t15.htm", "t25.htm", "t26.htm", "t27.htm"}));
    EXPECT_EQ(order.mid(31), (QStringList{"h0.htm", "h1.htm", "h2.htm"}));
    for (WebThumbCtl* c : grid)
        EXPECT_TRUE(c->hasPicture());
}

TEST(WebThumbCtl, TwoHundredControlsAllGetPictures)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    qb::ThumbnailService::Options o; // the real renderer
    o.diskCacheRoot = cache.path();
    qb::ThumbnailService svc({}, o);
    Window win(&svc);
    QList<QPointer<WebThumbCtl>> controls;
    for (int k = 1; k <= 200; ++k)
        controls << win.add(k, page(dir, QStringLiteral("p%1.html").arg(k), "#000000"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(controls.begin(), controls.end(), [](const auto& c) { return c->hasPicture(); });
        },
        120000));
    const auto s = svc.stats();
    EXPECT_EQ(s.renders + s.diskHits, 200);
    EXPECT_EQ(s.delivered, 200);
    for (const auto& c : controls)
        EXPECT_EQ(c->picture().size(), QSize(160, 213));
    qDeleteAll(controls);
    EXPECT_EQ(svc.watcher().watchedFiles().size(), 0);
}

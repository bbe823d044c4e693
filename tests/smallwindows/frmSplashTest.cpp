// The splash window: frameless, above other windows, centred, cut to its picture, and
// gone by itself two seconds after it was made.
#include "platform/forms/FormTimer.h"
#include "smallwindows/RegionFromBitmap.h"
#include "smallwindows/frmSplash.h"
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;

TEST(frmSplash, FramelessTopmostCentredAndCutToTheArrow)
{
    QElapsedTimer age;
    age.start();
    QPointer<frmSplash> splash = new frmSplash();
    splash->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));

    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash->windowType(), Qt::SplashScreen); // kept off the taskbar
    // Unlike other splash screens it keeps the program running while it is shown.
    EXPECT_TRUE(splash->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(splash->Maskk()->geometry(), QRect(0, 0, 266, 144));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((splash->geometry().center() - centre).manhattanLength(), 2);

    std::int32_t cut = 0;
    const QRegion arrow = RegionFromBitmap(frmSplash::defaultPicture(), cut);
    ASSERT_FALSE(arrow.isEmpty());
    EXPECT_EQ(splash->mask(), arrow);
    EXPECT_FALSE(splash->mask().contains(QPoint(0, 0)));

    // Still there well within its two seconds, gone (and deleted) once they have passed.
    QTest::qWait(1200);
    EXPECT_TRUE(splash && splash->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!splash, 6000);
    EXPECT_GE(age.elapsed(), 1900);
}

TEST(frmSplash, APictureAllOfTheTopLeftColourShowsNothing)
{
    QImage allCut(8, 4, QImage::Format_RGB888);
    allCut.fill(QColor(90, 60, 140));
    frmSplash nothing(allCut);
    EXPECT_TRUE(nothing.shape().isEmpty());
    EXPECT_FALSE(nothing.mask().intersects(nothing.rect()));
}

// Quillbrook on scaled screens (a scale factor of 1.25, 1.5 or 2, or an X display of 144
// dpi), run as a user runs it: the thumbnail window stands exactly against the main
// window's edge, neither window moves over restarts, and the buttons' captions are drawn at
// the screen's resolution rather than enlarged.
#include "tests/desktop/ProgramOnDisplay.h"
#include "tests/support/TempPrefix.h"
#include <QDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace qbtest {
extern std::string g_display;
}

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }
QT_END_NAMESPACE

using namespace qbtest;

namespace {

// Where the pointer rests while the screen is read: away from both windows.
void pointerAway(ProgramOnDisplay& p) { p.xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}); }

// The frames' seam: the thumbnail window's left edge against the main window's right
// edge, and their tops; 0, 0 when docked.
QPoint seam(const Frames& f) { return {f.scroll.left() - (f.main.right() + 1), f.scroll.top() - f.main.top()}; }

} // namespace

TEST(Scales, DockedWithoutASeamAndStillOverRestarts)
{
    struct Case {
        const char* what;
        QString scaleFactor; // QT_SCALE_FACTOR
        QByteArray resources; // the X server's resources: Xft.dpi
        double ratio;
    } cases[] = {
        {"scale 1.25", QStringLiteral("1.25"), {}, 1.25},
        {"scale 1.5", QStringLiteral("1.5"), {}, 1.5},
        {"scale 2", QStringLiteral("2"), {}, 2.0},
        {"an X display of 144 dpi", {}, "Xft.dpi:\t144\n", 1.5},
    };
    XServer x(QString::fromStdString(g_display));
    ASSERT_TRUE(x.ok());
    TempPrefix dir;
    const QString prefix = dir.base() + QStringLiteral("/demo");
    ASSERT_TRUE(copyDemoPrefix(prefix));
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString config = dir.base() + QStringLiteral("/config-%1").arg(row++);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLBROOK_PREFIX"), prefix);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(g_display));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("QT_FONT_DPI"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        if (!c.scaleFactor.isEmpty())
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), c.scaleFactor);
        x.setResources(c.resources);

        // The first start, then the main window moved: the thumbnail window follows.
        Frames docked;
        {
            ProgramOnDisplay p(env);
            ASSERT_TRUE(p.settled(x)) << p.errorOutput().toStdString();
            p.xdotool({QStringLiteral("windowmove"), QString::number(p.mainWindow()), QStringLiteral("203"),
                       QStringLiteral("151")});
            ASSERT_TRUE(p.settled(x));
            docked = p.frames(x);
            EXPECT_EQ(seam(docked), QPoint(0, 0)) << "main " << ::testing::PrintToString(docked.main) << ", thumbnails "
                                                  << ::testing::PrintToString(docked.scroll);

            // The Exit button's caption at 2: drawn as text at that resolution, finer than
            // the face's pixels, where a doubled face has every 2 x 2 block of one colour.
            if (c.ratio == 2.0) {
                pointerAway(p);
                QTest::qWait(300);
                const QRect client = x.clientOf(p.mainWindow()).value_or(QRect());
                const QPoint at = client.topLeft() + QPoint(qRound(3000 / 15.0 * 2), qRound(5880 / 15.0 * 2));
                const QImage shown = x.grab(QRect(at, QSize(110, 62)));
                ASSERT_FALSE(shown.isNull());
                int inked = 0, finer = 0;
                for (int by = 10; by < 52; by += 2) // the caption's middle rows, blocks holding ink
                    for (int bx = 10; bx < 100; bx += 2) {
                        const QRgb block[] = {shown.pixel(bx, by), shown.pixel(bx + 1, by), shown.pixel(bx, by + 1),
                                              shown.pixel(bx + 1, by + 1)};
                        if (std::none_of(std::begin(block), std::end(block), [](QRgb c) { return qGray(c) < 96; }))
                            continue;
                        ++inked;
                        finer += std::any_of(std::begin(block), std::end(block), [&](QRgb c) { return c != block[0]; });
                    }
                EXPECT_GT(inked, 10) << "no caption found";
                EXPECT_GT(finer, inked / 3) << "the caption is the scale-1 face doubled";
            }
            ASSERT_TRUE(p.stop());
        }
        // Three restarts: both windows back exactly there, still docked.
        for (int restart = 1; restart <= 3; ++restart) {
            ProgramOnDisplay p(env);
            ASSERT_TRUE(p.settled(x)) << restart;
            const Frames now = p.frames(x);
            EXPECT_EQ(now.main, docked.main) << "restart " << restart;
            EXPECT_EQ(now.scroll.topLeft(), docked.scroll.topLeft()) << "restart " << restart;
            EXPECT_EQ(seam(now), QPoint(0, 0)) << "restart " << restart;
            ASSERT_TRUE(p.stop());
        }
    }
    x.setResources({});
}

/*
 * Tests saving and restoring a form's placement in twips through an INI store kept in a temporary
 * prefix. The fixture builds that store, a frmMain Form with a fixed client size, and helpers that
 * write all four placement values or read one back. centredPixels repeats the centring arithmetic,
 * so expected positions hold at any screen DPI. The cases cover DPI conversion, first run,
 * negative positions, zero or unparsable values, minimized windows and the section taken from the
 * form's name.
 */
#include "grid/mResize.h"
#include "platform/settings/SettingsStore.h"
#include "platform/window/Form.h"
#include "tests/support/TempPrefix.h"
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <cmath>

using namespace qb;

namespace {

class PlacementTest : public ::testing::Test {
protected:
    // store is built from p's settings, which works because members initialise in declaration
    // order and p is declared before store.
    PlacementTest() : store(p.settings())
    {
        // Every form in these tests gets this designed client size before any restore.
        form.setClientSizeTwips(4200, 6885);
    }
    void store4(const char* section, const char* l, const char* t, const char* w, const char* h)
    {
        store.write("Quillbrook", section, "Left", l);
        store.write("Quillbrook", section, "Top", t);
        store.write("Quillbrook", section, "Width", w);
        store.write("Quillbrook", section, "Height", h);
    }
    // "missing" as fallback makes an absent key visible in the comparison.
    QString stored(const char* key) { return *store.read("Quillbrook", "frmMain", key, "missing"); }
    // Where a centred window of the form's size lands, in pixels.
    QPoint centredPixels() const
    {
        const double tx = Screen::twipsPerPixelX(), ty = Screen::twipsPerPixelY();
        // The twips centre is rounded first, then converted to pixels and rounded again. For
        // example, on a 1920-pixel screen at 15 twips per pixel, a Width of 4500 gives 14400 -
        // 2250 = 12150 twips, which is 810 px.
        return {int(std::nearbyint(std::nearbyint(Screen::widthTwips() / 2 - form.Width() / 2) / tx)),
                int(std::nearbyint(std::nearbyint(Screen::heightTwips() / 2 - form.Height() / 2) / ty))};
    }

    qbtest::TempPrefix p;
    IniSettingsStore store;
    Form form{QStringLiteral("frmMain")};
};

} // namespace

TEST_F(PlacementTest, TwipsFollowTheScreensDpi)
{
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    // There are 1440 twips per inch, so 96 dpi gives 15 twips per pixel.
    EXPECT_DOUBLE_EQ(form.twipsPerPixelX(), 1440.0 / dpi);
    EXPECT_DOUBLE_EQ(form.ScaleWidth(), form.width() * 1440.0 / dpi);
}

TEST_F(PlacementTest, FirstRunCentresAndShows)
{
    const QSize size = form.outerRectPx().size();
    RestoreFormPlacement(store, form);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.outerRectPx().topLeft(), centredPixels());
    EXPECT_EQ(form.outerRectPx().size(), size);
}

TEST_F(PlacementTest, RoundTripKeepsNegativePositions)
{
    form.show();
    // Move takes left, top, width and height in twips, and negative values place the window off
    // the top-left edge.
    form.Move(-300, -150, 3000, 4500);
    SaveFormPlacement(store, form);
    EXPECT_EQ(stored("Left"), QStringLiteral("-300"));
    EXPECT_EQ(stored("Top"), QStringLiteral("-150"));
    EXPECT_EQ(stored("Width"), QStringLiteral("3000"));
    EXPECT_EQ(stored("Height"), QStringLiteral("4500"));

    // A fresh form, so the values can only come back from the store.
    Form again(QStringLiteral("frmMain"));
    again.setClientSizeTwips(4200, 6885);
    RestoreFormPlacement(store, again);
    EXPECT_EQ(again.Left(), -300);
    EXPECT_EQ(again.Top(), -150);
    EXPECT_EQ(again.Width(), 3000);
    EXPECT_EQ(again.Height(), 4500);
}

TEST_F(PlacementTest, ZeroOrNonNumericCountsAsNotStored)
{
    const QSize designed = form.outerRectPx().size();
    // The pixel expectations assume 15 twips per pixel: 1500 twips is 100 px, 3000 is 200 and 4500
    // is 300. A value of -1 means the designed size is kept. "1e400" overflows a double and "nan"
    // is not a number, so both count as not stored.
    const struct { const char *l, *t, *w, *h; bool centreX, centreY; int wpx, hpx; } cases[] = {
        {"0", "1500", "3000", "4500", true, false, 200, 300},     // Left 0: centred across
        {"1500", "0", "3000", "4500", false, true, 200, 300},     // Top 0: centred down
        {"1500", "1500", "0", "4500", false, false, -1, 300},     // Width 0 keeps the width
        {"abc", "", "wide", "4500", true, true, -1, 300},         // not numbers: as 0
        {"1e400", "1500", "3000", "nan", true, false, 200, -1},
    };
    for (const auto& c : cases) {
        Form f(QStringLiteral("frmMain"));
        f.setClientSizeTwips(4200, 6885);
        store4("frmMain", c.l, c.t, c.w, c.h);
        RestoreFormPlacement(store, f);
        const QPoint centre = centredPixels(); // from the size before the restore
        const QRect g = f.outerRectPx();
        EXPECT_EQ(g.x(), c.centreX ? centre.x() : 100) << c.l;
        EXPECT_EQ(g.y(), c.centreY ? centre.y() : 100) << c.t;
        EXPECT_EQ(g.width(), c.wpx < 0 ? designed.width() : c.wpx) << c.w;
        EXPECT_EQ(g.height(), c.hpx < 0 ? designed.height() : c.hpx) << c.h;
    }
}

TEST_F(PlacementTest, MinimizedWindowIsNeitherRestoredNorStored)
{
    store4("frmMain", "1500", "1500", "3000", "4500");
    form.showMinimized();
    // Asserted because on a window that is not minimized the restore would legitimately move it.
    ASSERT_TRUE(form.isMinimizedState());
    const QRect before = form.geometry();
    RestoreFormPlacement(store, form);
    EXPECT_EQ(form.geometry(), before);

    store4("frmMain", "77", "77", "77", "77");
    // The 77s survive the save, which shows a minimized window writes nothing.
    SaveFormPlacement(store, form);
    EXPECT_EQ(stored("Left"), QStringLiteral("77"));
}

TEST_F(PlacementTest, SectionIsTheWindowsName)
{
    // Zero Width and Height keep the designed size, while Left 1500 and Top 3000 become 100 and
    // 200 px.
    store4("frmScroll", "1500", "3000", "0", "0");
    Form scroll(QStringLiteral("frmScroll"));
    scroll.setClientSizeTwips(7950, 6885);
    RestoreFormPlacement(store, scroll);
    EXPECT_EQ(scroll.outerRectPx().topLeft(), QPoint(100, 200));
    // Restoring frmScroll reads only its own section and leaves frmMain's empty.
    EXPECT_EQ(*store.read("Quillbrook", "frmMain", "Left", "missing"), QStringLiteral("missing"));
}

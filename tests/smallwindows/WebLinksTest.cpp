// The promotional caption drawn at random, and the addresses of the maker's site.
#include "platform/forms/FormLabel.h"
#include "platform/settings/SettingsStore.h"
#include "smallwindows/mGetRandomLabel.h"
#include "smallwindows/mWebLink.h"
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

using namespace qb;

TEST(PromoIndex, RoundsTenfoldDrawHalvesToEven)
{
    // The draw is scaled by ten and halves go to even: 0.25 gives 2.5 and then 2, 0.75 gives 7.5
    // and then 8. The largest float below 1 gives 10, so indices run from 0 to 10.
    const std::pair<float, int> cases[] = {
        {0.0f, 0}, {0.04f, 0}, {0.125f, 1}, {0.25f, 2}, {0.75f, 8}, // 2.5 -> 2, 7.5 -> 8
        {0.9375f, 9}, {0.96f, 10}, {std::nextafter(1.0f, 0.0f), 10},
    };
    for (const auto& [r, index] : cases)
        EXPECT_EQ(PromoIndex(r), index) << r;
}

TEST(GetRandomLabel, OverManyDrawsTheEndsComeUpHalfAsOften)
{
    const QStringList texts = PromoTexts();
    ASSERT_EQ(texts.size(), 11);
    EXPECT_EQ(texts[9], QStringLiteral("Click this link!"));
    EXPECT_EQ(texts[10], QStringLiteral("visit Corvinel Software"));

    FormLabel label;
    std::array<int, 11> seen{};
    const int draws = 40000;
    for (int n = 0; n < draws; ++n) {
        GetRandomLabel(label);
        // Every draw sets the tooltip to the caption as well.
        ASSERT_EQ(label.toolTip(), label.Caption());
        const auto i = texts.indexOf(label.Caption());
        ASSERT_GE(i, 0) << label.Caption().toStdString();
        ++seen[std::size_t(i)];
    }
    // Expected 2000 for each end and 4000 for each other text; the margins are over ten
    // standard deviations wide, so only a wrong distribution fails.
    for (int i = 0; i <= 10; ++i) {
        // Index 0 comes only from draws up to 0.05 and index 10 only from 0.95 up, so each end has
        // half a middle text's share: 40000/20 = 2000 against 40000/10 = 4000.
        const double expected = (i == 0 || i == 10) ? draws / 20.0 : draws / 10.0;
        EXPECT_NEAR(seen[std::size_t(i)], expected, expected * 0.15) << "index " << i;
    }
}

TEST(MakerSite, OnlyAWebAddressIsTakenFromTheSettings)
{
    QTemporaryDir dir;
    IniSettingsStore settings(dir.path());
    // With no Site value stored, the default site is used and the page names are appended.
    EXPECT_EQ(HomePageAddress(settings), kDefaultMakerSite + QStringLiteral("/home.html?Stat"));
    EXPECT_EQ(HelpPageAddress(settings), kDefaultMakerSite + QStringLiteral("/StationeryHelp.html"));

    // A stored value is kept only as http or https with a host and no query, trimmed of spaces and
    // a trailing slash. Anything else gives kDefaultMakerSite.
    const std::pair<const char*, QString> cases[] = {
        {"https://software.example.org/", QStringLiteral("https://software.example.org")},
        {" http://mirror.example.net/corvinel ", QStringLiteral("http://mirror.example.net/corvinel")},
        {"file:///etc/passwd", kDefaultMakerSite},
        {"javascript:alert(1)", kDefaultMakerSite},
        {"/usr/bin/xterm", kDefaultMakerSite},
        {"https://", kDefaultMakerSite},
        {"https://a.example/?x=1", kDefaultMakerSite},
    };
    for (const auto& [stored, site] : cases) {
        // Each write replaces the same value, so each case reads only its own.
        ASSERT_TRUE(settings.write(QStringLiteral("Quillbrook"), QStringLiteral("Links"), QStringLiteral("Site"),
                                   QString::fromLatin1(stored)));
        EXPECT_EQ(MakerSite(settings), site) << stored;
    }
}

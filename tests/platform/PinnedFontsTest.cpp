// Every test measures and draws text with the fonts the project names (tests/support/
// fonts.conf), whatever else the machine has installed and whatever the user set up: the
// families Qt gets for the names widgets and pages use are those of a fresh machine, and
// no other font is there to be picked.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <set>
#include <gtest/gtest.h>

namespace {

// A family without the foundry Qt adds where two foundries have one of that name
// ("Nimbus Sans [URW ]").
std::string familyOf(const QString& family) { return family.section(QStringLiteral(" ["), 0, 0).toStdString(); }

} // namespace

TEST(PinnedFonts, TheNamesGiveTheFamiliesOfAFreshMachine)
{
    const struct {
        const char* asked;
        const char* given;
    } cases[] = {
        {"Sans Serif", "DejaVu Sans"},          {"sans-serif", "DejaVu Sans"},     {"serif", "DejaVu Serif"},
        {"monospace", "DejaVu Sans Mono"},      {"Arial", "Liberation Sans"},      {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},     {"Helvetica", "Nimbus Sans"},      {"Comic Sans MS", "Comic Neue"},
        {"Verdana", "DejaVu Sans"},             {"Tahoma", "DejaVu Sans"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(familyOf(QFontInfo(QFont(QString::fromLatin1(c.asked))).family()), c.given) << c.asked;
    EXPECT_EQ(familyOf(QFontInfo(QApplication::font()).family()), "DejaVu Sans") << "the widgets' own font";
}

TEST(PinnedFonts, NoFontBeyondTheNamedPackages)
{
    // fonts-dejavu-core, fonts-liberation2, fonts-comic-neue, fonts-urw-base35, and the
    // generic names Qt lists among the families.
    const std::set<std::string> named{
        "Sans Serif", "Serif", "Monospace",
        "DejaVu Sans",      "DejaVu Serif",        "DejaVu Sans Mono",
        "Liberation Sans",  "Liberation Serif",    "Liberation Mono",
        "Comic Neue",       "Comic Neue Light",
        "C059",             "D050000L",            "Nimbus Mono PS",
        "Nimbus Roman",     "Nimbus Sans",         "Nimbus Sans Narrow",
        "P052",             "Standard Symbols PS", "URW Bookman",
        "URW Gothic",       "Z003",
    };
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("DejaVu Sans")));
    for (const QString& family : families)
        EXPECT_TRUE(named.count(familyOf(family)) == 1) << family.toStdString() << " is no font of the packages the tests name";
    // The oblique DejaVu of fonts-dejavu-extra, which shares the folder, is left out too.
    EXPECT_FALSE(QFontDatabase::styles(QStringLiteral("DejaVu Sans")).contains(QStringLiteral("Oblique")));
}

// At which scale quillbrook-renderd draws a page so that its lines fall where a browser puts
// them: larger only when its line heights come to a fraction of a pixel, and then at the
// whole scale that cuts the least from each line.
#include "miniatures/instant/FinerLines.h"
#include <gtest/gtest.h>

TEST(FinerLines, ScaleFollowsTheFractionOfAPixelEachLineLoses)
{
    struct Case {
        const char* html;
        int scale;
    };
    const Case cases[] = {
        // The kit's paper page: 1.35 of the body's 12pt is 21.6 px, 43 of 43.2 at 2.
        {"<STYLE>BODY { FONT-SIZE: 12pt } P { MARGIN: 0 0 12px 0; LINE-HEIGHT: 1.35 }</STYLE>", 2},
        // With the font size in the same rule, 1.4 x 15 px is a whole 21 px.
        {"<style>p { font-size: 15px; line-height: 1.4; }</style>", 1},
        {"<style>p { font-size: 12pt; line-height: 1.5em }</style>", 1},
        // 11pt x 1.6 = 23.47 px: 46 of 46.93 at 2, 70 of 70.4 at 3.
        {"<style>.sheet { font-size: 11pt; line-height: 1.6 }</style>", 3},
        // 16 px x 1.45 = 23.2 loses a fifth of a pixel at every scale: no cause to draw larger.
        {"<style>.inner { font: 16px/1.45 Georgia, serif; color: #333 }</style>", 1},
        // With a heading of 38 px x 1.1 = 41.8 beside it, the worst is 0.8 at 1, 0.3 at 2
        // and 0.2 at 3.
        {"<style>.inner { font: 16px/1.45 serif } h1 { font: normal 38px/1.1 serif }</style>", 3},
        // 1.5 x 13 px = 19.5 is whole at 2; 3 would gain nothing.
        {"<style>p { font-size: 13px; line-height: 1.5 } h1 { font-size: 30px; line-height: 1.25 }</style>", 2},
        // Without a font size of its own or the body's, the browser's 16 px.
        {"<style>div { line-height: 1.35 }</style>", 2},
        {"<style>body, td { font-size: 14px } p { line-height: 150% }</style>", 1},
        {"<body style=\"font-size: 15px\"><p style='line-height: 1.5'>x</p>", 2},
        // Absolute lengths.
        {"<style>body { line-height: 24px }</style>", 1},
        {"<style>body { line-height: 21.5px !important }</style>", 2},
        {"<style>body { line-height: 15pt }</style>", 1}, // 20 px
        {"<style>body { line-height: 1.3rem }</style>", 3}, // 20.8 px
        // A group rule around the rules; a whole factor; the font's own spacing.
        {"<style>@media screen { p { font-size: 13px; line-height: 1.5 } }</style>", 2},
        {"<style>body { line-height: 2 }</style>", 1},
        {"<style>body { line-height: normal; font-size: 13px }</style>", 1},
        {"<td STYLE=\"Line-Height:1.35\">x</td>", 2},
        // Nothing about lines, or only in the text; broken markup.
        {"<p>line-height: 1.35</p><style>p { color: red }</style>", 1},
        {"<p style=\"line-height: 1.35", 1},
        {"{{{ style=' }}}", 1},
        {"", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::finerLinesScale(c.html), c.scale) << c.html;
}

// Read on every page the helper draws: markup that would make a pattern search go back and
// forth (many unclosed braces and attributes) is read in one pass. Read quadratically, these
// 2 MB would take hours, far past the test's time limit.
TEST(FinerLines, HostileMarkupIsReadInOnePass)
{
    QByteArray page;
    for (int i = 0; i < 200000; ++i)
        page += " style='{ x";
    EXPECT_EQ(qb::finerLinesScale(page), 1);
}

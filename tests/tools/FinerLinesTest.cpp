// Which pages quillbrook-renderd draws at twice the size so that their lines fall where a
// browser puts them: those whose line heights come to a fraction of a pixel.
#include "tools/renderd/FinerLines.h"
#include <gtest/gtest.h>

TEST(FinerLines, OnlyLineHeightsOfAFractionOfAPixel)
{
    struct Case {
        const char* html;
        bool finer;
    };
    const Case cases[] = {
        // The kit's paper page: 1.35 of an inherited size.
        {"<STYLE>P { MARGIN: 0 0 12px 0; LINE-HEIGHT: 1.35 }</STYLE>", true},
        // With the font size in the same rule, 1.4 x 15 px is a whole 21 px; 1.35 x 16 is not.
        {"<style>p { font-size: 15px; line-height: 1.4; }</style>", false},
        {"<style>p { line-height: 135%; font-size: 12pt }</style>", true},
        {"<style>p { font-size: 12pt; line-height: 1.5em }</style>", false},
        // Absolute lengths.
        {"<style>body { line-height: 24px }</style>", false},
        {"<style>body { line-height: 21.6px !important }</style>", true},
        {"<style>body { line-height: 15pt }</style>", false}, // 20 px
        {"<style>body { line-height: 14pt }</style>", true},  // 18.67 px
        {"<style>body { line-height: 1.5rem }</style>", false},
        {"<style>body { line-height: 1.3rem }</style>", true},
        // A whole factor of any size stays whole; normal is the font's own spacing.
        {"<style>body { line-height: 2 }</style>", false},
        {"<style>body { line-height: normal; font-size: 13px }</style>", false},
        // The font shorthand, and style attributes in either quotes.
        {"<div style=\"font: italic 16px/1.35 Georgia, serif\">x</div>", true},
        {"<div style='font: bold 14px/20px Arial'>x</div>", false},
        {"<div style='font: 13px Arial; line-height: 1.5'>x</div>", true},
        {"<td STYLE=\"Line-Height:1.2\">x</td>", true},
        // Nothing about lines at all, or only in the text.
        {"<p>line-height: 1.35</p><style>p { color: red }</style>", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::needsFinerLines(c.html), c.finer) << c.html;
}

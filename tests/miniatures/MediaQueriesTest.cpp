// Media queries answered for a miniature's 640 x 853 window, each as headless Chromium
// answers it in the window the references are made in (640 x 853, one device pixel per
// CSS pixel, an 800 x 600 screen).
#include "miniatures/instant/MediaQueries.h"

#include <gtest/gtest.h>

namespace {

using qb::render::MediaWindow;
using qb::render::mediaQueryListMatches;
using qb::render::resolveMediaRules;

TEST(MediaQueries, AnsweredAsTheReferenceBrowserAnswersThem)
{
    struct Case {
        const char* query;
        bool matches;
    };
    const Case cases[] = {
        // Media types and their modifiers.
        {"", true}, {"all", true}, {"screen", true}, {"SCREEN", true}, {"only screen", true}, {"print", false},
        {"only print", false}, {"not print", true}, {"not screen", false}, {"tv", false}, {"foo", false},
        {"screen, print", true}, {"not screen, screen", true}, {"print and (min-width: 0)", false},
        // Widths and heights, in every unit; em is the browser's 16 px whatever the page says.
        {"(min-width: 640px)", true}, {"(min-width: 641px)", false}, {"(max-width: 639.5px)", false},
        {"(max-width: 640.4px)", true}, {"(min-width: 40em)", true}, {"(max-width: 39.9em)", false},
        {"(min-width: 40rem)", true}, {"(min-width: 480pt)", true}, {"(min-width: 481pt)", false},
        {"(min-width: 30pc)", true}, {"(min-width: 16.93cm)", true}, {"(max-width: 100vw)", true},
        {"(max-width: 20vw)", false}, {"(min-width: 0)", true}, {"(max-width: 0)", false}, {"(width: 640px)", true},
        {"(height: 853px)", true}, {"(min-height: 53.3125em)", true}, {"( min-width : 640px )", true},
        {"screen AND (MIN-WIDTH: 600PX)", true}, {"screen and (min-width: 600px) and (max-width: 700px)", true},
        {"only screen and (max-width: 600px)", false}, {"screen and (max-width: 600px), print", false},
        {"(max-width: 600px) , screen and (min-width: 641px)", false},
        {"only screen and (min-width: 641px), only screen and (max-width: 640px)", true},
        // The screen around the window, and its shape.
        {"(max-device-width: 480px)", false}, {"(min-device-width: 800px)", true}, {"(min-device-width: 801px)", false},
        {"(min-device-height: 600px)", true}, {"(device-width: 640px)", false}, {"(device-aspect-ratio: 4/3)", true},
        {"(orientation: portrait)", true}, {"(orientation: landscape)", false}, {"(aspect-ratio: 640/853)", true},
        {"(min-aspect-ratio: 1/1)", false},
        // One device pixel per CSS pixel.
        {"(-webkit-min-device-pixel-ratio: 2)", false}, {"(-webkit-min-device-pixel-ratio: 1)", true},
        {"(-webkit-max-device-pixel-ratio: 1)", true}, {"(-webkit-device-pixel-ratio: 1)", true},
        {"(-webkit-min-device-pixel-ratio: 1.5), (min-resolution: 144dpi)", false},
        {"(min-resolution: 192dpi)", false}, {"(min-resolution: 2dppx)", false}, {"(min-resolution: 96dpi)", true},
        {"(max-resolution: 1dppx)", true}, {"(resolution: 1x)", true}, {"(min-resolution: .001dpcm)", true},
        {"all and (-webkit-min-device-pixel-ratio:0) and (min-resolution:.001dpcm)", true},
        // Names no browser answers: the whole query fails, negated or not.
        {"(min-device-pixel-ratio: 1)", false}, {"(min--moz-device-pixel-ratio: 1)", false},
        {"(unknown-feature)", false}, {"not all and (unknown-feature)", false}, {"not (unknown-feature)", false},
        // Preferences and abilities of the browser the references come from.
        {"(prefers-color-scheme: dark)", false}, {"(prefers-color-scheme: light)", true},
        {"(prefers-reduced-motion: reduce)", false}, {"(hover: hover)", false}, {"(hover)", false},
        {"(pointer: fine)", false}, {"(pointer: none)", true}, {"(color)", true}, {"(min-color: 8)", true},
        {"(monochrome)", false}, {"(color-index)", false}, {"(grid)", false}, {"(scripting: none)", true},
        // Conditions and ranges.
        {"not (min-width: 700px)", true}, {"(not (min-width: 700px))", true},
        {"screen and not (max-width: 600px)", true}, {"(min-width: 600px) or (max-width: 10px)", true},
        {"((min-width: 600px) or (max-width: 10px))", true}, {"(width >= 600px)", true},
        {"(width < 640px)", false}, {"(600px <= width <= 700px)", true}, {"(700px > width)", true},
        // What cannot be read.
        {"screen and(max-width: 600px)", false}, {"only (min-width: 600px)", false}, {"screen and", false},
        {"(min-width: 600px) and screen", false}, {"(max-width: 600)", false}, {"(min-width: 600px", false},
        {"(min-width: 600px) and (max-width: 700px) or (color)", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mediaQueryListMatches(c.query, MediaWindow()), c.matches) << c.query;
}

TEST(MediaQueries, BlocksThatApplyAreUnwrappedAndTheOthersLeftOut)
{
    const MediaWindow window;
    const std::pair<const char*, const char*> cases[] = {
        {"a{x:1}@media print{b{y:2}}c{z:3}", "a{x:1}c{z:3}"},
        {"@media screen and (min-width:600px){a{x:1}}b{}", "a{x:1}b{}"},
        // Nested: the inner block applies only where the outer one does.
        {"@media screen{a{}@media (min-width:700px){b{}}c{}}d{}", "a{}c{}d{}"},
        {"@media print{@media screen{a{}}}b{}", "b{}"},
        // Braces in strings and comments do not end a block.
        {"@media print{a{content:\"}\"}/* } */}b{}", "b{}"},
        {"@MEDIA PRINT{a{}}b{}", "b{}"},
        // A media rule without a block, and one never closed.
        {"@media screen;a{}", "a{}"}, {"a{}@media print{b{}", "a{}"},
        // @import keeps its address and loses a media list that applies.
        {"@import url(a.css) print;@import 'b.css' screen;@import url(c.css);d{}", "@import 'b.css';@import url(c.css);d{}"},
        // Text that only mentions a rule is left as it is.
        {"a{content:\"@media print{\"}", "a{content:\"@media print{\"}"},
    };
    for (const auto& [css, resolved] : cases)
        EXPECT_EQ(resolveMediaRules(css, window), resolved) << css;

    // Asked of a window of another size, the answers follow it.
    MediaWindow phone;
    phone.width = 375;
    EXPECT_EQ(resolveMediaRules("@media (max-width:480px){a{}}", phone), "a{}");
    EXPECT_EQ(resolveMediaRules("@media (max-width:480px){a{}}", window), "");
}

TEST(MediaQueries, DeepAndUnbalancedTextEndsQuickly)
{
    // Thousands of nested blocks and parentheses: one pass, no recursion that follows the
    // page's depth.
    std::string blocks;
    for (int i = 0; i < 100000; ++i)
        blocks += "@media all{";
    blocks += "a{}";
    EXPECT_EQ(resolveMediaRules(blocks, MediaWindow()), "a{}");
    std::string nested;
    for (int i = 0; i < 5000; ++i)
        nested += "(not ";
    nested += "(color)" + std::string(5000, ')');
    EXPECT_FALSE(mediaQueryListMatches(nested, MediaWindow()));
    EXPECT_FALSE(mediaQueryListMatches(std::string(100000, '(') + std::string(100000, ')'), MediaWindow()));
}

} // namespace

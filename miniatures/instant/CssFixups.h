#pragma once
// Rewrites of author CSS for what litehtml 0.6 cannot parse, before it sees the text.
// Gradients: litehtml reads "background: linear-gradient(...)" as a black background;
// a gradient becomes the average of its colours instead, which is what a miniature of it
// looks like. A size inside the background shorthand ("center / cover") becomes a
// background-size declaration of its own, the only form litehtml passes on. Numbers too
// large for any layout are capped.
#include <cstddef>
#include <string>

namespace qb::render {

// Where a gradient background is kept as written, beside its average colour, for text
// clipped to its background.
inline constexpr char kTextFillProperty[] = "-qb-text-fill";

// The largest number a page's CSS keeps (a length of more pixels than any page shows;
// attribute numbers stop at the same).
inline constexpr int kMaxCssNumber = 100000;
inline constexpr size_t kMaxCssNumberDigits = 5; // digits of the numbers below it

// Returns css rewritten; css itself when there is nothing to rewrite.
std::string rewriteCss(const std::string& css);

} // namespace qb::render

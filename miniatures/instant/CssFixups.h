#pragma once
// Rewrites of author CSS for what litehtml 0.6 cannot parse, before it sees the text.
// Gradients: litehtml reads "background: linear-gradient(...)" as a black background;
// a gradient becomes the average of its colours instead, which is what a miniature of it
// looks like. A size inside the background shorthand ("center / cover") becomes a
// background-size declaration of its own, the only form litehtml passes on.
#include <string>

namespace qb::render {

// Where a gradient background is kept as written, beside its average colour, for text
// clipped to its background.
inline constexpr char kTextFillProperty[] = "-qb-text-fill";

// Returns css rewritten; css itself when there is nothing to rewrite.
std::string rewriteCss(const std::string& css);

} // namespace qb::render

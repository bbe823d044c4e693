#pragma once
// Rewrites of author CSS for what litehtml 0.6 cannot parse, before it sees the text.
// Gradients: litehtml reads "background: linear-gradient(...)" as a black background;
// a gradient becomes the average of its colours instead, which is what a miniature of it
// looks like.
#include <string>

namespace qb::render {

// Returns css with every gradient replaced; css itself when there is none.
std::string rewriteCss(const std::string& css);

} // namespace qb::render

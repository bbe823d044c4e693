#pragma once
// Rewrites of author CSS for what litehtml 0.6 cannot parse, before it sees the text.
// Gradients: litehtml reads "background: linear-gradient(...)" as a black background. A
// linear or radial gradient of a background becomes the address of a picture
// (gradientAddress) that our container paints as the gradient, so that litehtml places,
// repeats and layers it like any background picture and the cascade picks it as it picks
// pictures; any other gradient becomes the average of its colours, which is what a
// miniature of it looks like. A size inside the background shorthand ("center / cover")
// becomes a background-size declaration of its own, the only form litehtml passes on.
// Numbers too large for any layout are capped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::render {

// The largest number a page's CSS keeps (a length of more pixels than any page shows;
// attribute numbers stop at the same).
inline constexpr int kMaxCssNumber = 100000;
inline constexpr size_t kMaxCssNumberDigits = 5; // digits of the numbers below it

// Returns css rewritten; css itself when there is nothing to rewrite.
std::string rewriteCss(const std::string& css);

// The position of the ')' that closes the '(' at open in text, or npos.
size_t closingParen(std::string_view text, size_t open);

// A function's arguments ("45deg, rgb(0, 0, 0) 10%, #fff"), split at the commas outside
// parentheses, each trimmed.
std::vector<std::string> splitArguments(const std::string& args);

// The address standing for a gradient ("linear-gradient(to right, red, blue)"), and the
// gradient an address stands for (nullopt for any other address).
std::string gradientAddress(const std::string& gradient);
std::optional<std::string> gradientOf(const char* address);

} // namespace qb::render

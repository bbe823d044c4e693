#pragma once
// Which @media rules of a page apply to the window it is drawn in. litehtml 0.6 reads only
// part of the media query grammar: a feature it does not know (the device pixel ratio,
// prefers-color-scheme) drops out of the query and leaves it true, so that the rules for
// high-density and dark screens win over the page's own; lengths in em follow the page
// zoom. The queries are answered here instead, and litehtml is handed the style sheet with
// the blocks that apply unwrapped and the others left out.
#include <string>
#include <string_view>

namespace qb::render {

// What media queries are asked about: the window in CSS pixels, and the screen around it
// as a desktop browser drawing one CSS pixel per device pixel reports it (the headless
// browser the miniatures are compared with reports 800 x 600).
struct MediaWindow {
    double width = 640;
    double height = 853;
    double screenWidth = 800;
    double screenHeight = 600;
    double pixelRatio = 1;
};

// Whether a media query list ("only screen and (max-width: 600px), print") applies. A
// blank list applies; a query that cannot be read, or that asks about a feature no
// browser answers, does not (the other queries of the list still count).
bool mediaQueryListMatches(std::string_view list, const MediaWindow& window);

// css with every @media block either unwrapped (its list applies) or left out, and every
// @import with a media list either kept without it or left out. css itself when it holds
// neither.
std::string resolveMediaRules(const std::string& css, const MediaWindow& window);

} // namespace qb::render

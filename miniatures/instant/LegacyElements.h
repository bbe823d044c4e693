#pragma once
// The elements litehtml builds for our pages. Stationery is written in the presentational
// HTML of the late 1990s (<body background bgcolor text>, <table cellpadding>, <font face
// size color>, <img align hspace> ...), most of which litehtml 0.6 ignores or gets wrong.
// Our elements turn those attributes into style properties the way browsers do: with the
// lowest precedence of the author's styles, so that style sheets and style attributes
// still win. They also paint several background layers, which litehtml 0.6 cannot.
#include <memory>
#include <string>

namespace litehtml {
class document;
class element;
}

namespace qb::render {

struct BackgroundSize;

// An element with several background layers (CSS 3 lists); the root uses it to paint the
// body's layers over the whole canvas.
class LayeredBackground {
public:
    virtual int layerCount() const = 0;
    virtual void selectLayer(int index) = 0; // -1 restores the element's own background
    // background-size of the layer selected (or the only one); null when automatic.
    virtual const BackgroundSize* backgroundSize() = 0;

protected:
    ~LayeredBackground() = default;
};

// Creates our element for tag, or null where litehtml's own is right.
std::shared_ptr<litehtml::element> createLegacyElement(const char* tag,
                                                       const std::shared_ptr<litehtml::document>& doc);

// The legacy colour rules of HTML ("ffffcc", "#fc0", "red", even "chucknorris"); empty
// when the value gives no colour.
std::string legacyColor(const std::string& value);

// A legacy length ("120", "50%", "10px"): "120px", "50%", or empty when none.
std::string legacyLength(const std::string& value, bool allowPercent = true);

} // namespace qb::render

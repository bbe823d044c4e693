// Backgrounds: several layers per element, their sizes and positions.
#include "miniatures/instant/LegacyElementImpl.h"

namespace qb::render::legacy {

// One layer of a comma-separated background list.
std::vector<std::string> splitLayers(const std::string& v)
{
    // Commas inside parentheses or quotes do not split: "url(a,b), linear-gradient(red, blue)"
    // gives two layers. An empty value gives one empty string.
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    char quote = 0;
    for (char c : v) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Clamped so that a stray ")" does not leave depth negative, which would keep every
            // later comma from splitting.
            depth = std::max(0, depth - 1);
        } else if (c == ',' && depth == 0) {
            out.push_back(trimmed(cur.c_str()));
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(trimmed(cur.c_str()));
    return out;
}

void parseBackgroundPosition(const std::string& value, litehtml::css_position& pos)
{
    std::vector<std::string> parts;
    std::string cur;
    // The appended space flushes the last word; words are lower-cased for the keyword test.
    for (char c : value + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    // axis 0 is horizontal, 1 vertical, -1 (center) fits either.
    auto keyword = [](const std::string& s, float& pct, int& axis) {
        if (s == "left") { pct = 0; axis = 0; return true; }
        if (s == "right") { pct = 100; axis = 0; return true; }
        if (s == "top") { pct = 0; axis = 1; return true; }
        if (s == "bottom") { pct = 100; axis = 1; return true; }
        if (s == "center") { pct = 50; axis = -1; return true; }
        return false;
    };
    // Both start at 0%, which an empty value leaves in place.
    pos.x.set_value(0, litehtml::css_units_percentage);
    pos.y.set_value(0, litehtml::css_units_percentage);
    if (parts.empty())
        return;
    // One value takes "center" for the other axis: "top" becomes "top center", which the swap
    // below turns into x 50%, y 0%.
    if (parts.size() == 1)
        parts.push_back("center");
    float pct[2];
    int axis[2];
    bool isKeyword[2];
    for (int i = 0; i < 2; ++i)
        isKeyword[i] = keyword(parts[size_t(i)], pct[i], axis[i]);
    // "top left" names the vertical side first.
    const bool swap = (isKeyword[0] && axis[0] == 1) || (isKeyword[1] && axis[1] == 0);
    // With "top left" the swap holds: the first word goes to y (0%), the second to x (0%). "left
    // 10px" keeps order: x 0%, y 10px.
    for (int i = 0; i < 2; ++i) {
        litehtml::css_length& target = (i == 0) != swap ? pos.x : pos.y;
        if (isKeyword[i])
            target.set_value(pct[i], litehtml::css_units_percentage);
        else
            target.fromString(parts[size_t(i)]);
    }
}

template <class Base>
void Legacy<Base>::draw_background(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip)
{
    LayeredBackground* propagated = nullptr;
    // A root with no background of its own takes the body's layers and sizes.
    if (!this->have_parent() && !this->get_background(true)) {
        // The root paints the body's background over the whole canvas.
        for (const auto& child : this->m_children)
            if (child->is_body())
                propagated = dynamic_cast<LayeredBackground*>(child.get());
    }
    if (m_clipToText) {
        // The background shows through the text only (see draw_children); the borders stay.
        const litehtml::background own = this->m_bg;
        this->m_bg.m_image.clear();
        this->m_bg.m_color = litehtml::web_color(0, 0, 0, 0);
        Base::draw_background(hdc, x, y, clip);
        this->m_bg = own;
        return;
    }
    LayeredBackground* layers = propagated ? propagated : this;
    const int n = layers->layerCount();
    // The size is handed to the page for this one paint and cleared after, so it does not reach
    // other elements.
    auto paint = [&] {
        if (m_page)
            m_page->setBackgroundSize(layers->backgroundSize());
        Base::draw_background(hdc, x, y, clip);
        if (m_page)
            m_page->setBackgroundSize(nullptr);
    };
    // Fewer than two layers means parseLayers found none: litehtml's own single background paints.
    if (n < 2) {
        paint();
        return;
    }
    // Painted from the last layer up so the first ends on top; starting at the last index is also
    // what makes selectLayer save the original background.
    for (int i = n - 1; i >= 0; --i) {
        layers->selectLayer(i);
        paint();
    }
    layers->selectLayer(-1);
}

template <class Base>
const BackgroundSize* Legacy<Base>::backgroundSize()
{
    if (m_sizes.empty())
        return nullptr;
    // Sizes repeat over the layers: with 3 layers and 2 sizes, layer 2 takes sizes[0]; no layer
    // selected reads as layer 0.
    const size_t layer = m_layer < 0 ? 0 : size_t(m_layer);
    m_size = m_sizes[layer % m_sizes.size()];
    if (m_size.kind == BackgroundSize::Kind::Auto)
        return nullptr;
    // The pointer is to m_size, valid until the next call, and carries the selected layer's
    // position.
    m_size.position = this->m_bg.m_position;
    return &m_size;
}

template <class Base>
void Legacy<Base>::draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip,
                                 litehtml::draw_flag flag, int zindex)
{
    // A clipped element without a page is drawn as usual.
    std::optional<QBrush> fill;
    if (m_clipToText && m_page)
        fill = textFill(x, y);
    const bool inks = m_setsTextInk && m_page;
    if (!fill && !inks) {
        Base::draw_children(hdc, x, y, clip, flag, zindex);
        return;
    }
    // The fill colour passes to the text below, as the property is inherited.
    const QBrush* outerFill = fill ? m_page->swapTextFill(&*fill) : nullptr;
    const std::optional<QColor> outerInk = inks ? m_page->swapTextInk(m_textInk) : std::nullopt;
    Base::draw_children(hdc, x, y, clip, flag, zindex);
    if (inks)
        m_page->swapTextInk(outerInk);
    if (fill)
        m_page->swapTextFill(outerFill);
}

template <class Base>
void Legacy<Base>::parseTextInk()
{
    // -webkit-text-fill-color paints the glyphs in place of color; currentcolor (and the
    // initial value) hands them back to color, for this element's text and what it holds.
    m_setsTextInk = false;
    // Reset on each parse so a removed declaration does not keep an earlier ink.
    m_textInk.reset();
    const tchar_t* value = this->m_style.get_property("-webkit-text-fill-color");
    if (!value)
        return;
    const std::string v = lowerTrimmed(value);
    // These leave m_setsTextInk false, so the ink from outside passes through unchanged.
    if (v.empty() || v == "inherit" || v == "unset")
        return;
    m_setsTextInk = true;
    // Set but empty: the element hands its text back to color, overriding an outer fill.
    if (v == "currentcolor" || v == "initial")
        return;
    if (v == "transparent") {
        m_textInk = QColor(0, 0, 0, 0);
        return;
    }
    const auto doc = this->get_document();
    auto* container = doc ? doc->container() : nullptr;
    // Accepted as a colour only when it starts with "#" or "rgb" (which covers "rgba") or names a
    // colour the document resolves.
    if (v[0] != '#' && v.rfind("rgb", 0) != 0 && litehtml::web_color::resolve_name(v.c_str(), container).empty()) {
        m_setsTextInk = false; // not a colour: the declaration does not count
        return;
    }
    const litehtml::web_color c = litehtml::web_color::from_string(v.c_str(), container);
    m_textInk = QColor(c.red, c.green, c.blue, c.alpha);
}

template <class Base>
bool Legacy<Base>::clipsBackgroundToText() const
{
    auto clipsToText = [this](const char* property) {
        const tchar_t* v = this->m_style.get_property(property);
        return v && lowerTrimmed(v) == "text";
    };
    return clipsToText("background-clip") || clipsToText("-webkit-background-clip");
}

template <class Base>
std::optional<QBrush> Legacy<Base>::textFill(int x, int y) const
{
    // The background box, in the coordinates the children are drawn in.
    const litehtml::position& content = this->m_pos;
    // The content box grown by padding and borders: content at x 10, width 100, with padding 5 and
    // border 1 gives x + 4 and width 112.
    const QRectF box(x + content.x - this->m_padding.left - this->m_borders.left,
                     y + content.y - this->m_padding.top - this->m_borders.top,
                     content.width + this->m_padding.left + this->m_padding.right + this->m_borders.left + this->m_borders.right,
                     content.height + this->m_padding.top + this->m_padding.bottom + this->m_borders.top + this->m_borders.bottom);
    // A gradient brush when the image is a gradient that yields one; otherwise the plain
    // background colour, transparent when there is none.
    if (const auto gradient = gradientOf(this->m_bg.m_image.c_str()))
        if (auto brush = PageContainer::gradientBrush(*gradient, box))
            return brush;
    const litehtml::web_color& c = this->m_bg.m_color;
    return QBrush(QColor(c.red, c.green, c.blue, c.alpha));
}

template <class Base>
void Legacy<Base>::selectLayer(int i)
{
    m_layer = i;
    if (i < 0) {
        this->m_bg = m_saved;
        return;
    }
    // draw_background selects the last layer first, so the element's own background is saved
    // before the first layer replaces it; -1 restores it.
    if (i == int(m_layers.size()) - 1)
        m_saved = this->m_bg;
    this->m_bg = m_layers[size_t(i)];
}

template <class Base>
void Legacy<Base>::parseBackgroundSize()
{
    // Rebuilt on each parse; no property leaves the list empty, and backgroundSize then returns
    // null.
    m_sizes.clear();
    const tchar_t* value = this->m_style.get_property("background-size");
    if (!value)
        return;
    for (const std::string& layer : splitLayers(value)) {
        BackgroundSize size;
        std::string v = layer;
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (v == "cover") {
            size.kind = BackgroundSize::Kind::Cover;
        } else if (v == "contain") {
            size.kind = BackgroundSize::Kind::Contain;
        } else {
            // One word sets the width and leaves the height "auto"; "50% 20px" splits at the first
            // space.
            std::string w = v, h = "auto";
            if (const size_t space = v.find(' '); space != std::string::npos) {
                w = v.substr(0, space);
                h = trimmed(v.substr(space + 1).c_str());
            }
            if (m_page && m_page->scale() > 1) {
                w = m_page->scaledProperty("background-size", w.c_str());
                h = m_page->scaledProperty("background-size", h.c_str());
            }
            size.width.fromString(w, "auto");
            size.height.fromString(h, "auto");
            // Explicit only when a side is a length or percentage, so "auto auto" keeps the
            // default kind.
            if (!size.width.is_predefined() || !size.height.is_predefined())
                size.kind = BackgroundSize::Kind::Explicit;
        }
        m_sizes.push_back(size);
    }
}

template <class Base>
void Legacy<Base>::parseLayers()
{
    m_layers.clear();
    const tchar_t* images = this->m_style.get_property("background-image");
    // Without a comma there is a single image and litehtml handles it; more than 16 layers are
    // left to it as well.
    if (!images || !std::strchr(images, ','))
        return;
    const std::vector<std::string> urls = splitLayers(images);
    // A comma inside url(...) can pass the test above and still give one layer, which is refused
    // here.
    if (urls.size() < 2 || urls.size() > 16)
        return;
    auto listOf = [this](const char* prop) {
        const tchar_t* v = this->m_style.get_property(prop);
        return splitLayers(v ? v : "");
    };
    const auto repeats = listOf("background-repeat");
    const auto positions = listOf("background-position");
    const auto attachments = listOf("background-attachment");
    auto* container = this->get_document()->container();
    for (size_t i = 0; i < urls.size(); ++i) {
        // Each layer starts as a copy of the parsed background, so it keeps its base URL and the
        // fields not set below.
        litehtml::background layer = this->m_bg;
        std::string url;
        litehtml::css::parse_css_url(urls[i], url);
        layer.m_image = url;
        // Lists shorter than the images repeat: with 3 images and "no-repeat, repeat-x", layer 2
        // takes no-repeat. A missing list gives "", so repeat, 0% 0% and scroll.
        const std::string rep = repeats.empty() ? "" : repeats[i % repeats.size()];
        layer.m_repeat = litehtml::background_repeat(
            litehtml::value_index(rep, background_repeat_strings, litehtml::background_repeat_repeat));
        const std::string position = positions.empty() ? "" : positions[i % positions.size()];
        parseBackgroundPosition(m_page && m_page->scale() > 1 ? m_page->scaledProperty("background-position", position.c_str())
                                                             : position,
                                layer.m_position);
        const std::string att = attachments.empty() ? "" : attachments[i % attachments.size()];
        layer.m_attachment = att == "fixed" ? litehtml::background_attachment_fixed
                                            : litehtml::background_attachment_scroll;
        if (i + 1 < urls.size())
            layer.m_color = litehtml::web_color(0, 0, 0, 0); // the colour lies under the last layer
        // Each layer's picture is loaded here, before painting needs it.
        if (!url.empty() && container)
            container->load_image(url.c_str(), layer.m_baseurl.c_str(), false);
        m_layers.push_back(layer);
    }
}

#define QB_INSTANTIATE(B) \
    template void Legacy<B>::draw_background(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip); \
    template void Legacy<B>::draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip, \
                                           litehtml::draw_flag flag, int zindex); \
    template bool Legacy<B>::clipsBackgroundToText() const; \
    template std::optional<QBrush> Legacy<B>::textFill(int x, int y) const; \
    template void Legacy<B>::parseTextInk(); \
    template const BackgroundSize* Legacy<B>::backgroundSize(); \
    template void Legacy<B>::selectLayer(int i); \
    template void Legacy<B>::parseBackgroundSize(); \
    template void Legacy<B>::parseLayers();
// Each litehtml base gets its instances here, so the members defined in this file link from the
// other Legacy files.
QB_LEGACY_FOR_EACH_BASE(QB_INSTANTIATE)
#undef QB_INSTANTIATE

} // namespace qb::render::legacy

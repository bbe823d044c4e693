#pragma once
// litehtml's window on the world for one page: fonts, text, pictures, backgrounds and
// borders painted with QPainter, and every file the page asks for. Only local files are
// read (relative to the page or file: addresses, plus data: pictures); every other
// address is refused without a single byte leaving the machine.
#include "miniatures/instant/HtmlSource.h"
#include "miniatures/instant/ImageStore.h"
#include "miniatures/instant/MediaQueries.h"

#include <litehtml.h>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>
#include <optional>
#include <stdexcept>

class QPainter;

namespace qb::render {

// background-size, which litehtml 0.6 does not know: our elements hand it to the
// container for the backgrounds they are about to paint.
struct BackgroundSize {
    enum class Kind { Auto, Cover, Contain, Explicit };
    Kind kind = Kind::Auto;
    litehtml::css_length width, height; // Explicit; predefined means auto
    litehtml::css_position position;    // background-position, to place the resized picture
};

// Thrown out of litehtml's layout when a page takes longer than its budget.
struct LayoutTimeout : std::runtime_error {
    LayoutTimeout() : std::runtime_error("layout took too long") {}
};

// Thrown out of litehtml's styling when a page's style sheets would cost more than a
// page may: too many rules to hold, or too many selector matches to try.
struct StyleBudgetExceeded : std::runtime_error {
    StyleBudgetExceeded() : std::runtime_error("style sheets too complex") {}
};

// What styling a page may cost. Matching tries every rule on every element, and a rule
// with descendant combinators tries it again on the ancestors: counted in calls to the
// selector matcher, each well under a microsecond, so that the count bounds both the
// time and the matched rules each element keeps.
struct StyleBudget {
    qint64 maxSelectors = 20000;       // rules (each selector of a list counts) in all the page's sheets
    qint64 maxSelectorMatches = 3000000;
};

class PageContainer : public litehtml::document_container {
public:
    PageContainer(const QString& htmlPath, QSize viewport, DocumentMode mode, ImageStore& images);
    ~PageContainer();

    DocumentMode mode() const { return m_mode; }
    // Set when a picture of the page is too large to decode: the page is then shown as
    // the fallback. (A damaged picture is drawn as a broken one, as browsers do.)
    const QString& fatalError() const { return m_fatal; }
    // Host paths of the local files the page used or tried to use.
    QStringList dependencies() const;
    // Addresses the page named that were not local and so were never fetched.
    int refusedAddresses() const { return m_refused; }

    void paint(litehtml::document& doc, QPainter& painter);

    // The page zoom the page is laid out and painted at: each CSS pixel is scale device
    // pixels wide, as in a browser zoomed in, so that lengths with a fraction of a pixel
    // (font sizes in points, line heights of 1.45) are cut to a finer grid. Set before
    // the document is created; the window keeps its width in CSS pixels (media queries
    // see 640), the pictures their size in CSS pixels.
    void setScale(int scale) { m_scale = std::max(1, scale); }
    int scale() const { return m_scale; }
    // What the page's media queries are answered for: the window in CSS pixels, whatever
    // the scale.
    MediaWindow mediaWindow() const
    {
        MediaWindow window;
        window.width = m_viewport.width();
        window.height = m_viewport.height();
        return window;
    }
    // A style property's value with its lengths at the page's scale ("12px" is "24px" at
    // 2, "11pt" "29.33px"); the value itself where it holds no length or already was
    // scaled (inherited from an element that scaled it). Only called at a scale above 1.
    const char* scaledProperty(const char* name, const char* value);
    // A border width as litehtml can use it: thin, medium and thick (which it takes for no
    // width at all) in the pixels browsers give them, and none where the side's style draws
    // no border (litehtml would keep the room); any other value as it is.
    static const char* borderWidth(const char* value, const char* sideStyle);
    // The longhand properties that can hold lengths, null-terminated.
    static const char* const* lengthProperties();
    // A value worked out from lengths already at scale (a font size from the parent's):
    // kept, and known as scaled from then on.
    const char* keepScaled(const std::string& value);
    bool isScaled(const char* value) const { return m_scaledValues.contains(value); }

    // Styling and layout give up (throw LayoutTimeout) once the deadline has passed; our
    // elements check it as they are styled and laid out.
    void setDeadline(std::chrono::steady_clock::time_point deadline) { m_deadline = deadline; }
    void checkDeadline() const
    {
        if (std::chrono::steady_clock::now() > m_deadline)
            throw LayoutTimeout();
    }

    void setStyleBudget(const StyleBudget& budget) { m_styleBudget = budget; }
    // Called by our elements as they are created: the number of elements styling visits.
    void countElement() { ++m_elements; }
    // A style sheet about to be parsed; throws StyleBudgetExceeded when the page's sheets
    // together hold too many rules.
    void chargeStyleSheet(const std::string& css);
    // Before a sheet is applied to the whole tree: every rule is tried on every element
    // at least once, so a sheet that cannot fit is refused before any matching.
    void chargeSheetApplication(qint64 selectors)
    {
        if (m_selectorMatches + selectors * m_elements > m_styleBudget.maxSelectorMatches)
            throw StyleBudgetExceeded();
    }
    // One call of the selector matcher.
    void chargeSelectorMatch()
    {
        if (++m_selectorMatches > m_styleBudget.maxSelectorMatches)
            throw StyleBudgetExceeded();
        if ((m_selectorMatches & 1023) == 0)
            checkDeadline();
    }
    qint64 selectorMatches() const { return m_selectorMatches; }

    // A table with tables inside laid out a second time, with its columns' shares: false
    // when too many such layouts are under way already, one inside the other.
    bool enterTableRelayout()
    {
        if (m_tableRelayouts >= 2)
            return false;
        ++m_tableRelayouts;
        return true;
    }
    void leaveTableRelayout() { --m_tableRelayouts; }

    // The size of the backgrounds painted until it is set back to null.
    void setBackgroundSize(const BackgroundSize* size) { m_backgroundSize = size; }

    // Text painted with a brush in place of its colour while set (text clipped to its
    // element's background); returns the one it replaces, to be put back.
    const QBrush* swapTextFill(const QBrush* fill)
    {
        std::swap(fill, m_textFill);
        return fill;
    }
    // Glyphs painted in this colour while set, in place of their text's colour
    // (-webkit-text-fill-color); returns the one it replaces, to be put back.
    std::optional<QColor> swapTextInk(std::optional<QColor> ink)
    {
        std::swap(ink, m_textInk);
        return ink;
    }
    // The brush of a CSS linear or radial gradient ("linear-gradient(to right, #f00, #00f
    // 80%)", "radial-gradient(circle at top, #fff, #000)", prefixed forms too) laid over
    // box; nullopt when there is none to read.
    static std::optional<QBrush> gradientBrush(const std::string& css, const QRectF& box);

    // Whether the picture src names can be painted (for broken-image boxes).
    bool imageAvailable(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl);

    // The box browsers show for a picture that cannot be shown: a small picture symbol
    // and the alternative text, in a light frame when the page gave the picture a size.
    void drawBrokenImage(litehtml::uint_ptr hdc, const litehtml::position& box, const char* alt,
                         litehtml::uint_ptr font, litehtml::web_color color, bool framed,
                         litehtml::text_align align = litehtml::text_align_left);

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius,
                  bool valid_x, bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                      const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

private:
    struct Resolved {
        QString path;    // a local file, or
        QByteArray data; // the payload of a data: address
        bool isData = false;
    };
    std::optional<Resolved> resolve(const QString& src, const QString& baseurl);
    const DecodedImage* image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl);
    void resizeBackground(const BackgroundSize& size, const litehtml::background_paint& bg, qreal& tw, qreal& th,
                          qreal& x, qreal& y) const;
    // A gradient background layer, placed and repeated like a picture the size of its box.
    void drawGradientBackground(QPainter& p, const std::string& gradient, const litehtml::background_paint& bg,
                                const QRectF& clip) const;

    QString m_htmlPath;
    QUrl m_base;
    QSize m_viewport;
    DocumentMode m_mode;
    ImageStore& m_store;
    QHash<QString, DecodedImage> m_images; // by address as the page wrote it
    std::set<QString> m_dependencies; // in order: the same page lists them the same way wherever it lies
    qint64 m_imageBytes = 0;
    int m_refused = 0;
    int m_imports = 0;
    qint64 m_styleSheetBytes = 0;
    qint64 m_selectors = 0;
    qint64 m_elements = 0;
    qint64 m_selectorMatches = 0;
    StyleBudget m_styleBudget;
    QString m_fatal;
    QPainter* m_painter = nullptr;
    int m_clipDepth = 0;
    const BackgroundSize* m_backgroundSize = nullptr;
    const QBrush* m_textFill = nullptr;
    std::optional<QColor> m_textInk;
    int m_tableRelayouts = 0;
    std::string m_defaultFont;
    int m_scale = 1;
    std::unordered_set<std::string> m_scaledStrings; // nodes stay put: their c_str() are handed out
    std::unordered_set<const char*> m_scaledValues;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

} // namespace qb::render

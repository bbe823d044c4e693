#pragma once
// A drawing surface with a persistent image, as the form run time's picture boxes and
// control surfaces have: a colour bitmap in a device context, a background colour, a
// foreground colour (text and lines), a font and a picture drawn at its top-left corner.
// Setting the background colour clears the surface to it, as on those surfaces.
// A see-through surface clears to nothing: what was never drawn on lets the window behind
// show.
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Picture.h"
#include <QFont>
#include <functional>

namespace qb::gdi {

class Surface {
public:
    Surface(int width, int height, ColorRef back = systemColor(COLOR_BTNFACE),
            ColorRef fore = systemColor(COLOR_BTNTEXT));

    int width() const { return m_dc.bitmap->width(); }
    int height() const { return m_dc.bitmap->height(); }
    // A new size; what was drawn stays at the top-left, new parts are background.
    void resize(int width, int height);

    DeviceContext& dc() { return m_dc; }
    const DeviceContext& dc() const { return m_dc; }
    const QImage& image() const { return m_dc.bitmap->image(); }

    ColorRef BackColor() const { return m_back; }
    void setBackColor(ColorRef colour);
    ColorRef ForeColor() const { return m_fore; }
    void setForeColor(ColorRef colour);
    const QFont& font() const { return m_dc.font; }
    void setFont(const QFont& font) { m_dc.font = font; }

    bool seeThrough() const { return m_seeThrough; }
    void setSeeThrough(bool on) { m_seeThrough = on; }

    // Fills the surface with its background colour (see-through when so set).
    void Cls();
    // The picture, unscaled, at the top-left corner, over what is there.
    void drawPicture(const Picture& picture);

    // Asks whoever shows the surface to show its present image; nothing for a hidden one.
    void Refresh() const
    {
        if (refreshHook)
            refreshHook();
    }
    std::function<void()> refreshHook;

private:
    DeviceContext m_dc;
    ColorRef m_back;
    ColorRef m_fore;
    bool m_seeThrough = false;
};

} // namespace qb::gdi

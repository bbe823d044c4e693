#include "grid/mResize.h"
#include "platform/settings/SettingsStore.h"
#include "platform/window/Form.h"
#include "helpers/mGlobalFunctions.h"
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace qb {

namespace {

// Text to a 32-bit whole number, halves to even. A text that is not a number (edited by
// hand, or the empty text of a failed read) counts as 0, as if nothing were stored.
std::int32_t toWhole(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(r);
}

// A twips value as the decimal text of a 32-bit float: whole numbers as digits alone.
QString toText(double twips) { return QString::number(static_cast<float>(twips), 'g', 9); }

// The window a form keeps clear of, held by the form as a child object.
class Neighbour : public QObject {
public:
    Neighbour(Form& form, const Form* other) : QObject(&form), other(other) { setObjectName(name()); }
    static QString name() { return QStringLiteral("qb_placementNeighbour"); }
    QPointer<const Form> other;
};

const Form* neighbourOf(const Form& form)
{
    for (QObject* c : form.children())
        if (c->objectName() == Neighbour::name())
            if (auto* n = dynamic_cast<Neighbour*>(c))
                return n->other.data();
    return nullptr;
}

// Left (twips) beside `other` for a window of width w (pixels), or nullopt where neither side
// of it has room on the screen.
std::optional<std::int32_t> leftBeside(const Form& form, const Form& other, int w)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const QRect area = screen->availableGeometry();
    const QRect o = other.outerRectPx();
    // The room is judged in the toolkit's pixels; the place is given in twips from the other
    // window's own, which name device pixels exactly, so that at a fractional scale the two
    // frames meet rather than overlap by a pixel.
    double left = 0;
    if (o.right() + 1 + w <= area.right() + 1)
        left = other.Left() + other.Width();
    else if (o.left() - w >= area.left())
        left = other.Left() - w * form.twipsPerPixelX();
    else
        return std::nullopt;
    return static_cast<std::int32_t>(std::nearbyint(left));
}

// Moves `form` against the right (or left) edge of `other`'s frame once the window manager
// has framed `other`, provided `form` still stands where it was put; gives up after a few
// seconds (no window manager, or one that draws no frame).
void besideOnceFramed(Form& form, const Form& other)
{
    auto* timer = new QTimer(&form);
    timer->setInterval(50);
    const int placedX = form.outerRectDevice().x();
    const bool right = placedX >= other.outerRectDevice().x();
    QPointer<const Form> o(&other);
    QPointer<Form> f(&form);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, o, f, placedX, right, waited] {
        if (!o || !f || ++*waited > 100) {
            timer->deleteLater();
            return;
        }
        if (o->frameMarginsPx().isNull() || o->placementPending() || f->placementPending())
            return;
        // Moved since, by the user (the window system may have put it a pixel off, rounding).
        if (std::abs(f->outerRectDevice().x() - placedX) > 2) {
            timer->deleteLater();
            return;
        }
        // In twips, which name device pixels exactly: at a fractional scale the frames meet
        // without a seam.
        const double left = right ? o->Left() + o->Width() : o->Left() - f->Width();
        if (int(std::nearbyint(left / f->twipsPerDevicePixelX())) != placedX)
            f->setLeft(left);
        timer->deleteLater();
    });
    timer->start();
}

} // namespace

void KeepClearOf(Form& form, const Form* other)
{
    for (QObject* c : form.children())
        if (c->objectName() == Neighbour::name())
            delete c;
    if (other)
        new Neighbour(form, other);
}

void RestoreFormPlacement(const SettingsStore& store, Form& form, const std::function<void(std::int32_t&)>& beforeShown)
{
    if (form.isMinimizedState())
        return;
    DoEvents();
    const QString section = form.Name();
    const QString zero = QStringLiteral("0");
    std::int32_t L = toWhole(ReadAppSetting(store, section, QStringLiteral("Left"), zero));
    std::int32_t T = toWhole(ReadAppSetting(store, section, QStringLiteral("Top"), zero));
    std::int32_t W = toWhole(ReadAppSetting(store, section, QStringLiteral("Width"), zero));
    std::int32_t H = toWhole(ReadAppSetting(store, section, QStringLiteral("Height"), zero));
    const auto centredLeft = static_cast<std::int32_t>(std::nearbyint(Screen::widthTwips() / 2 - form.Width() / 2));
    const auto centredTop = static_cast<std::int32_t>(std::nearbyint(Screen::heightTwips() / 2 - form.Height() / 2));
    const bool nothingAcross = L == 0;
    if (L == 0)
        L = centredLeft;
    if (T == 0)
        T = centredTop;
    if (W == 0)
        W = static_cast<std::int32_t>(std::nearbyint(form.Width()));
    if (H == 0)
        H = static_cast<std::int32_t>(std::nearbyint(form.Height()));
    // A window left on a monitor that has gone since would open where nobody can reach it,
    // and one whose title bar stands above the screen could not be moved by the user: both
    // come back as at a first start. One that still shows a part of itself and its title bar
    // stays where the user put it.
    const QRect stored(form.toPixelsX(L), form.toPixelsY(T), form.toPixelsX(W), form.toPixelsY(H));
    bool centredAcross = nothingAcross; // nothing stored: a first start
    if (!Screen::showsAnyPart(stored) || !Screen::showsTitleBar(stored)) {
        L = centredLeft;
        T = centredTop;
        centredAcross = true;
    }
    if (beforeShown)
        beforeShown(L);
    if (const Form* other = neighbourOf(form); centredAcross && other && other->isVisible()) {
        const QRect mine(form.toPixelsX(L), form.toPixelsY(T), form.toPixelsX(W), form.toPixelsY(H));
        if (mine.intersects(other->outerRectPx()))
            if (const auto beside = leftBeside(form, *other, mine.width())) {
                L = *beside;
                form.Move(L, T, W, H);
                form.show();
                // A window not framed yet, or still on its way to its place, reads back without
                // its frame: once the window manager has framed it, this one stands against
                // the frame.
                besideOnceFramed(form, *other);
                return;
            }
    }
    form.Move(L, T, W, H);
    form.show();
}

void SaveFormPlacement(SettingsStore& store, const Form& form)
{
    const QString section = form.Name();
    if (form.isMinimizedState())
        return;
    // Where the window system does not tell a window's place (native Wayland), what reads
    // back is made up: stored, it would open the window with its title bar above the screen
    // at the next start under X11. A place with the title bar off every screen is not kept
    // either; the last good one stays.
    if (!Screen::positionsKnown() || !Screen::showsTitleBar(form.outerRectPx()))
        return;
    // A window the window system placed as it liked (weston keeps a window where it first
    // showed it, a frame's width off): stored, its place would creep at every start.
    if (form.placedByWindowSystem())
        return;
    // The four values reach the disk together.
    const SettingsBatch batch(store);
    SaveAppSetting(store, section, QStringLiteral("Left"), toText(form.Left()));
    SaveAppSetting(store, section, QStringLiteral("Top"), toText(form.Top()));
    SaveAppSetting(store, section, QStringLiteral("Width"), toText(form.Width()));
    SaveAppSetting(store, section, QStringLiteral("Height"), toText(form.Height()));
}

} // namespace qb

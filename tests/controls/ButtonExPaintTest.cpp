// ButtonEx painting, read back from the face's pixels: the edge-drawn looks by Appearance,
// BorderStyle and state, focus decorations, skins, pictures, the caption's place, toggles.
#include "ButtonExFixtures.h"
#include "platform/gdi/Draw.h"
#include "platform/gdi/Text.h"
#include <QCoreApplication>
#include <cmath>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::gdi;

namespace {

constexpr ColorRef kBack = 0x224466; // unlike every edge colour
enum class Edge { None, Raised, Sunken, Bump, Etched, RaisedInner, SunkenOuter, GreyFrame, Other };

const char* name(Edge e)
{
    static const char* names[] = {"none", "raised", "sunken", "bump", "etched", "raised inner", "sunken outer",
                                  "grey frame", "other"};
    return names[int(e)];
}

// The edge around the face, told from the two outer bands at the top-left and bottom-right.
Edge edgeOf(const ButtonEx& b)
{
    const int w = b.face().width(), h = b.face().height();
    const ColorRef o1 = test::facePixel(b, 0, 0), i1 = test::facePixel(b, 1, 1);
    const ColorRef o2 = test::facePixel(b, w - 1, h - 1), i2 = test::facePixel(b, w - 2, h - 2);
    const ColorRef light = GetSysColor(COLOR_3DLIGHT), hi = GetSysColor(COLOR_BTNHIGHLIGHT);
    const ColorRef shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    const ColorRef grey = GetSysColor(COLOR_GRAYTEXT), back = resolve(kBack);
    struct Sig {
        ColorRef o1, i1, o2, i2;
        Edge e;
    } sigs[] = {
        {back, back, back, back, Edge::None},          {light, hi, dark, shadow, Edge::Raised},
        {shadow, dark, hi, light, Edge::Sunken},       {light, dark, dark, light, Edge::Bump},
        {shadow, hi, hi, shadow, Edge::Etched},        {hi, back, shadow, back, Edge::RaisedInner},
        {shadow, back, hi, back, Edge::SunkenOuter},   {grey, back, grey, back, Edge::GreyFrame},
    };
    for (const Sig& s : sigs)
        if (s.o1 == o1 && s.i1 == i1 && s.o2 == o2 && s.i2 == i2)
            return s.e;
    return Edge::Other;
}

std::unique_ptr<ButtonEx> frameButton(int appearance, int borderStyle)
{
    auto b = std::make_unique<ButtonEx>();
    b->setCaption(QString());
    b->setBackColor(kBack);
    b->setAppearance(appearance);
    b->setBorderStyle(borderStyle);
    if (appearance == 2)
        b->setSkinUp(nullptr); // skinned, but without a skin: frame painting
    // Absent, not empty: the other states fall back to Picture.
    b->setPictureDown(nullptr);
    b->setPictureOver(nullptr);
    b->setPictureFocus(nullptr);
    b->setPictureDisabled(nullptr);
    return b;
}

void focusIn(ButtonEx& b)
{
    QFocusEvent e(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(&b, &e);
}

QRect inkBox(const ButtonEx& b, ColorRef ink)
{
    QRect box;
    for (int y = 0; y < b.face().height(); ++y)
        for (int x = 0; x < b.face().width(); ++x)
            if (test::facePixel(b, x, y) == ink)
                box |= QRect(x, y, 1, 1);
    return box;
}

std::unique_ptr<ButtonEx> storedButton(const char* form, const char* name)
{
    QString error;
    std::unique_ptr<ButtonEx> b(ButtonEx::load(nullptr, test::storedForm(form), QString::fromLatin1(name), &error));
    EXPECT_TRUE(b) << error.toStdString();
    return b;
}

} // namespace

TEST(DrawFrame, EdgeByAppearanceBorderStyleAndState)
{
    // Up with Appearance 1, up with Appearance 0, up with Appearance 2 and no skin, over, down.
    struct Row {
        int borderStyle;
        Edge up1, up0, up2, over, down;
    } rows[] = {
        {0, Edge::None, Edge::None, Edge::None, Edge::Raised, Edge::None},
        {1, Edge::Raised, Edge::None, Edge::None, Edge::Raised, Edge::Sunken},
        {2, Edge::Bump, Edge::None, Edge::None, Edge::Bump, Edge::Etched},
        {3, Edge::RaisedInner, Edge::None, Edge::None, Edge::RaisedInner, Edge::SunkenOuter},
        {4, Edge::RaisedInner, Edge::GreyFrame, Edge::None, Edge::RaisedInner, Edge::SunkenOuter},
        {7, Edge::Raised, Edge::None, Edge::None, Edge::Raised, Edge::Sunken},
    };
    for (const Row& r : rows) {
        for (int appearance : {0, 1, 2}) {
            auto b = frameButton(appearance, r.borderStyle);
            const Edge up = appearance == 1 ? r.up1 : appearance == 0 ? r.up0 : r.up2;
            const struct {
                int state;
                Edge expected;
            } cases[] = {{ButtonEx::Up, up}, {ButtonEx::Over, r.over}, {ButtonEx::Down, r.down},
                         {ButtonEx::Disabled, Edge::None}, {ButtonEx::Focus, Edge::None}};
            for (const auto& c : cases) {
                b->RedrawButton(c.state);
                EXPECT_STREQ(name(edgeOf(*b)), name(c.expected))
                    << "Appearance " << appearance << ", BorderStyle " << r.borderStyle << ", state " << c.state;
                EXPECT_EQ(b->DrawnState(), c.state);
            }
        }
    }
}

TEST(DrawFrame, DefaultFrameAndFocusRectangleOnlyAtRunTime)
{
    auto b = frameButton(1, 1);
    focusIn(*b);
    ASSERT_TRUE(b->HasFocus());
    const int w = b->face().width(), h = b->face().height();
    const ColorRef dotted = resolve(kBack) ^ 0xFFFFFF;

    b->RedrawButton(ButtonEx::Up);
    EXPECT_EQ(test::facePixel(*b, 0, 0), 0u);      // one-pixel frame in the window-frame colour
    EXPECT_EQ(test::facePixel(*b, w - 1, h - 1), 0u);
    EXPECT_EQ(test::facePixel(*b, 1, 1), GetSysColor(COLOR_3DLIGHT)); // the raised edge inside it
    EXPECT_EQ(test::facePixel(*b, 4, 4), dotted);  // focus rectangle inset by 4
    EXPECT_EQ(test::facePixel(*b, 5, 4), resolve(kBack));

    b->RedrawButton(ButtonEx::Down);
    EXPECT_EQ(test::facePixel(*b, 0, 0), 0u);
    EXPECT_EQ(test::facePixel(*b, 1, 1), GetSysColor(COLOR_BTNSHADOW)); // flat sunken border
    EXPECT_EQ(test::facePixel(*b, w - 2, h - 2), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(test::facePixel(*b, 4, 4), dotted);

    b->setAllowDefault(false);
    b->setAllowFocus(false);
    b->RedrawButton(ButtonEx::Up);
    EXPECT_STREQ(name(edgeOf(*b)), "raised");
    EXPECT_EQ(test::facePixel(*b, 4, 4), resolve(kBack));

    b->setAllowDefault(true);
    b->setAllowFocus(true);
    b->setAmbientUserMode(false); // in a designer
    b->RedrawButton(ButtonEx::Up);
    EXPECT_STREQ(name(edgeOf(*b)), "raised");
    EXPECT_EQ(test::facePixel(*b, 4, 4), resolve(kBack));
}

TEST(DrawFrame, HighlightDrawsAroundTheWholeButtonUntilCleared)
{
    auto b = frameButton(1, 0);
    b->RedrawButton(ButtonEx::Up);
    b->DrawHighlight();
    EXPECT_EQ(test::facePixel(*b, 0, 0), resolve(kBack) ^ 0xFFFFFF);
    b->ClearHighlight();
    EXPECT_EQ(test::facePixel(*b, 0, 0), resolve(kBack));
}

TEST(RedrawButton, TogglesLatchAndThePointerOutsideBlocksThePressedLook)
{
    auto b = frameButton(1, 1);
    b->setStyle(1);
    b->setValue(0);
    EXPECT_STREQ(name(edgeOf(*b)), "sunken");
    b->RedrawButton(ButtonEx::Over); // latched: pressed even under the pointer
    EXPECT_STREQ(name(edgeOf(*b)), "sunken");
    EXPECT_EQ(b->DrawnState(), ButtonEx::Down);
    b->setValue(1);
    b->RedrawButton(ButtonEx::Down); // unlatched: up when asked for pressed
    EXPECT_STREQ(name(edgeOf(*b)), "raised");
    EXPECT_EQ(b->DrawnState(), ButtonEx::Up);
    b->RedrawButton(ButtonEx::Over);
    EXPECT_EQ(b->DrawnState(), ButtonEx::Over);

    // A push button paints Value 0 once; the next change paints over it.
    auto push = frameButton(1, 1);
    push->setValue(0);
    EXPECT_STREQ(name(edgeOf(*push)), "sunken");
    push->RedrawButton(ButtonEx::Over);
    EXPECT_STREQ(name(edgeOf(*push)), "raised");

    // After MouseExit a pressed repaint does nothing at all, not even clearing.
    push->RaiseByName(QStringLiteral("MouseExit"));
    push->DrawHighlight();
    const QImage before = push->face().image().copy();
    push->RedrawButton(ButtonEx::Down);
    EXPECT_EQ(push->face().image(), before);
    EXPECT_EQ(push->DrawnState(), ButtonEx::Over);
}

TEST(Setters, RepaintAsTheyShould)
{
    auto b = frameButton(1, 1);
    b->RedrawButton(ButtonEx::Over);
    b->setHighlightPicture(true); // paints the disabled look although enabled
    EXPECT_EQ(b->DrawnState(), ButtonEx::Disabled);
    EXPECT_STREQ(name(edgeOf(*b)), "none");
    b->setHighlightPicture(false);

    // Pictures of other states show at the next repaint in that state, not before.
    b->RedrawButton(ButtonEx::Up);
    b->setPicture(test::solid(4, 4, 0x00FF00));
    EXPECT_EQ(test::facePixel(*b, 6, 10), 0x00FF00u);
    const QImage before = b->face().image().copy();
    b->setPictureOver(test::solid(4, 4, 0x0000FF));
    EXPECT_EQ(b->face().image(), before);
    b->RedrawButton(ButtonEx::Over);
    EXPECT_EQ(test::facePixel(*b, 6, 10), 0x0000FFu);

    // ToolTipText reaches only the hidden picture surface.
    b->setToolTipText(QStringLiteral("tip"));
    EXPECT_EQ(b->imgPicture().toolTip, QStringLiteral("tip"));
    EXPECT_TRUE(b->toolTip().isEmpty());
}

TEST(Setters, EachChangeIsNotifiedUnderItsName)
{
    ButtonEx b;
    QStringList names;
    QObject::connect(&b, &ButtonEx::PropertyChanged, [&](const QString& n) { names << n; });
    b.setCaption(QStringLiteral("x"));
    b.setOLEDropMode(1);
    b.setPictureDown(nullptr);
    b.setValue(0);
    EXPECT_EQ(names, (QStringList{"Caption", "OLEDropMode", "PictureDown", "Value"}));
}

TEST(AccessKey, FromTheFirstSingleAmpersand)
{
    struct Case {
        const char* caption;
        const char* key;
    } cases[] = {{"&Exit", "E"}, {"Save && Exit", "Q"}, {"A&&B&C", "C"}, {"Exit&", ""}, {"Exit", "Q"}};
    for (const Case& c : cases) {
        ButtonEx b;
        b.setCaption(QStringLiteral("&Quit"));
        b.setCaption(QString::fromLatin1(c.caption));
        EXPECT_EQ(b.accessKey(), QString::fromLatin1(c.key)) << c.caption;
    }
}

TEST(DrawPicture, PlaceStateAndSilhouette)
{
    auto b = frameButton(1, 1); // 80 x 24
    QImage img = test::solidImage(10, 8, 0x00FF00);
    img.setPixel(0, 0, toQRgb(0x0000FF)); // the picture's own background, for the silhouette
    b->setPicture(test::picture(img));
    b->RedrawButton(ButtonEx::Up);
    EXPECT_EQ(test::facePixel(*b, 6 + 1, 8), 0x00FF00u); // x 6, y = max(6, 12 - 4)
    EXPECT_EQ(test::facePixel(*b, 5, 8), resolve(kBack));
    b->RedrawButton(ButtonEx::Down);
    EXPECT_EQ(test::facePixel(*b, 7 + 1, 9), 0x00FF00u);
    EXPECT_EQ(test::facePixel(*b, 6 + 1, 8), resolve(kBack));

    b->setPictureOffsetX(5);
    b->setPictureOffsetY(-2);
    b->RedrawButton(ButtonEx::Up);
    EXPECT_EQ(b->imgPicture().left, 11);
    EXPECT_EQ(b->imgPicture().top, 6);

    b->setHighlightColor(0xFF0000);
    b->setHighlightPicture(true);
    b->RedrawButton(ButtonEx::Over);
    EXPECT_EQ(test::facePixel(*b, 11 + 2, 6 + 2), 0xFF0000u); // silhouette in the highlight colour
    EXPECT_EQ(test::facePixel(*b, 11, 6), resolve(kBack));     // background from the top-left
    b->RedrawButton(ButtonEx::Up);
    EXPECT_EQ(test::facePixel(*b, 11 + 2, 6 + 2), 0x00FF00u); // own colours when up

    // Taller than the button: from y 6 (edge-drawn) or 0 (skinned), cut at the edge.
    auto tall = frameButton(1, 1);
    tall->setPicture(test::solid(4, 40, 0x00FF00));
    EXPECT_EQ(tall->imgPicture().top, 6);
    EXPECT_EQ(test::facePixel(*tall, 7, 23), 0x00FF00u);
}

TEST(DrawSkin, SkinOfTheStateShapeAndSize)
{
    const ColorRef up = 0x101010, over = 0x202020, down = 0x303030, focus = 0x404040, disabled = 0x505050;
    const ColorRef cut = 0xFF0000;
    QImage upImg = test::solidImage(60, 30, up);
    upImg.setPixel(0, 0, toQRgb(cut));
    ButtonEx b;
    b.setCaption(QString());
    b.setAppearance(2);
    b.setSkinUp(test::picture(upImg));
    b.setSkinOver(test::solid(60, 30, over));
    b.setSkinDown(test::solid(60, 30, down));
    b.RedrawButton(ButtonEx::Up);
    EXPECT_EQ(b.size(), QSize(60, 30));
    EXPECT_EQ(test::facePixel(b, 5, 5), up);
    // The skin's shape: the see-through pixel is no part of the button.
    EXPECT_FALSE(b.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(b.mask().contains(QPoint(1, 0)));
    EXPECT_TRUE(b.mask().contains(QPoint(59, 29)));

    struct Case {
        int state;
        bool focused;
        bool withFocusSkin;
        ColorRef shown;
    } cases[] = {
        {ButtonEx::Over, false, false, over}, {ButtonEx::Down, false, false, down},
        {ButtonEx::Up, true, true, focus},    {ButtonEx::Up, false, true, up},
        {ButtonEx::Up, true, false, up},      {ButtonEx::Disabled, false, false, up},
    };
    for (const Case& c : cases) {
        ButtonEx s;
        s.setCaption(QString());
        s.setAppearance(2);
        s.setSkinUp(test::solid(60, 30, up));
        s.setSkinOver(test::solid(60, 30, over));
        s.setSkinDown(test::solid(60, 30, down));
        s.setSkinFocus(c.withFocusSkin ? test::solid(60, 30, focus) : nullptr);
        s.setSkinDisabled(nullptr);
        if (c.focused)
            focusIn(s);
        s.RedrawButton(c.state);
        EXPECT_EQ(test::facePixel(s, 5, 5), c.shown) << "state " << c.state << " focused " << c.focused;
        EXPECT_EQ(s.DrawnState(), c.state);
    }

    // Disabled: SkinDisabled, the disabled state kept, an embossed caption.
    b.setCaption(QStringLiteral("Exit"));
    b.setSkinDisabled(test::solid(60, 30, disabled));
    b.setEnabled(false);
    b.RedrawButton(ButtonEx::Over);
    EXPECT_EQ(test::facePixel(b, 5, 5), disabled);
    EXPECT_EQ(b.DrawnState(), ButtonEx::Disabled);
    EXPECT_TRUE(inkBox(b, GetSysColor(COLOR_BTNHIGHLIGHT)).isValid());
    EXPECT_TRUE(inkBox(b, GetSysColor(COLOR_BTNSHADOW)).isValid());
    EXPECT_FALSE(inkBox(b, 0).isValid());
}

TEST(DrawSkin, ControlSizeFromTheSkinThroughTheRoundedDivisor)
{
    // 300 pixels are 7938 HIMETRIC; / 1.76 = 4510.2 twips = 300.7 pixels: one pixel more than
    // the exact ratio would give. 40 pixels stay 40.
    struct Case {
        QSize skin, control;
    } cases[] = {{{55, 31}, {55, 31}}, {{300, 40}, {301, 40}}};
    for (const Case& c : cases) {
        ButtonEx b;
        int resizes = 0;
        QObject::connect(&b, &ButtonEx::Resize, [&] { ++resizes; });
        b.setAppearance(2);
        b.setSkinUp(test::solid(c.skin.width(), c.skin.height(), 0x808080));
        EXPECT_EQ(b.size(), c.control);
        EXPECT_EQ(b.face().width(), c.control.width());
        EXPECT_EQ(resizes, 1);
        EXPECT_EQ(b.DrawnState(), ButtonEx::Up);
    }
}

// A skin wholly of the transparent colour leaves nothing of the button: nothing shows and a
// click in its middle is no click.
TEST(DrawSkin, ASkinAllOfTheTransparentColourHidesTheWholeButton)
{
    QWidget window;
    window.resize(200, 100);
    auto* b = new ButtonEx(&window);
    b->setTransparentColor(0xFFC0C0);
    const auto clear = test::solid(40, 20, 0xFFC0C0);
    b->setSkinUp(clear);
    b->setSkinOver(clear);
    b->setSkinDown(clear); // a new button's skins are empty pictures, which show no skin
    b->setAppearance(2);
    b->RedrawButton(ButtonEx::Up);
    ASSERT_EQ(b->size(), QSize(40, 20));
    EXPECT_TRUE((b->mask() & b->rect()).isEmpty());
    EXPECT_FALSE(b->mask().isEmpty()) << "an empty mask would show the whole rectangle";
    int clicks = 0;
    QObject::connect(b, &ButtonEx::Click, [&] { ++clicks; });
    const QPointF at(20, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(b, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(b, &release);
    EXPECT_EQ(clicks, 0);

    // A skin with one pixel of another colour takes the shape of that pixel.
    QImage one = test::solidImage(40, 20, 0xFFC0C0);
    one.setPixel(5, 6, qRgb(0, 0, 0));
    b->setSkinUp(test::picture(one));
    b->RedrawButton(ButtonEx::Up);
    EXPECT_EQ(b->mask(), QRegion(5, 6, 1, 1));
}

TEST(DrawSkin, AnEmptySkinOfANewButtonStillCounts)
{
    ButtonEx fresh; // empty pictures
    fresh.setAppearance(2);
    fresh.RedrawButton(ButtonEx::Over);
    EXPECT_TRUE(fresh.face().seeThrough());
    EXPECT_EQ(qAlpha(fresh.face().image().pixel(0, 0)), 0); // nothing drawn there: see-through
    EXPECT_TRUE(fresh.mask().isEmpty());
}

TEST(DrawCaption, WorkedExampleOfTheSystemsButtons)
{
    auto b = storedButton("frmMain.form", "bExit");
    ASSERT_TRUE(b);
    ASSERT_EQ(b->size(), QSize(55, 31));
    b->setHighlightColor(0x0000FF);
    const QSize text = TextExtent(b->face().dc(), QStringLiteral("Exit"));
    const QPoint at(27 - text.width() / 2 - 3, 15 - text.height() / 2 - 1);

    // Where the text lands when drawn at that point on its own.
    Surface ref(55, 31, 0xFFFFFF, 0);
    ref.setFont(b->face().font());
    DrawState(ref.dc(), QStringLiteral("Exit"), at.x(), at.y(), 0, 0, DST_PREFIXTEXT);
    QRect expected;
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 55; ++x)
            if (GetPixel(ref.dc(), x, y) == 0)
                expected |= QRect(x, y, 1, 1);
    ASSERT_TRUE(expected.isValid());

    b->RedrawButton(ButtonEx::Up);
    EXPECT_EQ(inkBox(*b, 0), expected);
    b->RedrawButton(ButtonEx::Over);
    EXPECT_EQ(inkBox(*b, 0x0000FF), expected); // in the highlight colour
    EXPECT_FALSE(inkBox(*b, 0).isValid());
    b->RedrawButton(ButtonEx::Down);
    EXPECT_EQ(inkBox(*b, 0x0000FF), expected.translated(1, 1));
}

TEST(DrawCaption, CentredRightOfThePictureAndGreyForBorderStyle4)
{
    auto b = frameButton(0, 4);
    b->setCaption(QStringLiteral("&Go"));
    b->setForeColor(0x0000FF);
    b->RedrawButton(ButtonEx::Up);
    EXPECT_FALSE(inkBox(*b, 0x0000FF).isValid());
    const QRect grey = inkBox(*b, GetSysColor(COLOR_GRAYTEXT)).adjusted(1, 1, -1, -1); // less the frame
    EXPECT_TRUE(grey.isValid());

    auto p = frameButton(1, 1);
    p->setCaption(QStringLiteral("Go"));
    p->setPicture(test::solid(20, 8, 0x00FF00));
    p->RedrawButton(ButtonEx::Up);
    const int tw = TextExtent(p->face().dc(), QStringLiteral("Go")).width();
    const int x = (80 + 6 + 20) / 2 - tw / 2;
    const QRect ink = inkBox(*p, 0);
    EXPECT_GE(ink.left(), x);
    EXPECT_LE(ink.right(), x + tw);
}

// On a scaled screen the face is drawn at the screen's resolution: at 1 it is the face
// itself; at 1.25, 1.5 and 2 the caption is drawn as text there (finer than the face's
// pixels: at 2, 2 x 2 blocks that a doubled face could not have), the skin is enlarged
// smoothly without the see-through colour bleeding into its edge, and a highlight frame
// drawn after the caption still shows.
TEST(ShownFace, DrawnAtTheScreensResolution)
{
    auto b = storedButton("frmMain.form", "bExit");
    ASSERT_TRUE(b);
    b->RedrawButton(ButtonEx::Up);
    EXPECT_EQ(b->shownFace(1.0), b->face().image());
    const QRgb seeThrough = toQRgb(resolve(b->TransparentColor())) & 0x00FFFFFFu;
    const QRect caption = inkBox(*b, resolve(b->ForeColor())).adjusted(-1, -1, 1, 1);
    ASSERT_TRUE(caption.isValid());
    for (const qreal ratio : {1.25, 1.5, 2.0}) {
        const QImage shown = b->shownFace(ratio);
        EXPECT_EQ(shown.devicePixelRatio(), ratio);
        EXPECT_EQ(shown.size(), QSize(int(std::ceil(55 * ratio)), int(std::ceil(31 * ratio)))) << ratio;
        int bleeding = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb c = shown.pixel(x, y);
                bleeding += qAlpha(c) == 255 && std::abs(qRed(c) - qRed(seeThrough)) + std::abs(qGreen(c) - qGreen(seeThrough))
                                                        + std::abs(qBlue(c) - qBlue(seeThrough)) < 12;
            }
        EXPECT_EQ(bleeding, 0) << ratio << ": the see-through colour shows";
    }
    // At 2: a doubled face has every 2 x 2 block of one colour; text drawn at 2 does not.
    const QImage two = b->shownFace(2.0).convertToFormat(QImage::Format_ARGB32);
    const QImage doubled = b->face().image().scaled(110, 62).convertToFormat(QImage::Format_ARGB32);
    int finer = 0, differing = 0;
    for (int y = caption.top(); y <= caption.bottom(); ++y)
        for (int x = caption.left(); x <= caption.right(); ++x) {
            const QRgb c = two.pixel(2 * x, 2 * y);
            finer += c != two.pixel(2 * x + 1, 2 * y) || c != two.pixel(2 * x, 2 * y + 1) || c != two.pixel(2 * x + 1, 2 * y + 1);
            for (int d = 0; d < 4; ++d)
                differing += two.pixel(2 * x + d % 2, 2 * y + d / 2) != doubled.pixel(2 * x + d % 2, 2 * y + d / 2);
        }
    EXPECT_GT(finer, caption.width()) << "the caption is the face's pixels doubled";
    EXPECT_GT(differing, caption.width() * 2);

    b->DrawHighlight();
    const QImage highlighted = b->shownFace(2.0);
    EXPECT_NE(highlighted.pixel(0, 0), two.pixel(0, 0)) << "the highlight frame is missing";
    EXPECT_EQ(highlighted.pixel(0, 0), highlighted.pixel(1, 1));
}

// Keyboard focus can be seen on every stored button: the focused face differs from the
// unfocused one along the whole outline, in a colour far from both the face and the window,
// and the button keeps its shape. Pictures of each, unfocused then focused, for the
// documentation when QB_SCREENSHOTS names a folder.
TEST(DrawSkin, FocusShowsOnEveryStoredButton)
{
    const std::pair<const char*, const char*> stored[] = {
        {"frmMain.form", "bAbout"}, {"frmMain.form", "bExit"}, {"frmAbout.form", "bSysInfo"}, {"frmAbout.form", "bExit"}};
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    const int zoom = 3;
    QImage shot(2 * 65 + 10, 4 * 41 + 10, QImage::Format_RGB32);
    shot.fill(toQRgb(0xCCAAAA));
    QPainter sp(&shot);
    int row = 0;
    for (const auto& [form, name] : stored) {
        auto b = storedButton(form, name);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->SkinFocus()) << name;
        b->RedrawButton(ButtonEx::Up);
        const QImage plain = b->face().image();
        const QRegion plainMask = b->mask();
        focusIn(*b);
        b->RedrawButton(ButtonEx::Up);
        const QImage focused = b->face().image();
        EXPECT_EQ(b->DrawnState(), ButtonEx::Up) << name;
        EXPECT_EQ(b->mask(), plainMask) << name << ": the shape stays";
        ASSERT_EQ(focused.size(), plain.size());

        // Along the middle row and the middle column, the first and last pixels of the face
        // that are not window colour: each one changed, to a colour clearly apart from the
        // window's background and from the face's middle.
        const QRgb window = toQRgb(0xCCAAAA), middle = plain.pixel(plain.width() / 2, plain.height() / 2);
        int changed = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                changed += distance(plain.pixel(x, y), focused.pixel(x, y)) > 60;
        EXPECT_GT(changed, 2 * (plain.width() + plain.height())) << name << ": the ring goes all round";
        const int cy = plain.height() / 2, cx = plain.width() / 2;
        for (const QPoint p : {QPoint(1, cy), QPoint(plain.width() - 2, cy), QPoint(cx, 1), QPoint(cx, plain.height() - 2)}) {
            EXPECT_GT(distance(focused.pixel(p), window), 200) << name << " at " << p.x() << "," << p.y();
            EXPECT_GT(distance(focused.pixel(p), middle), 300) << name << " at " << p.x() << "," << p.y();
        }
        sp.drawImage(10, 10 + row * 41, plain);
        sp.drawImage(10 + 65, 10 + row * 41, focused);
        ++row;
    }
    sp.end();
    if (const QString dir = test::screenshotDir(); !dir.isEmpty())
        EXPECT_TRUE(shot.scaled(shot.size() * zoom).save(dir + QStringLiteral("/buttonex-focused.png")));
}

// The four stored buttons up, over and down, and the edge-drawn looks, as pictures for the
// documentation when QB_SCREENSHOTS names a folder.
TEST(Screenshots, StoredButtonsAndFrameStyles)
{
    const int zoom = 2;
    QImage buttons(3 * 65 + 10, 4 * 41 + 10, QImage::Format_RGB32);
    buttons.fill(toQRgb(0xCCAAAA));
    QPainter bp(&buttons);
    const std::pair<const char*, const char*> stored[] = {
        {"frmMain.form", "bAbout"}, {"frmMain.form", "bExit"}, {"frmAbout.form", "bSysInfo"}, {"frmAbout.form", "bExit"}};
    int row = 0;
    for (const auto& [form, name] : stored) {
        auto b = storedButton(form, name);
        ASSERT_TRUE(b);
        int col = 0;
        for (int state : {ButtonEx::Up, ButtonEx::Over, ButtonEx::Down}) {
            b->RedrawButton(state);
            bp.drawImage(10 + col * 65, 10 + row * 41, b->face().image());
            ++col;
        }
        ++row;
    }
    bp.end();

    QImage frames(4 * 90 + 10, 10 * 32 + 10, QImage::Format_RGB32);
    frames.fill(0xFFFFFFFF);
    QPainter fp(&frames);
    row = 0;
    for (int appearance : {0, 1}) {
        for (int style = 0; style <= 4; ++style, ++row) {
            int col = 0;
            for (int state : {int(ButtonEx::Up), int(ButtonEx::Over), int(ButtonEx::Down), -1}) {
                ButtonEx b;
                b.setCaption(QStringLiteral("&Button"));
                b.setAppearance(appearance);
                b.setBorderStyle(style);
                if (state < 0) {
                    focusIn(b);
                    state = ButtonEx::Up;
                }
                b.RedrawButton(state);
                EXPECT_EQ(b.face().width(), 80);
                fp.fillRect(10 + col * 90, 10 + row * 32, 80, 24, QColor::fromRgb(toQRgb(resolve(b.BackColor()))));
                fp.drawImage(10 + col * 90, 10 + row * 32, b.face().image());
                ++col;
            }
        }
    }
    fp.end();
    const QString dir = test::screenshotDir();
    if (!dir.isEmpty()) {
        EXPECT_TRUE(buttons.scaled(buttons.size() * zoom).save(dir + QStringLiteral("/buttonex-skinned.png")));
        EXPECT_TRUE(frames.scaled(frames.size() * zoom).save(dir + QStringLiteral("/buttonex-frames.png")));
    }
}

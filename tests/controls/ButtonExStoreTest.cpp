// The stored form: save and load through the setters, defaults left out, the system's four
// stored buttons.
#include "ButtonExFixtures.h"
#include "assets/Assets.h"
#include "platform/forms/FormFile.h"
#include "platform/forms/PropertyBag.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::gdi;

namespace {

// Gives the whole file decoded as UTF-8, or an empty string when the file cannot be opened, so a
// form that was never written makes the contains() check below fail instead of stopping the test.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Two absent pictures match, and one absent with one present never does, so a slot left null is
// told apart from one holding a picture; present pictures match when hasImage agrees and the
// images compare equal.
bool samePicture(const PicturePtr& a, const PicturePtr& b)
{
    if (!a || !b)
        return !a && !b;
    return a->hasImage() == b->hasImage() && a->image() == b->image();
}

// Lower-cases each entry name and keeps the bag's order and any repeats, so the checks below test
// writing order and duplicates but not the case the names were written in.
QStringList entryNames(const PropertyBag& bag)
{
    QStringList names;
    for (const auto& e : bag.entries())
        names << e.name.toLower();
    return names;
}

} // namespace

// Every property is moved off its default before saving, then each getter, all eleven picture
// slots, the size and the drawn face of the reloaded button are compared with the original.
TEST(StoredForm, SaveThenLoadGivesTheSameButton)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Pictures from files on disk stay references; one made at run time is written beside.
    QImage skinImg = test::solidImage(40, 20, 0x808080);
    ASSERT_TRUE(skinImg.save(dir.filePath("skin.bmp"), "BMP"));
    // The disk-backed skin fills seven slots, while PictureDown and MouseIcon are built in memory,
    // so one save exercises both ways of storing a picture.
    PicturePtr skin = Picture::load(dir.filePath("skin.bmp"));
    ASSERT_TRUE(skin && skin->hasImage());

    ButtonEx a;
    a.setAllowDefault(false);
    a.setAllowFocus(false);
    a.setAppearance(0);
    a.setBackColor(0x123456);
    a.setBorderStyle(3);
    // Quotes, an ampersand and a backslash in the caption, and the newline in ToolTipText below,
    // must survive the writer's quoting and the reader's unquoting.
    a.setCaption(QStringLiteral("Say \"hi\" & \\ bye"));
    a.setCaptionOffsetX(-4);
    a.setCaptionOffsetY(2);
    a.setEnabled(false);
    a.setFont(FontDescription{QStringLiteral("DejaVu Sans"), 10.5, 700, true, true, true, 2});
    a.setForeColor(0x00FF00);
    a.setHighlightColor(0x0000FF);
    a.setHighlightPicture(true);
    a.setMouseIcon(test::solid(8, 8, 0x111111));
    a.setMousePointer(11);
    a.setOLEDropMode(1);
    a.setPicture(skin);
    // PictureDisabled and SkinFocus are set to null on purpose; samePicture then requires them to
    // come back null, not as empty pictures.
    a.setPictureDisabled(nullptr);
    a.setPictureDown(test::solid(5, 5, 0x222222));
    a.setPictureFocus(skin);
    a.setPictureOffsetX(3);
    a.setPictureOffsetY(-3);
    a.setPictureOver(skin);
    a.setRightToLeft(true);
    a.setSkinDisabled(skin);
    a.setSkinDown(skin);
    a.setSkinFocus(nullptr);
    a.setSkinOver(skin);
    a.setSkinUp(skin);
    a.setStyle(1);
    a.setToolTipText(QStringLiteral("line one\nline two"));
    a.setTransparentColor(0xFFC0C0);
    a.setValue(0);
    a.setWhatsThisHelpID(42);
    const QString form = dir.filePath("frmTest.form");
    QString error;
    ASSERT_TRUE(a.save(form, QStringLiteral("bTest"), &error)) << error.toStdString();
    // The disk-backed skin is written by bare file name, with no folder.
    EXPECT_TRUE(readAll(form).contains(QStringLiteral("picture(\"skin.bmp\")")));
    // The in-memory PictureDown gets a file named from the form's base name, the instance name and
    // the lower-cased property name.
    EXPECT_TRUE(QFile::exists(dir.filePath("frmTest-bTest-picturedown.bmp")));

    // Saved as bTest and asked for as BTEST: instance lookup ignores case.
    std::unique_ptr<ButtonEx> b(ButtonEx::load(nullptr, form, QStringLiteral("BTEST"), &error));
    ASSERT_TRUE(b) << error.toStdString();
    EXPECT_EQ(b->AllowDefault(), a.AllowDefault());
    EXPECT_EQ(b->AllowFocus(), a.AllowFocus());
    EXPECT_EQ(b->Appearance(), a.Appearance());
    EXPECT_EQ(b->BackColor(), a.BackColor());
    EXPECT_EQ(b->BorderStyle(), a.BorderStyle());
    EXPECT_EQ(b->Caption(), a.Caption());
    EXPECT_EQ(b->CaptionOffsetX(), a.CaptionOffsetX());
    EXPECT_EQ(b->CaptionOffsetY(), a.CaptionOffsetY());
    EXPECT_EQ(b->Enabled(), a.Enabled());
    EXPECT_TRUE(b->Font() == a.Font());
    EXPECT_EQ(b->ForeColor(), a.ForeColor());
    EXPECT_EQ(b->HighlightColor(), a.HighlightColor());
    EXPECT_EQ(b->HighlightPicture(), a.HighlightPicture());
    EXPECT_EQ(b->MousePointer(), a.MousePointer());
    EXPECT_EQ(b->OLEDropMode(), a.OLEDropMode());
    EXPECT_EQ(b->PictureOffsetX(), a.PictureOffsetX());
    EXPECT_EQ(b->PictureOffsetY(), a.PictureOffsetY());
    EXPECT_EQ(b->RightToLeft(), a.RightToLeft());
    EXPECT_EQ(b->Style(), a.Style());
    EXPECT_EQ(b->ToolTipText(), a.ToolTipText());
    EXPECT_EQ(b->TransparentColor(), a.TransparentColor());
    EXPECT_EQ(b->Value(), a.Value());
    EXPECT_EQ(b->WhatsThisHelpID(), a.WhatsThisHelpID());
    const std::pair<PicturePtr, PicturePtr> pictures[] = {
        {a.MouseIcon(), b->MouseIcon()},       {a.Picture(), b->Picture()},         {a.PictureDisabled(), b->PictureDisabled()},
        {a.PictureDown(), b->PictureDown()},   {a.PictureFocus(), b->PictureFocus()}, {a.PictureOver(), b->PictureOver()},
        {a.SkinDisabled(), b->SkinDisabled()}, {a.SkinDown(), b->SkinDown()},       {a.SkinFocus(), b->SkinFocus()},
        {a.SkinOver(), b->SkinOver()},         {a.SkinUp(), b->SkinUp()}};
    for (const auto& [x, y] : pictures)
        EXPECT_TRUE(samePicture(x, y));
    // Size and face are checked too, so the reload must also redo layout and painting, not only
    // restore the property values.
    EXPECT_EQ(b->size(), a.size());
    EXPECT_EQ(b->face().image(), a.face().image());
}

// A default button stores only its extents, and a bag written after a few changes lists them in
// WriteProperties' fixed order, not the order the setters ran.
TEST(StoredForm, EntriesInWritingOrderWithDefaultsLeftOut)
{
    // Nothing stored but the container's extents for a button at every default.
    QTemporaryDir dir;
    const QString form = dir.filePath("frmPlain.form");
    std::unique_ptr<ButtonEx> plain(new ButtonEx);
    plain->ReadProperties(PropertyBag()); // pictures absent, as for a loaded button
    ASSERT_TRUE(plain->save(form, QStringLiteral("b1")));
    auto stored = FormFile::load(form);
    ASSERT_TRUE(stored);
    // Every property equal to its default is left out, leaving only the two extents.
    EXPECT_EQ(entryNames(*stored->instance(QStringLiteral("b1"))), (QStringList{"_extentx", "_extenty"}));
    EXPECT_EQ(stored->instance(QStringLiteral("b1"))->readLong(QStringLiteral("_extentx"), 0), 2117); // 1200 twips

    // A few changed properties: the writing order, TransparentColor twice.
    plain->setValue(0);
    plain->setTransparentColor(0xFFC0C0);
    plain->setEnabled(false);
    plain->setAppearance(2);
    plain->setCaption(QStringLiteral("Go"));
    PropertyBag bag;
    plain->WriteProperties(bag);
    EXPECT_EQ(entryNames(bag),
              (QStringList{"appearance", "enabled", "caption", "transparentcolor", "transparentcolor", "value"}));
}

// Reading goes through every setter once, in a fixed order, for names absent from the bag as well
// as present ones, so 34 notifications come out though the bag holds two entries.
TEST(StoredForm, ReadingRunsEverySetterOnceAndEndsUp)
{
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("CAPTION"), QStringLiteral("Hi")); // names match in any case
    bag.WriteProperty(QStringLiteral("borderstyle"), std::int64_t(0));
    ButtonEx b;
    // Value is moved off its default first, so the Up state checked at the end is reached by the
    // read itself.
    b.setValue(0);
    QStringList notified;
    QObject::connect(&b, &ButtonEx::PropertyChanged, [&](const QString& n) { notified << n; });
    b.ReadProperties(bag);
    EXPECT_EQ(notified.size(), 34);
    EXPECT_EQ(notified.first(), QStringLiteral("AllowDefault"));
    // From index 30 the list holds the last four setters, which shows the order ends with
    // WhatsThisHelpID.
    EXPECT_EQ(notified.mid(30), (QStringList{"ToolTipText", "TransparentColor", "Value", "WhatsThisHelpID"}));
    EXPECT_EQ(b.Caption(), QStringLiteral("Hi"));
    EXPECT_EQ(b.BorderStyle(), 0);
    EXPECT_EQ(b.DrawnState(), ButtonEx::Up);
    EXPECT_FALSE(b.SkinUp()); // absent, not empty
}

// Each broken text must fail with an error naming the file followed by a colon: a property before
// any [section], an unclosed string, the font(...) call as shown, and a bare word where a value is
// expected.
TEST(StoredForm, FormFileErrorsAndUnreadablePictures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.form");
    auto write = [&](const char* text) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    };
    const char* broken[] = {"caption = \"x\"\n", "[b]\ncaption = \"open\n", "[b]\nfont = font(\"A\", 8)\n",
                            "[b]\nvalue = twelve\n"};
    for (const char* text : broken) {
        write(text);
        QString error;
        EXPECT_FALSE(FormFile::load(path, &error)) << text;
        EXPECT_TRUE(error.contains(QStringLiteral("bad.form:"))) << error.toStdString();
    }
    // A picture whose file is missing does not fail the load: it becomes one warning, and the
    // property reads back as absent.
    write("[b]\nskinup = picture(\"missing.bmp\")\ncaption = \"ok\"\n");
    auto form = FormFile::load(path);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->warnings().size(), 1);
    EXPECT_FALSE(form->instance(QStringLiteral("b"))->readPicture(QStringLiteral("skinup")));
    QString error;
    // An instance name the form lacks gives null and fills the error.
    EXPECT_EQ(ButtonEx::load(nullptr, path, QStringLiteral("nothere"), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

// Checks the four skin bitmaps and the four stored buttons built from them, including that both
// Exit buttons draw the same face.
TEST(StoredForm, TheSystemsFourButtons)
{
    const QImage up(test::skinFile("SkinUp.bmp"));
    ASSERT_EQ(up.size(), QSize(55, 31));
    for (const char* skin : {"SkinUp.bmp", "SkinOver.bmp", "SkinDown.bmp", "SkinFocus.bmp"}) {
        const QImage img(test::skinFile(skin));
        EXPECT_EQ(img.size(), QSize(55, 31)) << skin;
        EXPECT_EQ(img.depth(), 32) << skin; // read as RGB32 from a 24-bit file
        EXPECT_EQ(fromQRgb(img.pixel(0, 0)), 0xCCAAAAu) << skin;
        // No skin pixel equals the buttons' TransparentColor 0xFFC0C0, so no part of a skin is
        // see-through.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ASSERT_NE(fromQRgb(img.pixel(x, y)), 0xFFC0C0u) << skin;
    }
    const struct {
        const char* form;
        const char* name;
        const char* caption;
    } buttons[] = {{"frmMain.form", "bExit", "Exit"},
                   {"frmMain.form", "bAbout", "About"},
                   {"frmAbout.form", "bExit", "Exit"},
                   {"frmAbout.form", "bSysInfo", "SysInfo"}};
    QImage mainExit;
    for (const auto& s : buttons) {
        QString error;
        std::unique_ptr<ButtonEx> b(ButtonEx::load(nullptr, test::storedForm(s.form), QString::fromLatin1(s.name), &error));
        ASSERT_TRUE(b) << error.toStdString();
        SCOPED_TRACE(s.name);
        EXPECT_EQ(b->Caption(), QString::fromLatin1(s.caption));
        EXPECT_EQ(b->Appearance(), 2);
        EXPECT_EQ(b->TransparentColor(), 0xFFC0C0u);
        EXPECT_EQ(b->CaptionOffsetX(), -3);
        EXPECT_EQ(b->CaptionOffsetY(), -1);
        EXPECT_EQ(b->Font().name, QStringLiteral("MS Sans Serif"));
        EXPECT_DOUBLE_EQ(b->Font().size, 8.25);
        EXPECT_FALSE(b->Picture());
        EXPECT_TRUE(b->SkinFocus()); // keyboard focus shows (the pictures: DrawSkin tests)
        EXPECT_EQ(b->size(), QSize(55, 31));
        EXPECT_EQ(b->DrawnState(), ButtonEx::Up);
        EXPECT_EQ(test::facePixel(*b, 0, 0), 0xCCAAAAu); // the up skin
        // XOR with the full 55x31 rectangle leaves nothing only when the mask is that whole
        // rectangle, which follows from the skins holding no see-through pixel.
        EXPECT_TRUE(b->mask().xored(QRegion(0, 0, 55, 31)).isEmpty()); // a whole rectangle
        if (QLatin1String(s.caption) == QLatin1String("Exit")) {
            // The About window stores TransparentColor twice and looks the same.
            if (mainExit.isNull())
                mainExit = b->face().image().copy();
            else
                EXPECT_EQ(b->face().image(), mainExit);
        }
    }
}

// Reads through assetPath, so the form and the skin it names come from the program's built-in
// assets, not the test fixtures.
TEST(StoredForm, BuiltIntoTheProgram)
{
    // What the windows load: the forms and skins carried inside the program.
    QString error;
    std::unique_ptr<ButtonEx> b(ButtonEx::load(nullptr, assetPath(QStringLiteral("forms/frmAbout.form")),
                                               QStringLiteral("bSysInfo"), &error));
    ASSERT_TRUE(b) << error.toStdString();
    EXPECT_EQ(b->Caption(), QStringLiteral("SysInfo"));
    ASSERT_TRUE(b->SkinUp() && b->SkinUp()->hasImage());
    EXPECT_EQ(b->size(), QSize(55, 31));
}

TEST(StoredForm, ASavedSystemButtonWritesWhatItsFormHolds)
{
    // A window whose own font is not the stored one, so the font is stored too.
    QWidget window;
    window.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QString error;
    ButtonEx* b = ButtonEx::load(&window, test::storedForm("frmAbout.form"), QStringLiteral("bExit"), &error);
    ASSERT_TRUE(b) << error.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath("frmAbout.form");
    ASSERT_TRUE(b->save(path, QStringLiteral("bExit"), &error)) << error.toStdString();
    auto saved = FormFile::load(path, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    auto stored = FormFile::load(test::storedForm("frmAbout.form"));
    ASSERT_TRUE(stored);
    const PropertyBag* mine = saved->instance(QStringLiteral("bExit"));
    const PropertyBag* theirs = stored->instance(QStringLiteral("bExit"));
    QStringList names;
    // Names are taken as written, not lower-cased, so comparing with the lower-cased stored list
    // checks that the save writes lower case.
    for (const auto& e : mine->entries())
        names << e.name;
    EXPECT_EQ(names, entryNames(*theirs)); // written in lower case, in the same order
    for (const char* n : {"_extentx", "_extenty", "appearance", "captionoffsetx", "captionoffsety", "transparentcolor"})
        EXPECT_EQ(mine->readLong(QString::fromLatin1(n), 0), theirs->readLong(QString::fromLatin1(n), 1)) << n;
    EXPECT_TRUE(mine->readFont(QStringLiteral("font"), {}) == theirs->readFont(QStringLiteral("font"), {}));
    EXPECT_TRUE(samePicture(mine->readPicture(QStringLiteral("skinup")), theirs->readPicture(QStringLiteral("skinup"))));
}

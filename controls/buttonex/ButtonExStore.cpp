// ButtonEx in a form file: its property entries written in a fixed order with defaults left
// out, and read back through the setters.
#include "controls/buttonex/ButtonEx.h"
#include "platform/forms/FormFile.h"
#include "platform/forms/PropertyBag.h"
#include "platform/forms/Twips.h"
#include <QFileInfo>

namespace qb {

using namespace gdi;

namespace {

// Entries are written in lower case, as the stored forms hold them; reading ignores case.
QString entryName(const char* name) { return QString::fromLatin1(name).toLower(); }

} // namespace

// Reads every entry by name with the same default WriteProperties compares against, so an entry
// left out on writing comes back as that default. The values go through the setters rather than
// straight into the fields; the font falls back to the ambient font and pictures are read without
// a default.
void ButtonEx::ReadProperties(const PropertyBag& bag)
{
    // Value is put at its default 1 before the first setter runs; the stored value arrives through
    // setValue near the end.
    m_value = 1;
    setAllowDefault(bag.readBool(QStringLiteral("AllowDefault"), true));
    setAllowFocus(bag.readBool(QStringLiteral("AllowFocus"), true));
    setAppearance(int(bag.readLong(QStringLiteral("Appearance"), 1)));
    setBackColor(ColorRef(bag.readLong(QStringLiteral("BackColor"), 0x8000000F)));
    setBorderStyle(int(bag.readLong(QStringLiteral("BorderStyle"), 1)));
    setCaption(bag.readText(QStringLiteral("Caption"), QStringLiteral("ButtonEx1")));
    setCaptionOffsetX(int(bag.readLong(QStringLiteral("CaptionOffsetX"), 0)));
    setCaptionOffsetY(int(bag.readLong(QStringLiteral("CaptionOffsetY"), 0)));
    setEnabled(bag.readBool(QStringLiteral("Enabled"), true));
    setForeColor(ColorRef(bag.readLong(QStringLiteral("ForeColor"), 0x80000012)));
    setFont(bag.readFont(QStringLiteral("Font"), ambientFont()));
    setHighlightColor(ColorRef(bag.readLong(QStringLiteral("HighlightColor"), 0x80000012)));
    setHighlightPicture(bag.readBool(QStringLiteral("HighlightPicture"), false));
    setMouseIcon(bag.readPicture(QStringLiteral("MouseIcon")));
    setMousePointer(int(bag.readLong(QStringLiteral("MousePointer"), 0)));
    setOLEDropMode(int(bag.readLong(QStringLiteral("OLEDropMode"), 0)));
    setPicture(bag.readPicture(QStringLiteral("Picture")));
    setPictureDisabled(bag.readPicture(QStringLiteral("PictureDisabled")));
    setPictureDown(bag.readPicture(QStringLiteral("PictureDown")));
    setPictureFocus(bag.readPicture(QStringLiteral("PictureFocus")));
    setPictureOffsetX(int(bag.readLong(QStringLiteral("PictureOffsetX"), 0)));
    setPictureOffsetY(int(bag.readLong(QStringLiteral("PictureOffsetY"), 0)));
    setPictureOver(bag.readPicture(QStringLiteral("PictureOver")));
    setRightToLeft(bag.readBool(QStringLiteral("RightToLeft"), false));
    setSkinDisabled(bag.readPicture(QStringLiteral("SkinDisabled")));
    setSkinDown(bag.readPicture(QStringLiteral("SkinDown")));
    setSkinFocus(bag.readPicture(QStringLiteral("SkinFocus")));
    setSkinOver(bag.readPicture(QStringLiteral("SkinOver")));
    setSkinUp(bag.readPicture(QStringLiteral("SkinUp")));
    setStyle(int(bag.readLong(QStringLiteral("Style"), 0)));
    setToolTipText(bag.readText(QStringLiteral("ToolTipText"), QString()));
    setTransparentColor(ColorRef(bag.readLong(QStringLiteral("TransparentColor"), 0xFF0000)));
    setValue(int(bag.readLong(QStringLiteral("Value"), 1)));
    setWhatsThisHelpID(int(bag.readLong(QStringLiteral("WhatsThisHelpID"), 0)));
}

// Writes an entry only when its value differs from the default ReadProperties uses, so a control
// left at every default adds nothing here. The order differs from ReadProperties', which looks
// entries up by name.
void ButtonEx::WriteProperties(PropertyBag& bag) const
{
    auto longEntry = [&](const char* name, std::int64_t v, std::int64_t def) {
        if (v != def)
            bag.WriteProperty(entryName(name), v);
    };
    // Booleans are stored as -1 for true and 0 for false: AllowFocus off gives 0 against the
    // default -1 and is written as 0, while HighlightPicture on gives -1 against 0 and is written
    // as -1.
    auto boolEntry = [&](const char* name, bool v, bool def) { longEntry(name, v ? -1 : 0, def ? -1 : 0); };
    // Colours compare as 64-bit integers, so only an exact match with the default is left out.
    auto colourEntry = [&](const char* name, ColorRef v, ColorRef def) { longEntry(name, std::int64_t(v), def); };
    // Pictures have no default to compare with: a set picture is written and a null one is left
    // out.
    auto pictureEntry = [&](const char* name, const PicturePtr& p) {
        if (p)
            bag.WriteProperty(entryName(name), p);
    };
    boolEntry("AllowDefault", m_allowDefault, true);
    boolEntry("AllowFocus", m_allowFocus, true);
    longEntry("Appearance", m_appearance, 1);
    boolEntry("Enabled", m_enabled, true);
    colourEntry("BackColor", m_backColor, 0x8000000F);
    longEntry("BorderStyle", m_borderStyle, 1);
    if (m_caption != QLatin1String("ButtonEx1"))
        bag.WriteProperty(entryName("Caption"), m_caption);
    longEntry("CaptionOffsetX", m_captionOffsetX, 0);
    longEntry("CaptionOffsetY", m_captionOffsetY, 0);
    colourEntry("ForeColor", m_foreColor, 0x80000012);
    // A font equal to the ambient font is not stored, so on reading the control takes whatever
    // ambient font it has then.
    if (!(m_font == ambientFont()))
        bag.WriteProperty(entryName("Font"), m_font);
    colourEntry("HighlightColor", m_highlightColor, 0x80000012);
    boolEntry("HighlightPicture", m_highlightPicture, false);
    longEntry("OLEDropMode", m_oleDropMode, 0);
    pictureEntry("Picture", m_picture);
    pictureEntry("PictureDisabled", m_pictureDisabled);
    pictureEntry("PictureDown", m_pictureDown);
    pictureEntry("PictureFocus", m_pictureFocus);
    longEntry("PictureOffsetX", m_pictureOffsetX, 0);
    longEntry("PictureOffsetY", m_pictureOffsetY, 0);
    pictureEntry("PictureOver", m_pictureOver);
    boolEntry("RightToLeft", m_rightToLeft, false);
    colourEntry("TransparentColor", m_transparentColor, 0xFF0000);
    pictureEntry("MouseIcon", m_mouseIcon);
    longEntry("MousePointer", m_mousePointer, 0);
    pictureEntry("SkinDisabled", m_skinDisabled);
    pictureEntry("SkinDown", m_skinDown);
    pictureEntry("SkinFocus", m_skinFocus);
    pictureEntry("SkinOver", m_skinOver);
    pictureEntry("SkinUp", m_skinUp);
    longEntry("Style", m_style, 0);
    if (!m_toolTipText.isEmpty())
        bag.WriteProperty(entryName("ToolTipText"), m_toolTipText);
    colourEntry("TransparentColor", m_transparentColor, 0xFF0000);
    longEntry("Value", m_value, 1);
    longEntry("WhatsThisHelpID", m_whatsThisHelpId, 0);
}

// Builds a control from the named instance in a form file. Returns null when the file cannot be
// loaded (error as FormFile::load sets it) or holds no such instance; otherwise the properties are
// read first, and the stored extent then sets the size.
ButtonEx* ButtonEx::load(QWidget* parent, const QString& formFile, const QString& instance, QString* error)
{
    const std::optional<FormFile> form = FormFile::load(formFile, error);
    if (!form)
        return nullptr;
    const PropertyBag* bag = form->instance(instance);
    if (!bag) {
        // error is optional; a null pointer just gets no message.
        if (error)
            *error = QStringLiteral("%1 holds no control %2").arg(formFile, instance);
        return nullptr;
    }
    auto* b = new ButtonEx(parent, Loading{});
    b->setObjectName(instance);
    b->ReadProperties(*bag);
    // The container's own entries: the size in HIMETRIC.
    constexpr double kTwipsPerHimetric = 1440.0 / 2540.0;
    // A missing extent falls back to the current size converted to HIMETRIC, so the round trip
    // through twips leaves that dimension as it was.
    const double w = bag->readLong(QStringLiteral("_extentx"), pixelsToHimetric(b->width(), twips::perPixelX(b)));
    const double h = bag->readLong(QStringLiteral("_extenty"), pixelsToHimetric(b->height(), twips::perPixelY(b)));
    // Left and top stay where they are in twips; only width and height change.
    twips::setGeometry(b, QRectF(twips::left(b), twips::top(b), w * kTwipsPerHimetric, h * kTwipsPerHimetric));
    // sizeChanged is called only when the widget's size no longer matches m_face's dimensions.
    if (b->size() != QSize(b->m_face.width(), b->m_face.height()))
        b->sizeChanged();
    return b;
}

// Writes this control as `instance` into a form file, keeping the other instances of an existing
// file. A file that exists but cannot be loaded ends the save with false before anything is
// written; a missing file starts as an empty form.
bool ButtonEx::save(const QString& formFile, const QString& instance, QString* error) const
{
    FormFile form;
    if (QFileInfo::exists(formFile)) {
        std::optional<FormFile> existing = FormFile::load(formFile, error);
        if (!existing)
            return false;
        form = *existing;
    }
    // Starts empty, so it holds only the two extents and the entries WriteProperties finds away
    // from their defaults.
    PropertyBag bag;
    // Whole pixels: the size a user sees is the size stored.
    bag.WriteProperty(QStringLiteral("_extentx"), std::int64_t(pixelsToHimetric(width(), twips::perPixelX(this))));
    bag.WriteProperty(QStringLiteral("_extenty"), std::int64_t(pixelsToHimetric(height(), twips::perPixelY(this))));
    WriteProperties(bag);
    form.setInstance(instance, bag);
    return form.save(formFile, error);
}

} // namespace qb

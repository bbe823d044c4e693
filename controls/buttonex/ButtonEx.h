#pragma once
// ButtonEx, Quillbrook's own push button: a face drawn by us in one of five states (up,
// over, pressed, disabled, focused), either with 3-D edges or with skins that also give the
// button its shape and size, an optional picture and an access-key caption. Windows place
// stored instances and handle Click:
//
//   auto* bExit = ButtonEx::load(this, assetPath("forms/frmMain.form"), "bExit");
//   bExit->move(x, y);   // pixels, or twips through platform/forms/Twips.h
//   connect(bExit, &ButtonEx::Click, this, &frmMain::bExit_Click);
//
// (assetPath is in assets/Assets.h; link qb_buttonex and qb_assets.)
//
// The face is a pixel surface that keeps what was painted on it until the next
// RedrawButton; the widget only shows it. With a skin, only the skin's pixels that differ
// from TransparentColor belong to the button: the rest is see-through and takes no mouse
// input.
//
// Colours are 0x00BBGGRR or 0x80000000 + a system colour index. Offsets are pixels; mouse
// events report twips, drag events pixels.
#include "platform/gdi/Font.h"
#include "platform/gdi/Picture.h"
#include "platform/gdi/Surface.h"
#include <QImage>
#include <QPointer>
#include <QVariantList>
#include <QWidget>
#include <cstdint>

class QMimeData;

namespace qb {

class FormTimer;
class PropertyBag;

class ButtonEx : public QWidget {
    Q_OBJECT
public:
    // The states RedrawButton paints; DrawnState holds the last one painted.
    enum ButtonState { Down = 0, Up = 1, Over = 2, Disabled = 3, Focus = 4 };
    // The events, by the numbers the control raises them with.
    enum class Event {
        Click = 1, KeyDown, KeyPress, KeyUp, MouseDown, MouseEnter, MouseExit, MouseMove, MouseUp,
        OLECompleteDrag, OLEDragDrop, OLEDragOver, OLEGiveFeedback, OLESetData, OLEStartDrag, Resize
    };

    // A new button as a designer places it: 1200 × 360 twips, every property at its default,
    // empty pictures (an empty SkinUp still counts as a skin).
    explicit ButtonEx(QWidget* parent = nullptr);
    ~ButtonEx() override;

    // A stored instance from a form file: created, its properties read through their
    // setters, then given its stored size. Null with `error` set when the file cannot be
    // read or holds no such instance.
    static ButtonEx* load(QWidget* parent, const QString& formFile, const QString& instance,
                          QString* error = nullptr);
    // Stores this button as `instance` in the form file (added, or replacing the instance of
    // that name; the file is created when missing): its size, then its properties.
    bool save(const QString& formFile, const QString& instance, QString* error = nullptr) const;
    // The property entries, in writing order, those equal to their defaults left out.
    void WriteProperties(PropertyBag& bag) const;
    // Value = 1 without any effect, then every property through its setter from the bag
    // (defaults for missing entries).
    void ReadProperties(const PropertyBag& bag);

    // Properties.
    bool AllowDefault() const { return m_allowDefault; }
    void setAllowDefault(bool v);
    bool AllowFocus() const { return m_allowFocus; }
    void setAllowFocus(bool v);
    int Appearance() const { return m_appearance; }
    void setAppearance(int v);
    gdi::ColorRef BackColor() const { return m_backColor; }
    void setBackColor(gdi::ColorRef v);
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int v);
    QString Caption() const { return m_caption; }
    void setCaption(const QString& v);
    int CaptionOffsetX() const { return m_captionOffsetX; }
    void setCaptionOffsetX(int v);
    int CaptionOffsetY() const { return m_captionOffsetY; }
    void setCaptionOffsetY(int v);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool v);
    gdi::FontDescription Font() const { return m_font; }
    void setFont(const gdi::FontDescription& v);
    gdi::ColorRef ForeColor() const { return m_foreColor; }
    void setForeColor(gdi::ColorRef v);
    gdi::ColorRef HighlightColor() const { return m_highlightColor; }
    void setHighlightColor(gdi::ColorRef v);
    bool HighlightPicture() const { return m_highlightPicture; }
    void setHighlightPicture(bool v);
    gdi::PicturePtr MouseIcon() const { return m_mouseIcon; }
    void setMouseIcon(const gdi::PicturePtr& v);
    int MousePointer() const { return m_mousePointer; }
    void setMousePointer(int v);
    int OLEDropMode() const { return m_oleDropMode; }
    void setOLEDropMode(int v);
    gdi::PicturePtr Picture() const { return m_picture; }
    void setPicture(const gdi::PicturePtr& v);
    gdi::PicturePtr PictureDisabled() const { return m_pictureDisabled; }
    void setPictureDisabled(const gdi::PicturePtr& v);
    gdi::PicturePtr PictureDown() const { return m_pictureDown; }
    void setPictureDown(const gdi::PicturePtr& v);
    gdi::PicturePtr PictureFocus() const { return m_pictureFocus; }
    void setPictureFocus(const gdi::PicturePtr& v);
    int PictureOffsetX() const { return m_pictureOffsetX; }
    void setPictureOffsetX(int v);
    int PictureOffsetY() const { return m_pictureOffsetY; }
    void setPictureOffsetY(int v);
    gdi::PicturePtr PictureOver() const { return m_pictureOver; }
    void setPictureOver(const gdi::PicturePtr& v);
    bool RightToLeft() const { return m_rightToLeft; }
    void setRightToLeft(bool v);
    gdi::PicturePtr SkinDisabled() const { return m_skinDisabled; }
    void setSkinDisabled(const gdi::PicturePtr& v);
    gdi::PicturePtr SkinDown() const { return m_skinDown; }
    void setSkinDown(const gdi::PicturePtr& v);
    gdi::PicturePtr SkinFocus() const { return m_skinFocus; }
    void setSkinFocus(const gdi::PicturePtr& v);
    gdi::PicturePtr SkinOver() const { return m_skinOver; }
    void setSkinOver(const gdi::PicturePtr& v);
    gdi::PicturePtr SkinUp() const { return m_skinUp; }
    void setSkinUp(const gdi::PicturePtr& v);
    int Style() const { return m_style; }
    void setStyle(int v);
    QString ToolTipText() const { return m_toolTipText; }
    void setToolTipText(const QString& v);
    gdi::ColorRef TransparentColor() const { return m_transparentColor; }
    void setTransparentColor(gdi::ColorRef v);
    int Value() const { return m_value; }
    void setValue(int v);
    int WhatsThisHelpID() const { return m_whatsThisHelpId; }
    void setWhatsThisHelpID(int v);

    // The face's device context (read only in spirit: what is drawn there lasts until the
    // next repaint).
    gdi::DeviceContext& hdc() { return m_face.dc(); }
    const gdi::Surface& face() const { return m_face; }

    // Repaints the whole face for a state (ButtonState; other numbers draw no edge).
    void RedrawButton(int state);
    // The dotted focus rectangle around the whole button, until the next repaint.
    void DrawHighlight();
    void ClearHighlight();
    void Refresh();

    // Raises the event of that name with its arguments ("Click", "KeyDown", "KeyPress",
    // "KeyUp", "MouseDown", "MouseMove", "MouseUp", "MouseEnter", "MouseExit", "Resize");
    // other names raise nothing. MouseEnter and MouseExit are raised only when the other
    // one was the last of the two.
    void RaiseByName(const QString& name, const QVariantList& arguments = {});

    // The container's ambient properties: UserMode (run time, true unless a designer says
    // otherwise) and DisplayAsDefault.
    bool ambientUserMode() const { return m_userMode; }
    void setAmbientUserMode(bool on) { m_userMode = on; }
    bool ambientDisplayAsDefault() const { return m_displayAsDefault; }
    void setAmbientDisplayAsDefault(bool on);

    // The caption's access key (one character; empty when the caption ends in "&").
    QString accessKey() const { return m_accessKey; }

    // Private state, readable for the host and tests.
    bool HasFocus() const { return m_hasFocus; }
    int DrawnState() const { return m_drawnState; }
    QString LastHoverEvent() const { return m_lastHoverEvent; }

    // The hidden picture surface: the picture of the state last painted, its place and the
    // attributes it carries.
    struct ImgPicture {
        gdi::Surface surface{0, 0};
        gdi::PicturePtr picture;
        int left = 0;
        int top = 0;
        QString toolTip;
        int whatsThisHelpId = 0;
        int mousePointer = 0;
        gdi::PicturePtr mouseIcon;
        bool enabled = true;
        bool rightToLeft = false;
    };
    const ImgPicture& imgPicture() const { return m_img; }
    const gdi::Surface& pictTempHighlight() const { return m_tempHighlight; }
    const gdi::Surface& pictTempDestination() const { return m_tempDestination; }

    // The face as the button shows it on a screen of `ratio` device pixels per pixel: the face
    // itself at 1; at another ratio the face under the caption enlarged once (a skin
    // smoothly, edges by whole pixels), the caption drawn as text at that resolution, and
    // whatever was drawn on the face after the caption (the highlight frame) enlarged over it.
    QImage shownFace(qreal ratio) const;

    // The mouse-poll timer (1 ms; runs only while the pointer may be over the button).
    bool hoverTimerActive() const;

    // Starts a drag from the button (OLEStartDrag, then OLECompleteDrag).
    void OLEDrag();

signals:
    void Click();
    void KeyDown(short KeyCode, short Shift);
    void KeyPress(short KeyAscii);
    void KeyUp(short KeyCode, short Shift);
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseEnter();
    void MouseExit();
    void MouseMove(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);
    void OLECompleteDrag(int& Effect);
    void OLEDragDrop(const QMimeData* Data, int& Effect, short& Button, short& Shift, float& X, float& Y);
    void OLEDragOver(const QMimeData* Data, int& Effect, short& Button, short& Shift, float& X, float& Y,
                     short& State);
    void OLEGiveFeedback(int& Effect, bool& DefaultCursors);
    void OLESetData(QMimeData* Data, short& DataFormat);
    void OLEStartDrag(QMimeData* Data, int& AllowedEffects);
    void Resize();
    // A property changed (by its name), so that a designer marks the form changed.
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    struct Loading {};
    ButtonEx(QWidget* parent, Loading);

    void InitProperties();
    void DrawFrame(int state, bool focus);
    void DrawSkin(int state, bool focus);
    void DrawPicture(int state);
    void DrawCaption(int state);

    void redraw() { RedrawButton(m_drawnState); }
    void notify(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }
    gdi::PicturePtr skinFor(int state) const;
    gdi::PicturePtr pictureFor(int state) const;
    void setBackgroundPicture(const gdi::PicturePtr& p);
    void applyShape();
    void sizeChanged();
    void applyPointer();
    void updateAccessKey();
    void putIntoImgPicture(const gdi::PicturePtr& p);
    gdi::FontDescription ambientFont() const;

    // Input (pixels).
    void surfaceMouseDown(int button, int shift, int x, int y);
    void surfaceMouseUp(int button, int shift, int x, int y);
    void surfaceMouseMove(int button, int shift, int x, int y);
    void timerTick();
    void raiseMouse(const char* name, int button, int shift, int x, int y);
    bool dragOver(QDropEvent* e, short state);
    Qt::DropAction dropActionFor(int effect) const;

    // Properties.
    bool m_allowDefault = true;
    bool m_allowFocus = true;
    int m_appearance = 1;
    gdi::ColorRef m_backColor = 0x8000000F;
    int m_borderStyle = 1;
    QString m_caption = QStringLiteral("ButtonEx1");
    int m_captionOffsetX = 0;
    int m_captionOffsetY = 0;
    bool m_enabled = true;
    gdi::FontDescription m_font;
    gdi::ColorRef m_foreColor = 0x80000012;
    gdi::ColorRef m_highlightColor = 0x80000012;
    bool m_highlightPicture = false;
    gdi::PicturePtr m_mouseIcon;
    int m_mousePointer = 0;
    int m_oleDropMode = 0;
    gdi::PicturePtr m_picture;
    gdi::PicturePtr m_pictureDisabled;
    gdi::PicturePtr m_pictureDown;
    gdi::PicturePtr m_pictureFocus;
    int m_pictureOffsetX = 0;
    int m_pictureOffsetY = 0;
    gdi::PicturePtr m_pictureOver;
    bool m_rightToLeft = false;
    gdi::PicturePtr m_skinDisabled;
    gdi::PicturePtr m_skinDown;
    gdi::PicturePtr m_skinFocus;
    gdi::PicturePtr m_skinOver;
    gdi::PicturePtr m_skinUp;
    int m_style = 0;
    QString m_toolTipText;
    gdi::ColorRef m_transparentColor = 0xFF0000;
    int m_value = 1;
    int m_whatsThisHelpId = 0;

    // Private state.
    bool m_hasFocus = false;
    int m_drawnState = 0;
    QString m_lastHoverEvent;
    QString m_accessKey;
    int m_accessKeyId = 0;
    bool m_clickArmed = false;
    bool m_userMode = true;
    bool m_displayAsDefault = false;

    // Surfaces: the face, the hidden picture and the two silhouette scratch surfaces.
    gdi::Surface m_face;
    ImgPicture m_img;
    gdi::Surface m_tempHighlight;
    gdi::Surface m_tempDestination;
    gdi::PicturePtr m_maskPicture;
    // What a scaled screen needs to draw the face anew at its resolution (shownFace).
    struct SharpFace {
        QImage underCaption;  // the face before the caption
        QImage captioned;     // the face right after it
        QString caption;
        int x = 0;
        int y = 0;
        gdi::ColorRef colour = 0;
        unsigned flags = 0;
        QFont font;
        bool skinned = false;
        gdi::ColorRef seeThrough = 0;
        // The last one made, and from what.
        QImage image;
        qreal ratio = 0;
        qint64 faceKey = 0;
    };
    mutable SharpFace m_sharp;
    // The shape last handed to the widget, to skip recomputing an unchanged one.
    gdi::PicturePtr m_shapePicture;
    gdi::ColorRef m_shapeColour = 0;
    bool m_shaped = false;
    FormTimer* m_timer1;
};

} // namespace qb

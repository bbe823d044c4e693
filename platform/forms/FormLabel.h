#pragma once
// A label of a form: a caption on a transparent background; with AutoSize on it takes the
// size of its caption whenever the caption or the font changes.
#include <QColor>
#include <QFont>
#include <QLabel>

namespace qb {

class FormLabel : public QLabel {
    Q_OBJECT
public:
    explicit FormLabel(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString& caption);

    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    void setFont(const QFont& font);

    QColor ForeColor() const;
    void setForeColor(const QColor& color);

    // A link label: a pointing hand over it, and its Click and MouseMove events. The Tab key
    // reaches it (a dotted frame shows it has the focus) and Enter or Space clicks it.
    void setLink(bool on);
    bool isLink() const { return m_link; }

    // "Arial" 9.75 pt bold underlined, the font of the link labels; a face of the same
    // measures stands in where Arial is not installed.
    static QFont linkFont();
    // "Small Fonts" 6.75 pt, the small screen font of the main window's lists; where that
    // family is not installed, a small sans font of the system stands in.
    static QFont smallFont();

signals:
    // The mouse moved over the label (only for link labels).
    void MouseMove();
    // Pressed and released over the label with the left button.
    void Click();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void fit();
    bool m_autoSize = false;
    bool m_link = false;
    bool m_pressed = false;
};

} // namespace qb

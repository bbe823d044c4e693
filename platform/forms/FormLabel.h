#pragma once
// A label of a form: a caption on a transparent background; with AutoSize on it takes the
// size of its caption whenever the caption or the font changes.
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

    // "Small Fonts" 6.75 pt, the small screen font of the main window's lists; where that
    // family is not installed, a small sans font of the system stands in.
    static QFont smallFont();

private:
    void fit();
    bool m_autoSize = false;
};

} // namespace qb

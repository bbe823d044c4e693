#pragma once
// The splash window of the start: a picture of an arrow with its light blue background cut
// away, floating above every other window, gone by itself two seconds after it was made.
#include "platform/window/Form.h"
#include <QImage>
#include <QRegion>
#include <cstdint>

class QLabel;

namespace qb {

class FormTimer;

class frmSplash : public Form {
    Q_OBJECT
public:
    // picture: the splash picture of the assets when null.
    explicit frmSplash(const QImage& picture = QImage());

    // Cuts the window to the shape of its picture.
    void ChangeMask();

    const QImage& picture() const { return m_picture; }
    QRegion shape() const { return m_region; }
    QLabel* Maskk() const { return m_maskk; }
    FormTimer* Timer1() const { return m_timer1; }

    static QImage defaultPicture();

private:
    void Load();

    QImage m_picture;
    QRegion m_region;
    QLabel* m_maskk;
    FormTimer* m_timer1;
};

} // namespace qb

#pragma once
// A scroll bar of a form, with 32-bit Min, Max, Value, SmallChange and LargeChange.
// Change is raised when the value has changed through an arrow, a click in the track, the
// release of a dragged box or the code; Scroll while the box is being dragged (Change then
// follows once, on release). Max may lie below Min; the bar then has nowhere to go.
#include <QWidget>

class QScrollBar;

namespace qb {

class ScrollBar : public QWidget {
    Q_OBJECT
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    int Value() const;
    int SmallChange() const;
    int LargeChange() const;
    void setMin(int v);
    void setMax(int v);
    void setValue(int v);
    void setSmallChange(int v);
    void setLargeChange(int v);

    Qt::Orientation orientation() const;
    QScrollBar* bar() const { return m_bar; }

signals:
    void Change();
    void Scroll();
    void GotFocus();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void applyRange();
    void onValueChanged(int v);
    void onReleased();

    QScrollBar* m_bar;
    int m_min = 0;
    int m_max = 32767;
    int m_committed = 0; // the value last reported by Change
};

} // namespace qb

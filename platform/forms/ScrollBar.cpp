/*
 * Wraps a QScrollBar that fills the widget, keeps Min and Max itself and hands the bar their
 * ordered range. Value changes made while the box is held raise Scroll. All other changes, and a
 * release that ends on a new value, raise Change, with m_committed tracking the value Change last
 * reported.
 */
#include "platform/forms/ScrollBar.h"
#include <QEvent>
#include <QScrollBar>

namespace qb {

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_bar(new QScrollBar(orientation, this))
{
    // Tracking makes valueChanged fire during a drag, which is what raises Scroll.
    m_bar->setTracking(true);
    m_bar->setSingleStep(1);
    m_bar->setPageStep(1);
    m_bar->installEventFilter(this);
    setFocusProxy(m_bar);
    // Done before the connections, so any clamping during construction raises no signal.
    applyRange();
    connect(m_bar, &QScrollBar::valueChanged, this, &ScrollBar::onValueChanged);
    connect(m_bar, &QScrollBar::sliderReleased, this, &ScrollBar::onReleased);
}

Qt::Orientation ScrollBar::orientation() const { return m_bar->orientation(); }
int ScrollBar::Value() const { return m_bar->value(); }
int ScrollBar::SmallChange() const { return m_bar->singleStep(); }
int ScrollBar::LargeChange() const { return m_bar->pageStep(); }

void ScrollBar::setMin(int v)
{
    m_min = v;
    applyRange();
}

void ScrollBar::setMax(int v)
{
    m_max = v;
    applyRange();
}

void ScrollBar::setValue(int v) { m_bar->setValue(v); }
void ScrollBar::setSmallChange(int v) { m_bar->setSingleStep(std::max(1, v)); }
void ScrollBar::setLargeChange(int v) { m_bar->setPageStep(std::max(1, v)); }

// A value outside the new range is pulled into it, and that is a change like any other.
void ScrollBar::applyRange() { m_bar->setRange(std::min(m_min, m_max), std::max(m_min, m_max)); }

void ScrollBar::onValueChanged(int v)
{
    if (m_bar->isSliderDown()) {
        emit Scroll();
        return;
    }
    m_committed = v;
    emit Change();
}

void ScrollBar::onReleased()
{
    // A drag from 10 to 15 raised only Scroll, so the release reports 15; a drag back to 10 raises
    // nothing.
    if (m_bar->value() == m_committed)
        return;
    m_committed = m_bar->value();
    emit Change();
}

void ScrollBar::resizeEvent(QResizeEvent*) { m_bar->setGeometry(rect()); }

bool ScrollBar::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_bar && e->type() == QEvent::FocusIn)
        emit GotFocus();
    return QWidget::eventFilter(o, e);
}

} // namespace qb

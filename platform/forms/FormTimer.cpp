#include "platform/forms/FormTimer.h"

namespace qb {

FormTimer::FormTimer(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &FormTimer::Timer);
}

void FormTimer::setInterval(int ms)
{
    m_timer.setInterval(std::max(0, ms));
    update();
}

void FormTimer::setEnabled(bool on)
{
    m_enabled = on;
    update();
}

// An interval of 0 means the timer does not run, whatever Enabled says.
void FormTimer::update()
{
    if (m_enabled && m_timer.interval() > 0)
        m_timer.start();
    else
        m_timer.stop();
}

} // namespace qb

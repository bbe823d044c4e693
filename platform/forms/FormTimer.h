#pragma once
// A form's timer: raises Timer every Interval milliseconds while Enabled.
#include <QObject>
#include <QTimer>

namespace qb {

class FormTimer : public QObject {
    Q_OBJECT
public:
    explicit FormTimer(QObject* parent = nullptr);

    int Interval() const { return m_timer.interval(); }
    void setInterval(int ms);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);

signals:
    void Timer();

private:
    void update();
    QTimer m_timer;
    bool m_enabled = true;
};

} // namespace qb

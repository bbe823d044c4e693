#include "platform/forms/ModalLoops.h"
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace qb::ModalLoops {

namespace {
bool g_ending = false; // the process ends: nothing of it goes on after this
}

void endAll(int returnCode)
{
    g_ending = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isModal())
            w->hide(); // a dialog's or a modal form's loop ends when its window hides
    }
    // exit() ends every loop that runs and keeps new nested ones from running; but the main
    // loop, when it starts only after this (a box shown before it), starts afresh. A timer
    // that ends whichever loop it fires in covers that, and every loop a handler may still
    // start on its way back.
    QCoreApplication::exit(returnCode);
    if (auto* app = QCoreApplication::instance()) {
        auto* again = new QTimer(app);
        again->setInterval(0);
        QObject::connect(again, &QTimer::timeout, app, [returnCode] { QCoreApplication::exit(returnCode); });
        again->start();
    }
}

bool ending() { return g_ending; }

} // namespace qb::ModalLoops

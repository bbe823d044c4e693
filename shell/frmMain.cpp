/*
 * Builds the fixed-size main window, sized in twips when it is made. Load restores its placement
 * from the settings store and sets its title, and closing saves the placement back.
 */
#include "shell/frmMain.h"
#include "browser/mResize.h"
#include "shell/QuillbrookApp.h"
#include "shell/helpers/mGlobalFunctions.h"
#include <QCloseEvent>
#include <QCoreApplication>

namespace qb {

frmMain::frmMain(QuillbrookApp& app, QWidget* parent) : Form(QStringLiteral("frmMain"), parent), m_app(app)
{
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(170, 170, 204)); // &H00CCAAAA&
    setPalette(pal);
    setClientSizeTwips(4200, 6885);
    // Fixing the size after the twips-based client size locks the window to exactly that pixel
    // size.
    setFixedSize(size());
}

void frmMain::Load()
{
    RestoreFormPlacement(m_app.settings(), *this);
    setWindowTitle(QStringLiteral("%1 v. %2").arg(kAppTitle, QStringLiteral("2.0.5")));
}

void frmMain::closeEvent(QCloseEvent* e)
{
    SaveFormPlacement(m_app.settings(), *this);
    // Placement is saved before the close is accepted, while the geometry is still valid.
    e->accept();
}

} // namespace qb

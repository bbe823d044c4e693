#include "smallwindows/frmSplash.h"
#include "platform/forms/FormTimer.h"
#include "helpers/mGlobalFunctions.h"
#include "smallwindows/RegionFromBitmap.h"
#include <QAccessibleWidget>
#include <QLabel>
#include <QPixmap>

namespace qb {

namespace {

// A picture that says nothing and is gone in two seconds: a screen reader passes over it
// (no name, no children, never showing), so that the first thing it says is the main window.
class SplashAccessible : public QAccessibleWidget {
public:
    explicit SplashAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
    QString text(QAccessible::Text) const override { return QString(); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
};

QAccessibleInterface* splashFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("qb::frmSplash") && object && object->isWidgetType())
        return new SplashAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

QImage frmSplash::defaultPicture() { return QImage(QStringLiteral(":/quillbrook/splash.bmp")); }

frmSplash::frmSplash(const QImage& picture)
    : Form(QStringLiteral("frmSplash")), m_picture(picture.isNull() ? defaultPicture() : picture)
{
    static const bool accessible = [] {
        QAccessible::installFactory(splashFactory);
        return true;
    }();
    (void)accessible;
    // No frame, nothing on the taskbar: a splash screen.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Borderless..."));
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setClientSizeTwips(3990, 2145);

    m_maskk = new QLabel(this);
    m_maskk->setObjectName(QStringLiteral("Maskk"));
    m_maskk->setContentsMargins(0, 0, 0, 0);
    m_maskk->setPixmap(QPixmap::fromImage(m_picture));
    m_maskk->setGeometry(0, 0, m_picture.width(), m_picture.height()); // sized to its picture

    m_timer1 = new FormTimer(this);
    m_timer1->setInterval(2000);
    m_timer1->setEnabled(true);
    connect(m_timer1, &FormTimer::Timer, this, [this] {
        m_timer1->setEnabled(false);
        close();
    });

    CentreOnScreen(this);
    Load();
    // Like any other window, it keeps the program alive while it is shown: closing the main
    // window within its two seconds ends the program once the splash has gone. (Every change
    // of the window's flags resets this for splash screens, so it comes last.)
    setAttribute(Qt::WA_QuitOnClose, true);
}

void frmSplash::Load()
{
    MakeWindowTopmost(this);
    ChangeMask();
}

void frmSplash::ChangeMask()
{
    // Without a picture there is no shape to cut: the window stays a plain rectangle.
    if (m_picture.isNull())
        return;
    // The picture sits at the window's top-left corner, so its pixels are the window's.
    std::int32_t cut = 0;
    m_region = RegionFromBitmap(m_picture, cut);
    SetWindowShape(this, m_region);
}

} // namespace qb

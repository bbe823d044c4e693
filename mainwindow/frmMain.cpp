#include "mainwindow/frmMain.h"
#include "grid/frmScroll.h"
#include "grid/mResize.h"
#include "controls/buttonex/ButtonEx.h"
#include "oesettings/StationeryStore.h"
#include "platform/forms/DriveList.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/FormLabel.h"
#include "platform/forms/FormTimer.h"
#include "platform/forms/MessageBoxes.h"
#include "platform/forms/MousePointer.h"
#include "platform/forms/Twips.h"
#include "mainwindow/AppIcon.h"
#include "mainwindow/QuillbrookApp.h"
#include "helpers/mGetLongFilename.h"
#include "helpers/mGlobalFunctions.h"
#include "smallwindows/FormButton.h"
#include "smallwindows/frmAbout.h"
#include "smallwindows/mGetRandomLabel.h"
#include "smallwindows/mWebLink.h"
#include "oesettings/MailPrefixes.h"
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace qb {

namespace {

// The window's icon, which the thumbnail window takes too.
QIcon makeIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintAppIcon(p, size);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

std::int32_t whole(double v) { return std::int32_t(std::nearbyint(v)); }

const QColor kLinkBlue(0, 0, 255), kLinkRed(255, 0, 0);

} // namespace

QString frmMain::captionFor(int major, int minor, int revision)
{
    return QStringLiteral("%1 v. %2.%3.%4").arg(kAppTitle).arg(major).arg(minor).arg(revision);
}

frmMain::frmMain(QuillbrookApp& app, QWidget* parent) : Form(QStringLiteral("frmMain"), parent), m_app(app)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowIcon(makeIcon());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(170, 170, 204)); // &H00CCAAAA&
    setPalette(pal);
    setClientSizeTwips(4200, 6885);
    setFixedSize(size()); // a fixed single border
    setMouseTracking(true); // the bare window's MouseMove turns the links blue

    m_timer1 = new FormTimer(this);
    m_timer1->setInterval(200);
    m_timer1->setEnabled(true);
    connect(m_timer1, &FormTimer::Timer, this, &frmMain::Timer1_Timer);

    m_drive1 = new DriveList(app.fileSystem(), this);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    twips::setGeometry(m_drive1, QRectF(120, 120, 2295, 315));
    connect(m_drive1, &DriveList::Change, this, &frmMain::Drive1_Change);
    m_drive1->setAccessibleDescription(QStringLiteral("Drive")); // its name is the drive it shows

    m_dir1 = new FolderList(app.fileSystem(), this);
    m_dir1->setObjectName(QStringLiteral("Dir1"));
    twips::setGeometry(m_dir1, QRectF(120, 480, 2295, 5940));
    connect(m_dir1, &FolderList::Change, this, &frmMain::Dir1_Change);
    m_dir1->setAccessibleName(QStringLiteral("Folder"));

    createWebLinks();

    m_label2 = new FormLabel(this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setFont(FormLabel::smallFont());
    twips::setGeometry(m_label2, QRectF(2520, 1080, 1575, 255));
    m_label2->setCaption(QStringLiteral("Format/Apply Stationery"));

    for (int i = 0; i < 10; ++i) {
        auto* l = new FormLabel(this);
        l->setObjectName(QStringLiteral("Label1_%1").arg(i));
        l->setFont(FormLabel::smallFont());
        twips::move(l, 2520, 1440 + 360 * i);
        l->setAutoSize(true);
        l->setCaption(QString());
        l->setAccessibleDescription(QStringLiteral("Recent stationery"));
        m_label1[std::size_t(i)] = l;
    }

    const auto button = [this](const char* name, double left, double top) {
        return placeFormButton(this, QStringLiteral("forms/frmMain.form"), name, left, top);
    };
    m_bAbout = button("bAbout", 3000, 5280);
    connect(m_bAbout, &ButtonEx::Click, this, &frmMain::bAbout_Click);
    m_bExit = button("bExit", 3000, 5880);
    connect(m_bExit, &ButtonEx::Click, this, &frmMain::bExit_Click);
}

frmMain::~frmMain() { delete m_scroll.data(); }

frmScroll* frmMain::scrollForm()
{
    if (m_scroll && m_scroll->closed())
        m_scroll = nullptr; // deletes itself once the event loop runs
    if (!m_scroll) {
        m_scroll = new frmScroll(m_app.settings(), &m_app.thumbnails(),
                                 [app = &m_app](const QString& fileName, const QString& fullPath) {
                                     app->applyStationery(fileName, fullPath);
                                 });
        // Closing it ends it; the next reference creates it anew.
        m_scroll->setAttribute(Qt::WA_DeleteOnClose);
        m_scroll->setWindowIcon(windowIcon());
        m_scroll->setCurrentStationery([store = &m_app.store()] { return store->currentStationery(); });
        KeepClearOf(*m_scroll, this); // centred on a small screen it would hide this window
    }
    return m_scroll.data();
}

void frmMain::Load()
{
    // The outer width with which the placement store centres the window. Once the window is
    // shown its width may include a frame that was not known before, so the centred value is
    // taken from the width the store itself used.
    const double outerWidth = Width();
    // On a first start the placement store centres the window; it stands at the left instead.
    // The window stands on whole pixels, so where c has a fraction (a screen of an odd
    // number of pixels, or one scaled by 1.25 or 1.5) the centred Left reads back a pixel
    // away from c's whole part: within a pixel of it counts as centred. Decided before the
    // window shows, so that it shows there at once.
    const double c = Screen::widthTwips() / 2 - outerWidth / 2;
    RestoreFormPlacement(m_app.settings(), *this, [this, c](std::int32_t& left) {
        if (std::abs(left - std::floor(c)) < twipsPerPixelX())
            left = 100;
    });

    SetList();
    if (m_app.noMailPrefix())
        showNoPrefixNotice();
    Timer1_Timer();
    setWindowTitle(captionFor(QB_VERSION_MAJOR, QB_VERSION_MINOR, QB_VERSION_REVISION));
    GetRandomLabel(*m_lblWebLink);
    RestoreFormPlacement(m_app.settings(), *scrollForm());
    m_statPath = GetLongFilename(m_app.fileSystem(), m_app.store().GetStationeryFolder());
    // Runs the first folder scan before it returns.
    m_dir1->setPath(m_statPath);
}

// Quillbrook's own prefix holds no mail identity, so the recent list would stay blank:
// where it stands, the window says why and how to reach the user's own prefix.
void frmMain::showNoPrefixNotice()
{
    // The line breaks at a hyphen too: the option starts a line of its own, kept whole.
    QString text = noMailPrefixText().toHtmlEscaped();
    text.replace(QStringLiteral(" --prefix FOLDER"), QStringLiteral("<br>--prefix FOLDER"));
    m_lblNoPrefix = new QLabel(text, this);
    m_lblNoPrefix->setTextFormat(Qt::RichText);
    m_lblNoPrefix->setObjectName(QStringLiteral("lblNoPrefix"));
    m_lblNoPrefix->setWordWrap(true);
    m_lblNoPrefix->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblNoPrefix->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = font();
    f.setPointSizeF(7.5);
    m_lblNoPrefix->setFont(f);
    twips::setGeometry(m_lblNoPrefix, QRectF(2520, 1440, 1620, 3720));
    m_lblNoPrefix->show();
}

void frmMain::SetList()
{
    const auto captions = m_app.store().recentCaptions();
    if (!captions)
        return;
    for (int i = 0; i < 10; ++i) {
        FormLabel* l = m_label1[std::size_t(i)];
        l->setCaption(captions->value(i));
        // A long name runs past the window's edge: its tool tip shows it whole.
        l->setToolTip(l->geometry().right() >= width() ? l->Caption() : QString());
    }
}

void frmMain::Timer1_Timer()
{
    // An idle poll writes nothing; a move brings the thumbnail window back into being
    // (hidden) if the user had closed it. Left and Top come from the window system, so a
    // title-bar drag is followed while it runs. At a scale of 2 a device pixel is 7.5 twips,
    // so Left may fall on half a twip: compared as stored, rounded, a still window writes
    // nothing, and any move (at least a device pixel) still shows.
    if (whole(Left()) != m_dockedLeft) {
        scrollForm()->setLeft(Left() + Width());
        m_dockedLeft = whole(Left());
    }
    if (whole(Top()) != m_dockedTop) {
        scrollForm()->setTop(Top());
        m_dockedTop = whole(Top());
    }
}

void frmMain::Drive1_Change()
{
    const QString old = m_dir1->Path();
    if (const auto error = m_dir1->setPath(m_drive1->Drive())) {
        m_app.messages().show(this, *error, kAppTitle);
        m_dir1->setPath(old);
        m_drive1->setDrive(old.left(1));
    }
}

void frmMain::Dir1_Change()
{
    // Init lets pending events run, and the user may close the window meanwhile.
    QPointer<frmScroll> scroll = scrollForm();
    scroll->Init();
    if (!scroll)
        return;
    // A click that waits for Wine keeps its hourglass after the scan.
    const MousePointer::Kind before = MousePointer::current();
    MousePointer::set(MousePointer::Hourglass);
    const QString folder = EnsureTrailingBackslash(m_dir1->Path());
    // Plain files only, in the order the listing gives them; "*.htm*" also matches names
    // such as .htmx or .htm.bak, which are not stationery.
    QStringList stationery;
    if (const auto names = m_app.fileSystem().list(folder + QStringLiteral("*.htm*"), FileAttr::Normal)) {
        for (const QString& name : *names) {
            if (name.right(4).toLower() == QLatin1String(".htm") || name.right(5).toLower() == QLatin1String(".html"))
                stationery << name;
        }
    }
    // The miniatures in view come at once; a large folder fills in slices from the event loop.
    scroll->AddThumbs(folder, stationery);
    scroll->show();
    scroll->ResizeIt();
    MousePointer::set(before);
}

void frmMain::bAbout_Click()
{
    auto* about = new frmAbout({m_app.registry(), m_app.fileSystem(), m_app.shell(), m_app.messages(),
                                HomePageAddress(m_app.settings())},
                               this);
    about->ShowModal(this);
}

void frmMain::createWebLinks()
{
    auto link = [this](const char* name, double left, double top) {
        auto* l = new FormLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setFont(FormLabel::linkFont());
        l->setForeColor(kLinkBlue);
        twips::move(l, left, top);
        l->setAutoSize(true);
        l->setLink(true);
        // No event tells that the pointer left a label: it turns blue again only when the
        // pointer moves over the bare window.
        connect(l, &FormLabel::MouseMove, l, [l] { l->setForeColor(kLinkRed); });
        return l;
    };
    m_lblWebHelp = link("lblWebHelp", 3000, 240);
    m_lblWebHelp->setCaption(QStringLiteral("Help"));
    connect(m_lblWebHelp, &FormLabel::Click, this,
            [this] { OpenWebLink(m_app.shell(), HelpPageAddress(m_app.settings())); });
    m_lblWebLink = link("lblWebLink", 480, 6555);
    connect(m_lblWebLink, &FormLabel::Click, this,
            [this] { OpenWebLink(m_app.shell(), HomePageAddress(m_app.settings())); });
}

void frmMain::mouseMoveEvent(QMouseEvent* e)
{
    if (!childAt(e->position().toPoint())) {
        m_lblWebLink->setForeColor(kLinkBlue);
        m_lblWebHelp->setForeColor(kLinkBlue);
    }
    Form::mouseMoveEvent(e);
}

void frmMain::bExit_Click() { close(); }

void frmMain::closeEvent(QCloseEvent* e)
{
    // Both windows' places in one write: the program is about to end.
    const SettingsBatch batch(m_app.settings());
    if (m_scroll)
        m_scroll->close(); // stores its own placement as it goes
    SaveFormPlacement(m_app.settings(), *this);
    m_timer1->setEnabled(false);
    e->accept();
}

} // namespace qb

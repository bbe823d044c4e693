#include "smallwindows/frmAbout.h"
#include "controls/buttonex/ButtonEx.h"
#include "platform/filesystem/FileSystem.h"
#include "platform/forms/FormLabel.h"
#include "platform/forms/MessageBoxes.h"
#include "platform/forms/Twips.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellServices.h"
#include "helpers/mGlobalFunctions.h"
#include "smallwindows/FormButton.h"
#include "smallwindows/mGetRandomLabel.h"
#include "smallwindows/mWebLink.h"
#include <QMouseEvent>
#include <QShortcut>
#include <QPainter>
#include <array>

namespace qb {

namespace {

const QColor kBlue(0, 0, 255), kRed(255, 0, 0);
const QColor kInk(17, 17, 51); // &H00331111&: red 17, green 17, blue 51

// "Comic Sans MS"; Comic Neue, drawn after it, stands in where it is not installed.
QFont comicFont(double points, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace

QString frmAbout::versionText(int major, int minor, int revision)
{
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

frmAbout::frmAbout(const Services& services, QWidget* mainWindow)
    : Form(QStringLiteral("frmAbout")), m_services(services)
{
    // A dialog to the window system: its frame offers closing only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(170, 170, 204)); // &H00CCAAAA&
    pal.setColor(QPalette::WindowText, kInk);
    setPalette(pal);
    setClientSizeTwips(6300, 3600);
    setFixedSize(size()); // a fixed single border
    setMouseTracking(true);

    m_lblCaption = addLabel("lblCaption", QRectF(1080, 120, 5055, 495), comicFont(14.25, true));
    m_lblVersion = addLabel("lblVersion", QRectF(1050, 840, 4095, 225), comicFont(9.75));
    m_lblDescription = addLabel("lblDescription", QRectF(1080, 1320, 4095, 1065), comicFont(9.75));
    m_lblDescription->setWordWrap(true);
    m_lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblDisclaimer = addLabel("lblDisclaimer", QRectF(255, 2760, 2580, 225), comicFont(8.25));
    m_lblDisclaimer->setAutoSize(true);
    m_lblDisclaimer->setCaption(QStringLiteral("Freeware by Corvinel Software. Use at your own risk."));

    createButtons();
    // Made after the buttons, so that the Tab key, which reaches the link too, comes to it
    // last: the window opens with the focus on SysInfo, where Enter starts nothing by itself.
    m_lblWebLink = addLabel("lblWebLink", QRectF(1080, 3120, 0, 0), FormLabel::linkFont());
    m_lblWebLink->setAutoSize(true);
    m_lblWebLink->setForeColor(kBlue);
    m_lblWebLink->setLink(true);
    connect(m_lblWebLink, &FormLabel::Click, this,
            [this] { OpenWebLink(m_services.shell, m_services.homePage); });
    connect(m_lblWebLink, &FormLabel::MouseMove, this, [this] {
        if (m_lblWebLink->ForeColor() != kRed)
            m_lblWebLink->setForeColor(kRed);
    });

    // Escape closes it as its Exit button does, as in any dialog, wherever the focus is.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    Load(mainWindow);
}

FormLabel* frmAbout::addLabel(const char* name, const QRectF& twipsRect, const QFont& font)
{
    auto* l = new FormLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setFont(font);
    twips::setGeometry(l, twipsRect);
    return l;
}

void frmAbout::createButtons()
{
    const auto button = [this](const char* name, double left, double top) {
        return placeFormButton(this, QStringLiteral("forms/frmAbout.form"), name, left, top);
    };
    m_bSysInfo = button("bSysInfo", 5280, 2400);
    connect(m_bSysInfo, &ButtonEx::Click, this, &frmAbout::StartSysInfo);
    m_bExit = button("bExit", 5280, 3000);
    connect(m_bExit, &ButtonEx::Click, this, &QWidget::close);
}

void frmAbout::Load(QWidget* mainWindow)
{
    if (mainWindow)
        setWindowIcon(mainWindow->windowIcon());
    m_lblCaption->setCaption(kAppTitle);
    GetRandomLabel(*m_lblWebLink);
    m_lblDescription->setCaption(QStringLiteral(
        "Easily browse and change your stationery for Outlook Express.  It is as simple as point and click!"));
    m_lblVersion->setCaption(versionText(QB_VERSION_MAJOR, QB_VERSION_MINOR, QB_VERSION_REVISION));
    setWindowTitle(QStringLiteral("About ") + kAppTitle);
}

void frmAbout::StartSysInfo()
{
    Registry& reg = m_services.registry;
    QString p;
    bool started = false;
    if (GetKeyValue(reg, Hive::LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), p)) {
        // The stored command line as it stands.
        started = m_services.shell.startProgram(p);
    } else if (GetKeyValue(reg, Hive::LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                           QStringLiteral("MSINFO"), p)) {
        const QString f = EnsureTrailingBackslash(p) + QStringLiteral("MSINFO32.EXE");
        // Quoted, so that a folder with blanks in its name cannot be read as a shorter
        // program followed by arguments.
        if (m_services.files.exists(f) && !m_services.files.isDirectory(f))
            started = m_services.shell.startProgram(QLatin1Char('"') + f + QLatin1Char('"'));
    }
    if (!started)
        m_services.messages.show(this, QStringLiteral("System Information Is Unavailable At This Time"), kAppTitle);
}

bool frmAbout::GetKeyValue(Registry& registry, std::uint32_t hive, const QString& keyName, const QString& valueName,
                           QString& keyVal)
{
    // Names and texts travel in the prefix's own code page.
    const auto toAnsi = [&registry](const QString& text) {
        return registry.codePage().encode(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                              std::size_t(text.size())));
    };
    const auto fromAnsi = [&registry](std::string_view bytes) {
        return QString::fromStdU16String(registry.codePage().decode(bytes));
    };
    RegHandle key = 0;
    // Read access is all this needs; asking for more is refused on keys of the machine
    // to users without administrator rights.
    if (registry.openKey(hive, toAnsi(keyName), 0, RegAccess::QueryValue, &key) != RegError::Success) {
        keyVal.clear();
        return false;
    }
    std::array<std::uint8_t, 1024> buffer{};
    std::uint32_t size = buffer.size();
    std::uint32_t type = 0;
    if (registry.queryValue(key, toAnsi(valueName), &type, buffer.data(), &size) != RegError::Success) {
        keyVal.clear();
        registry.closeKey(key);
        return false;
    }
    if (type == RegType::Sz) {
        const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        keyVal = fromAnsi(bytes.substr(0, bytes.find('\0')));
    } else if (type == RegType::Dword) {
        const std::uint32_t v = std::uint32_t(buffer[0]) | std::uint32_t(buffer[1]) << 8
                                | std::uint32_t(buffer[2]) << 16 | std::uint32_t(buffer[3]) << 24;
        keyVal = QStringLiteral("&h") + QString::number(v, 16);
    }
    registry.closeKey(key);
    return true;
}

void frmAbout::paintEvent(QPaintEvent* e)
{
    Form::paintEvent(e);
    // The separator: a grey line, and 45 twips below it a dark one two pixels wide.
    QPainter p(this);
    auto at = [this](double x, double y) { return QPoint(toPixelsX(x), toPixelsY(y)); };
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.drawLine(at(225, 2640), at(4320, 2640));
    p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(at(240, 2685), at(4320, 2685));
}

void frmAbout::mouseMoveEvent(QMouseEvent* e)
{
    // Only the bare window: moves over a control belong to that control.
    if (!childAt(e->position().toPoint()) && m_lblWebLink->ForeColor() != kBlue)
        m_lblWebLink->setForeColor(kBlue);
    Form::mouseMoveEvent(e);
}

} // namespace qb

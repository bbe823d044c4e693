#include "mainwindow/QuillbrookApp.h"
#include "grid/frmScroll.h"
#include "mainwindow/frmMain.h"
#include "helpers/mGlobalFunctions.h"
#include "oesettings/MailPrefixes.h"
#include "platform/forms/ModalLoops.h"
#include "platform/forms/MousePointer.h"
#include "platform/shell/EndSignals.h"
#include "smallwindows/frmChoosePrefix.h"
#include "smallwindows/frmSplash.h"
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>

namespace qb {

QuillbrookApp::QuillbrookApp(Options options) : m_prefix(options.prefixRoot), m_noMailPrefix(options.noMailPrefix)
{
    m_error = Prefix::ensure(m_prefix.root());
    m_fs = std::make_unique<PrefixFileSystem>(DriveMap::fromPrefix(m_prefix.root()));
    if (!options.wine.giveUp)
        options.wine.giveUp = [] { return EndSignals::requested(); };
    m_registry = std::make_unique<RegistryRouter>(m_prefix.root(), std::move(options.wine));
    m_settings = std::make_unique<IniSettingsStore>(options.settingsFolder);
    m_shell = options.shell ? std::move(options.shell)
                            : std::make_unique<QtShellServices>(
                                  [fs = m_fs.get()](const QString& path) { return fs->toHost(path); }, m_prefix.root());
    m_messages = options.messages ? std::move(options.messages) : std::make_unique<QtMessageBoxes>();
    m_thumbnails = std::make_unique<ThumbnailService>(
        [fs = m_fs.get()](const QString& path) { return fs->toHost(path); });
    m_store = std::make_unique<StationeryStore>(*m_registry, m_shell.get());

    // The store lives below the windows; after an apply it refreshes the main window's list
    // through this callback.
    m_store->setListRefresher([this] {
        if (m_main)
            m_main->SetList();
    });
    m_store->setFailureReporter([this](const QString& reason) {
        std::fprintf(stderr, "quillbrook: %s\n", reason.toLocal8Bit().constData());
        reportRegistryProblem(reason);
    });
    // Said once: every click on a miniature would otherwise bring the same box.
    m_store->setNoVersionReporter([this](const QString& why) {
        if (m_toldNoVersion)
            return;
        m_toldNoVersion = true;
        std::fprintf(stderr, "quillbrook: %s\n", why.toLocal8Bit().constData());
        reportRegistryProblem(why);
    });
    m_registry->setProblemHandler([this](const QString& problem) { reportRegistryProblem(problem); });
    m_registry->setWineSettledHandler([this] { wineSettled(); });
    // The windows never wait for Wine: what they read comes from the files while it starts.
    m_registry->setReadsWaitForWine(false);
}

QuillbrookApp::~QuillbrookApp()
{
    m_registry->setWineSettledHandler({});
    m_registry->setProblemHandler({});
    m_store->setListRefresher({});
    m_store->setFailureReporter({});
    m_store->setNoVersionReporter({});
    delete m_main.data();
    delete m_splash.data();
}

frmMain* QuillbrookApp::mainWindow() const { return m_main.data(); }
frmSplash* QuillbrookApp::splashWindow() const { return m_splash.data(); }

void QuillbrookApp::Main()
{
    // From here on a logout or Ctrl+C closes the windows as their close boxes do. Start-up
    // lets events run (the folder scan does), so a request that comes meanwhile waits for
    // the windows to be complete.
    if (!m_endSignals) {
        m_endSignals = std::make_unique<EndSignals>();
        QObject::connect(m_endSignals.get(), &EndSignals::EndRequested, &m_context, [this] { closeWindows(); });
    }
    m_starting = true;
    // Seen before the slow steps; it closes itself two seconds later.
    m_splash = new frmSplash();
    ShowAndPaint(m_splash);
    m_main = new frmMain(*this);
    m_main->setAttribute(Qt::WA_DeleteOnClose);
    m_main->Load();
    m_main->show();
    m_main->scrollForm()->show();
    m_starting = false;
    if (m_endRequested) {
        closeWindows();
        return;
    }
    showRegistryProblems();
    if (m_frontRequested)
        bringToFront();
    if (m_chooseRequested)
        askForPrefix();
}

void QuillbrookApp::bringToFront()
{
    if (m_starting) {
        m_frontRequested = true; // the windows are not complete yet
        return;
    }
    m_frontRequested = false;
    if (!m_main)
        return;
    for (QWidget* w : {static_cast<QWidget*>(m_main->existingScrollForm()), static_cast<QWidget*>(m_main.data())}) {
        if (!w || !w->isVisible())
            continue;
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->raise();
    }
    // While a box or the About window waits for an answer, that is where the keyboard goes.
    QWidget* waiting = QApplication::activeModalWidget();
    QWidget* active = waiting ? waiting : m_main.data();
    active->raise();
    active->activateWindow();
}

void QuillbrookApp::askForPrefix()
{
    if (m_starting) {
        m_chooseRequested = true;
        return;
    }
    m_chooseRequested = false;
    bringToFront(); // an open chooser comes to the front with the rest
    if (m_choosing)
        return;
    m_choosing = true;
    // Out of the request's own handler: the chooser waits for the user.
    QTimer::singleShot(0, &m_context, [this] { runChooser(); });
}

void QuillbrookApp::runChooser()
{
    const PrefixChoice c = choosePrefix(PrefixSearchPlaces::fromEnvironment(), Prefix::ownRoot(), m_settings.get(), true);
    const QString current = QFileInfo(m_prefix.root()).canonicalFilePath();
    // One prefix found, or one named: there is nothing to choose from.
    const std::optional<QString> picked =
        c.kind == PrefixChoice::Kind::Choose ? frmChoosePrefix::ask(c.found, current) : std::nullopt;
    m_choosing = false;
    if (!picked)
        return;
    rememberPrefix(*m_settings, *picked);
    if (QFileInfo(*picked).canonicalFilePath() == current)
        return;
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--prefix"), *picked});
}

void QuillbrookApp::closeWindows()
{
    // Whatever is open ends first, without waiting for an answer: a box or a modal window
    // runs a loop of its own inside the handler that opened it, and the main window would
    // otherwise close only once the user had answered.
    ModalLoops::endAll();
    if (m_starting) {
        m_endRequested = true; // the windows close once they are complete
        return;
    }
    if (m_splash)
        m_splash->close();
    if (m_main)
        m_main->close(); // stores both placements
}

void QuillbrookApp::applyStationery(const QString& fileName, const QString& fullPath)
{
    m_pendingApplies.emplace_back(fileName, fullPath);
    if (m_pendingApplies.size() > 1)
        return; // an earlier click waits for Wine; this one follows it
    if (m_registry->prepareBatch()) {
        MousePointer::set(MousePointer::Hourglass);
        return;
    }
    runPendingApplies();
}

void QuillbrookApp::runPendingApplies()
{
    while (!m_pendingApplies.empty()) {
        const auto [fileName, fullPath] = m_pendingApplies.front();
        m_pendingApplies.erase(m_pendingApplies.begin());
        m_store->ApplyStationery(fileName, fullPath);
    }
}

// Wine's helper is up, or will not come: the clicks that waited for it are applied (or say
// why not), and what the windows show, read from the files while it started, is read again.
void QuillbrookApp::wineSettled()
{
    if (!m_pendingApplies.empty()) {
        MousePointer::set(MousePointer::Default);
        runPendingApplies();
    }
    if (!m_main)
        return;
    m_main->SetList();
    if (frmScroll* scroll = m_main->existingScrollForm())
        scroll->findCurrent();
}

// A registry file that cannot be read, or an apply that could not be written, is reported
// while the registry is being used, deep in a read or in a drop: the message box waits for
// the event loop, and for the main window.
void QuillbrookApp::reportRegistryProblem(const QString& problem)
{
    if (m_problems.contains(problem))
        return;
    m_problems << problem;
    QTimer::singleShot(0, &m_context, [this] { showRegistryProblems(); });
}

void QuillbrookApp::showRegistryProblems()
{
    if (!m_main || !m_main->isVisible() || m_problems.isEmpty())
        return;
    const QString text = m_problems.join(QStringLiteral("\n\n"));
    m_problems.clear();
    m_messages->show(m_main, text, kAppTitle);
}

} // namespace qb

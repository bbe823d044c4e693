/*
 * Builds the application's services in order around one prefix, each later one handed those made
 * before it. Main then makes, loads and shows the main window.
 */
#include "shell/QuillbrookApp.h"
#include "shell/frmMain.h"

namespace qb {

QuillbrookApp::QuillbrookApp(Options options) : m_prefix(options.prefixRoot)
{
    // The outcome of preparing the prefix is kept, but construction carries on either way.
    m_error = Prefix::ensure(m_prefix.root());
    m_fs = std::make_unique<PrefixFileSystem>(DriveMap::fromPrefix(m_prefix.root()));
    m_registry = std::make_unique<PrefixRegistry>(m_prefix.userReg(), m_prefix.systemReg());
    m_settings = std::make_unique<IniSettingsStore>(options.settingsFolder);
    m_shell = options.shell ? std::move(options.shell) : std::make_unique<QtShellServices>();
    m_thumbnails = std::make_unique<ThumbnailService>(
        [fs = m_fs.get()](const QString& path) { return fs->toHost(path); });
    m_store = std::make_unique<StationeryStore>(*m_registry, m_shell.get());
}

// A main window closed with WA_DeleteOnClose has already deleted itself, and only one still
// present is deleted here.
QuillbrookApp::~QuillbrookApp() { delete m_main.data(); }

frmMain* QuillbrookApp::mainWindow() const { return m_main.data(); }

void QuillbrookApp::Main()
{
    m_main = new frmMain(*this);
    m_main->setAttribute(Qt::WA_DeleteOnClose);
    m_main->Load();
    m_main->show();
}

} // namespace qb

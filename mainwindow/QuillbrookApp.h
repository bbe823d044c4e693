#pragma once
// The one application object: owns the prefix, the platform services and the windows,
// and hands them to whoever needs them. Tests build it on a temporary prefix.
#include "oesettings/StationeryStore.h"
#include "platform/filesystem/FileSystem.h"
#include "platform/filesystem/Prefix.h"
#include "platform/forms/MessageBoxes.h"
#include "platform/registry/RegistryRouter.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/ShellServices.h"
#include "miniatures/service/ThumbnailService.h"
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace qb {

class EndSignals;
class frmMain;
class frmSplash;

class QuillbrookApp {
public:
    struct Options {
        QString prefixRoot = Prefix::defaultRoot();
        QString settingsFolder = IniSettingsStore::defaultFolder();
        std::unique_ptr<ShellServices> shell;       // the desktop's own when null
        std::unique_ptr<MessageBoxes> messages;     // real message boxes when null
        WineRegistry::Setup wine;                    // how to reach a Wine that runs in the prefix
        bool noMailPrefix = false;                   // no prefix with Outlook Express was found
    };
    // Creates the prefix when it is missing; error() tells when that failed.
    explicit QuillbrookApp(Options options);
    QuillbrookApp() : QuillbrookApp(Options{}) {}
    ~QuillbrookApp();

    const std::optional<QString>& error() const { return m_error; }

    // The start routine: opens the windows and returns; the event loop does the rest.
    void Main();
    // What the close box of the main window does, from outside (SIGTERM, SIGINT, SIGHUP once
    // Main has run): open boxes and modal windows go unanswered, both windows close and store
    // their places, and every event loop ends, so that the program ends at once.
    void closeWindows();

    // Another start on this prefix: the windows come to the front and the main window (or
    // the box or modal window it waits on) becomes active; a window the user closed stays
    // closed. With --choose-prefix the chooser opens over them, and a prefix picked there
    // other than this one opens in a Quillbrook of its own.
    void bringToFront();
    void askForPrefix();

    // A click on a miniature. The apply runs at once; while Wine's helper starts, it runs
    // once the helper is up (or has failed, and then says so), under the busy pointer
    // meanwhile. Clicks made while it waits are applied in their order.
    void applyStationery(const QString& fileName, const QString& fullPath);

    const Prefix& prefix() const { return m_prefix; }
    // Quillbrook runs on its own prefix for want of one with Outlook Express.
    bool noMailPrefix() const { return m_noMailPrefix; }
    PrefixFileSystem& fileSystem() { return *m_fs; }
    RegistryRouter& registry() { return *m_registry; }
    SettingsStore& settings() { return *m_settings; }
    ShellServices& shell() { return *m_shell; }
    MessageBoxes& messages() { return *m_messages; }
    ThumbnailService& thumbnails() { return *m_thumbnails; }
    StationeryStore& store() { return *m_store; }
    frmMain* mainWindow() const;
    // The splash window while it is shown.
    frmSplash* splashWindow() const;

private:
    void reportRegistryProblem(const QString& problem);
    void showRegistryProblems();
    void wineSettled();
    void runPendingApplies();
    void runChooser();

    Prefix m_prefix;
    bool m_noMailPrefix = false;
    bool m_toldNoVersion = false; // the apply without a current version was explained
    std::optional<QString> m_error;
    std::unique_ptr<PrefixFileSystem> m_fs;
    std::unique_ptr<RegistryRouter> m_registry;
    std::unique_ptr<IniSettingsStore> m_settings;
    std::unique_ptr<ShellServices> m_shell;
    std::unique_ptr<MessageBoxes> m_messages;
    std::unique_ptr<ThumbnailService> m_thumbnails;
    std::unique_ptr<StationeryStore> m_store;
    QPointer<frmMain> m_main;
    QPointer<frmSplash> m_splash;
    std::unique_ptr<EndSignals> m_endSignals;
    bool m_starting = false;     // inside Main
    bool m_endRequested = false; // asked to end while starting
    bool m_frontRequested = false;  // asked to come to the front while starting
    bool m_chooseRequested = false; // asked for the chooser while starting
    bool m_choosing = false;        // the chooser is open
    QStringList m_problems;   // registry problems not shown yet
    std::vector<std::pair<QString, QString>> m_pendingApplies; // clicks waiting for Wine: file, path
    QObject m_context;        // for posted calls that must not outlive this object
};

} // namespace qb

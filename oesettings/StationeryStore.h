#pragma once
// The Outlook Express stationery settings of the current identity.
#include "platform/registry/Registry.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class ShellServices;

class StationeryStore {
public:
    StationeryStore(Registry& registry, ShellServices* shell);

    // Makes fullPath (folder, backslash, fileName) the stationery for new mail. True when
    // the apply reached the registry. Without a current version nothing happens; when the
    // registry refuses the apply, nothing of it is written, the labels stay, no beep sounds
    // and the reason goes to the failure reporter. So it is for names Outlook Express would
    // read as another file: a Linux file name may hold a backslash, which it takes for a
    // folder separator, or characters no Windows name holds.
    bool ApplyStationery(const QString& fileName, const QString& fullPath);
    // The ten captions of the recent list ("1. Garden", ...); nullopt without a current version.
    std::optional<QStringList> recentCaptions() const;
    // The current identity's stationery for new mail, as a full path; empty when none.
    QString currentStationery() const;
    // The machine-wide stationery folder setting.
    QString GetStationeryFolder() const;

    // Called after a successful apply, where the main window refreshes its recent labels.
    void setListRefresher(std::function<void()> setList) { m_setList = std::move(setList); }
    // Called once with the reason when an apply could not be written.
    void setFailureReporter(std::function<void(const QString&)> report) { m_reportFailure = std::move(report); }
    // Called when an apply found no current version and so wrote nothing: why, and what the
    // user can do about it.
    void setNoVersionReporter(std::function<void(const QString&)> report) { m_reportNoVersion = std::move(report); }

    // The version texts probed in order: "5.0" to "9.0".
    static QStringList versionTexts();

private:
    static QString versionRoot(const QString& id, const QString& ver);
    // The current identity's key of the first version whose Mail key holds a stationery.
    std::optional<QString> currentVersionRoot() const;
    void rotate(const QString& listKey, const QString& fileName);
    void write(const QString& root, const QString& fileName, const QString& fullPath);
    // Why the names cannot be stored in the registry's code page; empty when they can.
    QString unstorable(const QString& fileName, const QString& fullPath) const;
    // Why Outlook Express could not open the file by that path; empty when it can.
    static QString unopenable(const QString& fileName, const QString& fullPath);
    // Why there is no current version, in the user's words.
    QString noVersionText() const;

    Registry& m_registry;
    ShellServices* m_shell;
    std::function<void()> m_setList;
    std::function<void(const QString&)> m_reportFailure;
    std::function<void(const QString&)> m_reportNoVersion;
};

} // namespace qb

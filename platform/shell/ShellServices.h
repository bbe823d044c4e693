#pragma once
// The desktop's services: open an address with the user's browser, start a program, beep.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class ShellServices {
public:
    virtual ~ShellServices() = default;
    // The user's browser; false when no program took the address.
    virtual bool openUrl(const QString& url) = 0;
    // A Windows command line ("C:\dir\prog.exe" arguments), started detached; false when the
    // program is not there or cannot start.
    virtual bool startProgram(const QString& commandLine) = 0;
    virtual void beep() = 0;
};

// A Windows command line taken apart as CreateProcess does: a program in quotes ends at
// the closing quote; an unquoted one that holds blanks is the shortest leading part that
// names an existing file (isFile), tried with ".exe" too; the rest are the arguments.
struct CommandLine {
    QString program;
    QStringList arguments;
    static CommandLine parse(const QString& commandLine, const std::function<bool(const QString&)>& isFile);
};

class QtShellServices : public ShellServices {
public:
    // Windows paths to the host's; nullopt for a path outside every drive.
    using PathMapper = std::function<std::optional<QString>(const QString& windowsPath)>;

    // Programs are Windows paths mapped through toHost. A native program runs as it is; a
    // Windows one runs through wine (the program found on PATH when empty) in the prefix,
    // started as WineLoader.h tells for the prefix's architecture.
    QtShellServices(PathMapper toHost, QString prefixRoot, QString wine = QString());

    bool openUrl(const QString& url) override;
    bool startProgram(const QString& commandLine) override;
    void beep() override;

private:
    std::optional<QString> hostFile(const QString& windowsPath) const;

    PathMapper m_toHost;
    QString m_prefixRoot;
    QString m_wine;
};

} // namespace qb

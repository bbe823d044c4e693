#pragma once
#include <QString>

namespace qb {

class ShellServices {
public:
    virtual ~ShellServices() = default;
    virtual bool openUrl(const QString& url) = 0;              // the user's browser
    virtual bool startProgram(const QString& commandLine) = 0; // detached
    virtual void beep() = 0;
};

class QtShellServices : public ShellServices {
public:
    bool openUrl(const QString& url) override;
    bool startProgram(const QString& commandLine) override;
    void beep() override;
};

} // namespace qb

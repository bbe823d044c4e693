#pragma once
// Wine laid out as Debian installs it, in a temporary folder, for the tests of how Quillbrook
// starts Wine: ROOT/usr/bin/wine is a script that runs the 32-bit loader
// ROOT/usr/lib/wine/wine when that is executable and the 64-bit one (wine64) otherwise, as
// Debian's does. The test writes the loaders it needs.
#include <QByteArray>
#include <QString>

namespace qbtest {

struct FakeWine {
    QString root;

    explicit FakeWine(const QString& root);
    QString bin() const { return root + QStringLiteral("/usr/bin"); } // for PATH
    QString wine() const { return bin() + QStringLiteral("/wine"); }
    QString loader32() const { return root + QStringLiteral("/usr/lib/wine/wine"); }
    QString loader64() const { return root + QStringLiteral("/usr/lib/wine/wine64"); }
    // The 32-bit loader as a kernel without 32-bit support sees wine32's.
    void refuse32() const;
};

// An executable shell script with that body.
QString writeScript(const QString& path, const QByteArray& body);
// A 32-bit x86 program file that every Linux kernel refuses with ENOEXEC ("Exec format
// error"): an ELF header without program headers. A kernel without 32-bit support refuses
// any 32-bit program the same way.
void writeRefusedProgram(const QString& path);

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace qbtest

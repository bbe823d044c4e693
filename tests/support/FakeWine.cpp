/*
 * Writes executable files for tests: shell scripts and a 32-bit program the kernel will not run,
 * each through writeExecutable, which creates parent folders, truncates and leaves the file
 * readable, writable and executable by its owner only. FakeWine's constructor writes only the
 * launcher script. refuse32 puts the refused program at the 32-bit loader path, so the launcher's
 * test -x passes and the exec then fails. ScopedEnv keeps a variable's old value and whether it
 * was set, so its destructor can restore it or remove it.
 */
#include "tests/support/FakeWine.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qbtest {

namespace {

void writeExecutable(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString writeScript(const QString& path, const QByteArray& body)
{
    writeExecutable(path, "#!/bin/sh\n" + body + "\n");
    return path;
}

void writeRefusedProgram(const QString& path)
{
    // e_ident: ELF, 32-bit, little-endian; then ET_EXEC for EM_386 with no program headers.
    QByteArray elf("\x7f" "ELF\x01\x01\x01", 7);
    elf.append(9, '\0');
    elf.append(QByteArray("\x02\x00\x03\x00\x01\x00\x00\x00", 8));
    // Pads with zeros to the 52-byte header size before e_ehsize is set, so the write at index 40
    // is in range.
    elf.append(52 - elf.size(), '\0');
    elf[40] = 52; // e_ehsize
    writeExecutable(path, elf);
}

FakeWine::FakeWine(const QString& r) : root(r)
{
    writeScript(wine(), "here=$(dirname \"$(readlink -f \"$0\")\")\n"
                        "wine32=$here/../lib/wine/wine\n"
                        "wine64=$here/../lib/wine/wine64\n"
                        "if test -x \"$wine32\"; then wine=$wine32; else wine=$wine64; export WINELOADER=${WINELOADER:-$wine64}; fi\n"
                        "exec \"$wine\" \"$@\"");
}

void FakeWine::refuse32() const { writeRefusedProgram(loader32()); }

// Keeps only the pointer, so name must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

} // namespace qbtest

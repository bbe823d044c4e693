#pragma once
// Small helpers for the registry tests: files, stored string data, ANSI reads.
#include "platform/registry/PrefixRegistry.h"
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <sys/stat.h>

namespace qbtest {

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

inline ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A machine registry that names its ANSI code page, as Wine writes it.
inline QByteArray systemRegWithCodePage(const char* acp)
{
    return QByteArray("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
                      "[System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage] 1797111350\n#time=1dd8a80c21230ca\n"
                      "\"ACP\"=\"") + acp + "\"\n\"OEMCP\"=\"437\"\n";
}

// A string as the registry stores it: UTF-16LE with its terminating zero.
inline QByteArray storedSz(const QString& text)
{
    QByteArray out(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    out.append('\0').append('\0');
    return out;
}

// Raw bytes of a value read through the ANSI query; nullopt when it cannot be read.
inline std::optional<std::string> queryAnsi(qb::Registry& reg, std::uint32_t hive, std::string_view path,
                                            std::string_view name, std::uint32_t* type = nullptr)
{
    qb::RegHandle h = 0;
    if (reg.openKey(hive, path, 0, qb::RegAccess::QueryValue, &h) != 0)
        return std::nullopt;
    std::string buf(4096, '\xcc');
    std::uint32_t size = std::uint32_t(buf.size());
    const auto st = reg.queryValue(h, name, type, reinterpret_cast<std::uint8_t*>(buf.data()), &size);
    reg.closeKey(h);
    if (st != 0)
        return std::nullopt;
    buf.resize(size);
    return buf;
}

inline qb::RegStatus setAnsi(qb::Registry& reg, std::uint32_t hive, std::string_view path, std::string_view name,
                             std::uint32_t type, std::string_view data)
{
    qb::RegHandle h = 0;
    if (const auto st = reg.openKey(hive, path, 0, qb::RegAccess::SetValue, &h))
        return st;
    const auto st = reg.setValue(h, name, type, reinterpret_cast<const std::uint8_t*>(data.data()), std::uint32_t(data.size()));
    reg.closeKey(h);
    return st;
}

} // namespace qbtest

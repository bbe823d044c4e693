#pragma once
// The .reg text of Windows' registry editor: "Windows Registry Editor Version 5.00" (UTF-16
// with a byte order mark) and "REGEDIT4" (ANSI), both read; version 5.00 written.
#include "platform/registry/CodePage.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace qb::regfile {

struct Entry {
    QString name;         // empty: the default value
    bool remove = false;  // "name"=-
    std::uint32_t type = 0;
    QByteArray stored;    // as the registry stores it (UTF-16LE for the string types)
};

struct Key {
    std::uint32_t hive = 0;
    QString path;         // relative to the hive
    bool remove = false;  // [-HKEY_...]
    std::vector<Entry> entries;
};

// "HKCU\Software\X", "HKEY_LOCAL_MACHINE\..." -> hive and path; nullopt for another root.
std::optional<std::pair<std::uint32_t, QString>> splitKeyName(const QString& name);
QString hiveName(std::uint32_t hive);

// On failure: "line N: what". A REGEDIT4 file is read in `ansi`, the code page of the
// prefix it goes into.
std::optional<QString> parse(const QByteArray& bytes, const CodePage& ansi, std::vector<Key>& out);

// One key's block: "[HKEY_...\path]", its values, a blank line.
QString formatKey(std::uint32_t hive, const QString& path, const std::vector<Entry>& values);
QString header();
// UTF-16LE with a byte order mark, as the registry editor writes.
QByteArray encode(const QString& text);

} // namespace qb::regfile

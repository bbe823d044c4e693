#pragma once
// Reads and writes one registry value as text; each call opens and closes its key.
#include "platform/registry/Registry.h"
#include <QString>
#include <cstdint>

namespace qb {

// The value's data as text; `def` when the key exists but the value cannot be read;
// empty when keyPath is empty, hive is 0 or the key cannot be opened.
QString ReadRegistryValue(Registry& registry, std::uint32_t hive, const QString& keyPath,
                          const QString& valueName, const QString& def);

// The status of the write (0 = success), or 0 when no write was attempted.
// RegError::NoTranslation, with nothing written, when the key path, the name or the text
// holds characters that the registry's code page cannot store.
std::int32_t WriteRegistryValue(Registry& registry, std::uint32_t hive, const QString& keyPath,
                                const QString& valueName, const QString& data, std::uint32_t type);

} // namespace qb

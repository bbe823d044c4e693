#include "oesettings/mRegistry.h"

namespace qb {
// Placeholder until the registry layer lands.
QString ReadRegistryValue(Registry&, std::uint32_t, const QString&, const QString&, const QString&) { return {}; }
std::int32_t WriteRegistryValue(Registry&, std::uint32_t, const QString&, const QString&, const QString&, std::uint32_t) { return 0; }
} // namespace qb

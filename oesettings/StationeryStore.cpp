#include "oesettings/StationeryStore.h"
#include "oesettings/mRegistry.h"
#include "platform/shell/ShellServices.h"

namespace qb {

// Placeholder until the store lands: nothing is applied.
StationeryStore::StationeryStore(Registry& registry, ShellServices* shell) : m_registry(registry), m_shell(shell) {}
void StationeryStore::ApplyStationery(const QString&, const QString&) {}
std::optional<QStringList> StationeryStore::recentCaptions() const { return std::nullopt; }
QString StationeryStore::GetStationeryFolder() const { return {}; }

} // namespace qb

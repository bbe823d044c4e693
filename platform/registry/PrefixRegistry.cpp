#include "platform/registry/PrefixRegistry.h"

namespace qb {
// Placeholder until the prefix registry lands: every key is missing.
struct PrefixRegistry::Impl { std::function<void(const QString&)> handler; };
PrefixRegistry::PrefixRegistry(QString, QString) : d(std::make_unique<Impl>()) {}
PrefixRegistry::~PrefixRegistry() = default;
RegStatus PrefixRegistry::openKey(std::uint32_t, std::string_view, std::uint32_t, std::uint32_t, RegHandle* out) { if (out) *out = 0; return RegError::FileNotFound; }
RegStatus PrefixRegistry::queryInfoKey(RegHandle, std::uint32_t*) { return RegError::InvalidHandle; }
RegStatus PrefixRegistry::queryValue(RegHandle, std::string_view, std::uint32_t*, std::uint8_t*, std::uint32_t*) { return RegError::InvalidHandle; }
RegStatus PrefixRegistry::setValue(RegHandle, std::string_view, std::uint32_t, const std::uint8_t*, std::uint32_t) { return RegError::InvalidHandle; }
RegStatus PrefixRegistry::closeKey(RegHandle) { return RegError::InvalidHandle; }
void PrefixRegistry::beginBatch() {}
void PrefixRegistry::endBatch() {}
void PrefixRegistry::setProblemHandler(std::function<void(const QString&)> h) { d->handler = std::move(h); }
QStringList PrefixRegistry::problems() const { return {}; }
} // namespace qb

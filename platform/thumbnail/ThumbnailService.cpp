#include "platform/thumbnail/ThumbnailService.h"

namespace qb {

ThumbnailService::ThumbnailService(PathResolver resolver, QObject* parent) : QObject(parent), m_resolver(std::move(resolver)) {}
ThumbnailService::~ThumbnailService() = default;
std::optional<QString> ThumbnailService::resolve(const QString& path) const { return m_resolver ? m_resolver(path) : std::optional<QString>(path); }

} // namespace qb

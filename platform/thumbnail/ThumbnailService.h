#pragma once
// Renders miniatures of HTML files on worker threads and hands them back to the
// user-interface thread; caches them in memory and in the freedesktop thumbnail cache.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

class ThumbnailService : public QObject {
    Q_OBJECT
public:
    // Maps a Windows path to a host path (nullopt when it cannot be mapped). Without one,
    // paths are taken as host paths.
    using PathResolver = std::function<std::optional<QString>(const QString&)>;

    explicit ThumbnailService(PathResolver resolver = {}, QObject* parent = nullptr);
    ~ThumbnailService() override;

    std::optional<QString> resolve(const QString& path) const;

private:
    PathResolver m_resolver;
};

} // namespace qb

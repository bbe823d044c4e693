#pragma once
// The registry as a tree of keys, in wide characters, for the tool that prepares and looks
// into a prefix (quillbrook-reg): unlike the five operations of Registry these see every
// key and value and may create and delete keys. Paths are relative to the hive, components
// joined by backslashes, compared without regard to case; string data is in its stored
// form (UTF-16LE). Statuses are Windows error numbers, as for Registry.
#include "platform/registry/Registry.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qb {

class RegistryTree {
public:
    struct ValueData {
        QString name;
        std::uint32_t type = 0;
        QByteArray data;
    };
    virtual ~RegistryTree() = default;

    virtual RegStatus createKey(std::uint32_t hive, const QString& path) = 0; // with missing parents
    virtual RegStatus deleteKey(std::uint32_t hive, const QString& path) = 0; // with its subkeys
    virtual RegStatus deleteValue(std::uint32_t hive, const QString& path, const QString& name) = 0;
    virtual RegStatus setValueData(std::uint32_t hive, const QString& path, const QString& name, std::uint32_t type,
                                   const QByteArray& stored) = 0;
    // nullopt when the key does not exist.
    virtual std::optional<QString> keyPath(std::uint32_t hive, const QString& path) = 0; // as the registry spells it
    virtual std::optional<QStringList> subKeys(std::uint32_t hive, const QString& path) = 0;
    virtual std::optional<std::vector<ValueData>> values(std::uint32_t hive, const QString& path) = 0;
};

} // namespace qb

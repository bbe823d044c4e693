#pragma once
// The registry of a Wine prefix: user.reg (current user) and system.reg (machine), in
// Wine's own text format, kept loss-free, saved atomically under a lock.
#include "platform/registry/Registry.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qb {

class PrefixRegistry : public Registry {
public:
    PrefixRegistry(QString userRegPath, QString systemRegPath);
    ~PrefixRegistry() override;

    RegStatus openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t options,
                      std::uint32_t access, RegHandle* out) override;
    RegStatus queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen) override;
    RegStatus queryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                         std::uint8_t* data, std::uint32_t* size) override;
    RegStatus setValue(RegHandle key, std::string_view name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t size) override;
    RegStatus closeKey(RegHandle key) override;
    void beginBatch() override;
    void endBatch() override;

    // A registry file that cannot be read (file, line, what is wrong). Each problem is
    // printed to standard error and passed to the handler once.
    void setProblemHandler(std::function<void(const QString&)> handler);
    QStringList problems() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qb

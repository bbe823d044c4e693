#pragma once
// The Windows side of Quillbrook on Linux: a folder laid out like a Wine prefix.
//   ROOT/user.reg, ROOT/system.reg, ROOT/dosdevices/<letter>: -> host folder, ROOT/drive_c/
#include <QString>
#include <optional>

namespace qb {

class Prefix {
public:
    explicit Prefix(QString root) : m_root(std::move(root)) {}

    // QUILLBROOK_PREFIX, or ownRoot().
    static QString defaultRoot();
    // Quillbrook's own prefix, for want of another: $XDG_DATA_HOME/quillbrook/prefix.
    static QString ownRoot();

    // Creates whatever is missing of a fresh prefix (registry files with Wine's header,
    // drive_c/, the c: and z: links); leaves everything that exists untouched.
    // Returns an error text on failure.
    static std::optional<QString> ensure(const QString& root);

    const QString& root() const { return m_root; }
    QString userReg() const { return m_root + QStringLiteral("/user.reg"); }
    QString systemReg() const { return m_root + QStringLiteral("/system.reg"); }
    QString dosDevices() const { return m_root + QStringLiteral("/dosdevices"); }

private:
    QString m_root;
};

} // namespace qb

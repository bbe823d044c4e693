#include "oesettings/mRegistry.h"
#include <exception>
#include <vector>

namespace qb {

namespace {

// One leading backslash goes; a second one stays (and then names no key).
QString withoutLeadingBackslash(const QString& keyPath)
{
    return keyPath.startsWith(QLatin1Char('\\')) ? keyPath.mid(1) : keyPath;
}

std::u16string_view unitsOf(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

// Texts cross to the registry in its own ANSI code page.
std::string toAnsi(Registry& r, const QString& text) { return r.codePage().encode(unitsOf(text)); }

QString fromAnsi(Registry& r, std::string_view bytes)
{
    const std::u16string units = r.codePage().decode(bytes);
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

class OpenKey {
public:
    OpenKey(Registry& r, std::uint32_t hive, const QString& path, std::uint32_t access) : m_r(r)
    {
        if (m_r.openKey(hive, toAnsi(m_r, path), 0, access, &m_h) != RegError::Success)
            m_h = 0;
    }
    ~OpenKey()
    {
        if (m_h)
            m_r.closeKey(m_h);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    RegHandle handle() const { return m_h; }

private:
    Registry& m_r;
    RegHandle m_h = 0;
};

} // namespace

QString ReadRegistryValue(Registry& registry, std::uint32_t hive, const QString& keyPath, const QString& valueName,
                          const QString& def)
{
    if (keyPath.isEmpty() || hive == 0)
        return QString();
    try {
        OpenKey key(registry, hive, withoutLeadingBackslash(keyPath), RegAccess::QueryValue);
        if (!key.handle())
            return QString();

        std::uint32_t n = 0;
        if (registry.queryInfoKey(key.handle(), &n) != RegError::Success)
            n = 0;
        if (n < 255)
            n = 255;
        // The buffer starts all zero, so data stored without a terminating zero ends
        // where the data ends.
        std::vector<std::uint8_t> buffer(n, 0);
        std::uint32_t size = n;
        std::uint32_t type = 0;
        if (registry.queryValue(key.handle(), toAnsi(registry, valueName), &type, buffer.data(), &size) != RegError::Success)
            return def;
        std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        return fromAnsi(registry, bytes.substr(0, bytes.find('\0')));
    } catch (const std::exception&) {
        return QString();
    }
}

std::int32_t WriteRegistryValue(Registry& registry, std::uint32_t hive, const QString& keyPath,
                                const QString& valueName, const QString& data, std::uint32_t type)
{
    if (keyPath.isEmpty() || hive == 0)
        return 0;
    try {
        // A text the code page cannot hold would be stored with '?' in its place, naming
        // something else: it is not written at all.
        const CodePage& cp = registry.codePage();
        for (const QString* text : {&keyPath, &valueName, type == RegType::Dword ? nullptr : &data})
            if (text && !cp.unencodable(unitsOf(*text)).empty())
                return RegError::NoTranslation;
        OpenKey key(registry, hive, withoutLeadingBackslash(keyPath), RegAccess::SetValue);
        if (!key.handle())
            return 0; // a missing key is not created: the write is dropped
        const std::string name = toAnsi(registry, valueName);
        if (type == RegType::Dword) {
            bool ok = false;
            const std::int32_t v = data.toInt(&ok, 10);
            if (!ok)
                return 0;
            const auto u = static_cast<std::uint32_t>(v);
            const std::uint8_t bytes[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
            return registry.setValue(key.handle(), name, RegType::Dword, bytes, 4);
        }
        // The text's own bytes, with no terminating zero (also for REG_SZ). In a double-byte
        // code page the length counts bytes, so that no character is cut.
        const std::string bytes = toAnsi(registry, data);
        return registry.setValue(key.handle(), name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 std::uint32_t(bytes.size()));
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace qb

#pragma once
// The named values a form keeps for one control instance: what the control writes when the
// form is saved and reads when it is loaded. Entries keep the order they were written in;
// a name may occur more than once. Names are matched without regard to case.
#include "platform/gdi/Font.h"
#include "platform/gdi/Picture.h"
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace qb {

// A Long (Booleans are stored as Longs, True -1), a text, a picture object (never null
// here: absent pictures are simply not stored) or a font.
using PropertyValue = std::variant<std::int64_t, QString, gdi::PicturePtr, gdi::FontDescription>;

class PropertyBag {
public:
    struct Entry {
        QString name;
        PropertyValue value;
    };

    void WriteProperty(const QString& name, const PropertyValue& value) { m_entries.append({name, value}); }

    // The first entry of that name, if any.
    const PropertyValue* find(const QString& name) const;
    // Typed reads with the default for a missing entry or one of another kind.
    std::int64_t readLong(const QString& name, std::int64_t def) const;
    bool readBool(const QString& name, bool def) const { return readLong(name, def ? -1 : 0) != 0; }
    QString readText(const QString& name, const QString& def) const;
    // Null (absent) when missing.
    gdi::PicturePtr readPicture(const QString& name) const;
    gdi::FontDescription readFont(const QString& name, const gdi::FontDescription& def) const;

    const QList<Entry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QList<Entry> m_entries;
};

} // namespace qb

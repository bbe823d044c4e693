/*
 * Typed reads over a bag's entries. Each goes through find, a linear case-insensitive scan that
 * returns the first match, so a later entry of the same name is never read. Kinds convert only
 * between Long and text; a picture or font read of another kind yields the default or null.
 */
#include "platform/forms/PropertyBag.h"

namespace qb {

const PropertyValue* PropertyBag::find(const QString& name) const
{
    for (const Entry& e : m_entries)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e.value;
    return nullptr;
}

std::int64_t PropertyBag::readLong(const QString& name, std::int64_t def) const
{
    const PropertyValue* v = find(name);
    if (!v)
        return def;
    if (auto n = std::get_if<std::int64_t>(v))
        return *n;
    if (auto s = std::get_if<QString>(v)) {
        bool ok = false;
        const qlonglong n = s->toLongLong(&ok);
        // Text such as "42" reads as 42; text that does not parse as a whole number, such as "4x",
        // gives the default.
        return ok ? n : def;
    }
    return def;
}

QString PropertyBag::readText(const QString& name, const QString& def) const
{
    const PropertyValue* v = find(name);
    if (!v)
        return def;
    if (auto s = std::get_if<QString>(v))
        return *s;
    if (auto n = std::get_if<std::int64_t>(v))
        return QString::number(*n);
    return def;
}

gdi::PicturePtr PropertyBag::readPicture(const QString& name) const
{
    const PropertyValue* v = find(name);
    if (auto p = v ? std::get_if<gdi::PicturePtr>(v) : nullptr)
        return *p;
    return nullptr;
}

gdi::FontDescription PropertyBag::readFont(const QString& name, const gdi::FontDescription& def) const
{
    const PropertyValue* v = find(name);
    if (auto f = v ? std::get_if<gdi::FontDescription>(v) : nullptr)
        return *f;
    return def;
}

} // namespace qb

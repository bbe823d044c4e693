// Changes to keys and values, and the handles that name them.
#include "platform/registry/PrefixRegistryImpl.h"

namespace qb {

// One change, inside the batch that will save it.
RegStatus PrefixRegistry::Impl::apply(HiveFile& h, Op op, RegStatus noKey)
{
    // Once the batch has failed, for example because the lock could not be taken, every later
    // change returns that same status and the hive is left alone.
    if (!outcome.ok())
        return outcome.status;
    // The change lands on the file as it is now; an unreadable hive takes no changes.
    refresh(h);
    if (h.problem)
        return RegError::BadDb;
    // NoKey maps to the caller's status, so a handle-based write can report the key as deleted.
    switch (applyTo(h.doc, op)) {
    case WineHive::Change::NoKey: return noKey;
    case WineHive::Change::NoValue: return RegError::FileNotFound;
    case WineHive::Change::None:
    case WineHive::Change::Changed: break;
    }
    // Even a change that altered nothing is kept. load() replays the journal over a newer file
    // until end() saves it or drops it.
    h.journal.push_back(std::move(op));
    return RegError::Success;
}

RegStatus PrefixRegistry::Impl::write(HiveFile& h, Op op, RegStatus noKey)
{
    // Outside any batch, a write is a batch of its own: lock, apply, save. A successful apply then
    // reports the save's status, e.g. WriteFault; inside an outer batch, only the in-memory result
    // comes back.
    const bool own = depth == 0;
    if (own)
        begin();
    RegStatus status = apply(h, std::move(op), noKey);
    if (own) {
        end();
        if (status == RegError::Success)
            status = last.status;
    }
    return status;
}

PrefixRegistry::Impl::Handle* PrefixRegistry::Impl::handle(RegHandle key)
{
    auto it = handles.find(key);
    return it == handles.end() ? nullptr : &it->second;
}

// The hive up to date and the key still there.
HiveFile* PrefixRegistry::Impl::reach(const Handle& hd)
{
    // hd.hive is 0 or 1, as openKey set it.
    HiveFile& h = hives[hd.hive];
    refresh(h);
    if (h.problem || !h.doc.exists(hd.path))
        return nullptr;
    return &h;
}

// For the wide-character calls: the hive and the normalised path, or a status.
std::optional<RegStatus> PrefixRegistry::Impl::resolve(std::uint32_t hive, const QString& path, HiveFile*& h, std::u16string& p)
{
    h = hiveOf(hive);
    if (!h)
        return RegError::InvalidHandle;
    auto n = normalise(toUnits(path));
    // A path that normalise rejects, or that checkPath returns text for, is a bad parameter.
    if (!n || !WineHive::checkPath(*n).empty())
        return RegError::InvalidParameter;
    p = std::move(*n);
    return std::nullopt;
}

RegStatus PrefixRegistry::createKey(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (auto st = d->resolve(hive, path, h, p))
        return *st;
    return d->write(*h, Op{OpKind::CreateKey, std::move(p), {}, 0, {}});
}

RegStatus PrefixRegistry::deleteKey(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (auto st = d->resolve(hive, path, h, p))
        return *st;
    if (p.empty())
        return RegError::AccessDenied; // the hive itself
    return d->write(*h, Op{OpKind::DeleteKey, std::move(p), {}, 0, {}});
}

RegStatus PrefixRegistry::deleteValue(std::uint32_t hive, const QString& path, const QString& name)
{
    HiveFile* h;
    std::u16string p;
    if (auto st = d->resolve(hive, path, h, p))
        return *st;
    return d->write(*h, Op{OpKind::DeleteValue, std::move(p), toUnits(name), 0, {}});
}

RegStatus PrefixRegistry::setValueData(std::uint32_t hive, const QString& path, const QString& name,
                                       std::uint32_t type, const QByteArray& stored)
{
    HiveFile* h;
    std::u16string p;
    if (auto st = d->resolve(hive, path, h, p))
        return *st;
    // The limit is counted in UTF-16 units of the name.
    if (std::size_t(name.size()) > WineHive::kMaxValueName)
        return RegError::InvalidParameter;
    return d->write(*h, Op{OpKind::SetValue, std::move(p), toUnits(name), type, stored.toStdString()});
}

std::optional<QString> PrefixRegistry::keyPath(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (d->resolve(hive, path, h, p))
        return std::nullopt;
    // Reads take no lock; they only refresh the hive, so changes another writer has saved are
    // seen.
    d->refresh(*h);
    if (h->problem)
        return std::nullopt;
    // Returns whatever spelling finds for p in the hive, or nullopt when it finds nothing.
    auto spelled = h->doc.spelling(p);
    if (!spelled)
        return std::nullopt;
    return fromUnits(*spelled);
}

std::optional<QStringList> PrefixRegistry::subKeys(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (d->resolve(hive, path, h, p))
        return std::nullopt;
    d->refresh(*h);
    // A missing key gives nullopt, while an existing key without subkeys gives an empty list.
    if (h->problem || !h->doc.exists(p))
        return std::nullopt;
    QStringList out;
    for (const auto& name : h->doc.subKeyNames(p))
        out << fromUnits(name);
    return out;
}

std::optional<std::vector<PrefixRegistry::ValueData>> PrefixRegistry::values(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (d->resolve(hive, path, h, p))
        return std::nullopt;
    d->refresh(*h);
    if (h->problem || !h->doc.exists(p))
        return std::nullopt;
    std::vector<ValueData> out;
    // Value data is copied out as stored, with no conversion to the code page.
    if (const WineHive::Key* k = h->doc.find(p))
        for (const auto& v : k->values())
            out.push_back({fromUnits(v.name), v.type, QByteArray(v.data.data(), qsizetype(v.data.size()))});
    return out;
}

} // namespace qb

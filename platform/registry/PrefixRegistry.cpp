/*
 * Sets up the user and machine hive files and the lock path, then serves ANSI-style registry calls
 * through numbered handles. openKey decodes the byte name with the prefix's code page, checks that
 * the key exists, and records the hive index, normalised path and access mask. queryValue and
 * setValue look the handle up again, refresh the hive, and convert string data between the code
 * page and the UTF-16 kept in the hive. Writes go through Impl::write, so outside a batch each one
 * is locked and saved before it returns. codePage() reads ACP from system.reg and caches it per
 * batch and per file stamp.
 */
#include "platform/registry/PrefixRegistryImpl.h"
#include "platform/registry/WineRegText.h"
#include <QFile>
#include <climits>

namespace qb {

PrefixRegistry::PrefixRegistry(QString userRegPath, QString systemRegPath) : d(std::make_unique<Impl>())
{
    const QString paths[2] = {std::move(userRegPath), std::move(systemRegPath)};
    // These go into the header of a new hive; each backslash appears doubled in the file text.
    const char* roots[2] = {"REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000", "REGISTRY\\\\Machine"};
    for (int i = 0; i < 2; ++i) {
        d->hives[i].path = paths[i];
        d->hives[i].fsPath = QFile::encodeName(paths[i]);
        // load and fail reset a hive to this text when its file is missing or cannot be read.
        d->hives[i].emptyHeader = std::string("WINE REGISTRY Version 2\n;; All keys relative to ") + roots[i] + "\n\n#arch=win64\n";
    }
    // A single lock file, beside the user hive, serves both hives.
    d->lockPath = d->hives[0].fsPath + ".lock";
}

PrefixRegistry::~PrefixRegistry()
{
    // Ending any batch still open saves its journals and releases the lock before the descriptor
    // is closed.
    while (d->depth > 0)
        d->end();
    if (d->lockFd >= 0)
        ::close(d->lockFd);
}

RegStatus PrefixRegistry::openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t, std::uint32_t access,
                                  RegHandle* out)
{
    if (!out)
        return RegError::InvalidParameter;
    *out = 0;
    HiveFile* h = d->hiveOf(hive);
    if (!h)
        return RegError::InvalidHandle;
    // Unlike the wide calls, a name that normalise rejects is reported as not found.
    auto path = normalise(codePage().decode(subKey));
    if (!path)
        return RegError::FileNotFound;
    d->refresh(*h);
    d->unreadable(*h);
    if (h->problem || !h->doc.exists(*path))
        return RegError::FileNotFound;
    const RegHandle handle = d->nextHandle++;
    // The hive is kept as index 0 (user) or 1 (machine), which reach and setValue use to index
    // hives.
    d->handles.emplace(handle, Impl::Handle{h == &d->hives[0] ? 0 : 1, std::move(*path), access});
    *out = handle;
    return RegError::Success;
}

RegStatus PrefixRegistry::queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen)
{
    Impl::Handle* hd = d->handle(key);
    if (!hd)
        return RegError::InvalidHandle;
    HiveFile* h = d->reach(*hd);
    // The key was removed after openKey, or the hive cannot be read now.
    if (!h)
        return kKeyDeleted;
    if (maxValueDataLen)
        *maxValueDataLen = h->doc.maxValueSize(hd->path);
    return RegError::Success;
}

RegStatus PrefixRegistry::queryValue(RegHandle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                                     std::uint32_t* size)
{
    Impl::Handle* hd = d->handle(key);
    if (!hd)
        return RegError::InvalidHandle;
    if (!(hd->access & RegAccess::QueryValue))
        return RegError::AccessDenied;
    HiveFile* h = d->reach(*hd);
    if (!h)
        return kKeyDeleted;
    const CodePage& cp = codePage();
    const WineHive::Value* v = h->doc.findValue(hd->path, cp.decode(name));
    if (!v)
        return RegError::FileNotFound;
    // Strings are kept in UTF-16 and come back in the ANSI code page.
    const std::string ansi = winereg::isStringType(v->type) ? cp.encode(winereg::unitsOf(v->data)) : std::string();
    const std::string& bytes = winereg::isStringType(v->type) ? ansi : v->data;
    if (type)
        *type = v->type;
    if (!data) {
        if (size)
            *size = std::uint32_t(bytes.size());
        return RegError::Success;
    }
    if (!size)
        return RegError::InvalidParameter;
    // A buffer that is too small gets MoreData and the needed size; nothing is copied.
    if (*size < bytes.size()) {
        *size = std::uint32_t(bytes.size());
        return RegError::MoreData;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    *size = std::uint32_t(bytes.size());
    return RegError::Success;
}

RegStatus PrefixRegistry::setValue(RegHandle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                   std::uint32_t size)
{
    Impl::Handle* hd = d->handle(key);
    if (!hd)
        return RegError::InvalidHandle;
    if (!(hd->access & RegAccess::SetValue))
        return RegError::AccessDenied;
    if (!data && size)
        return RegError::InvalidParameter;
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    const CodePage& cp = codePage();
    // The name's limit is checked on its bytes, before decoding.
    if (name.size() > WineHive::kMaxValueName)
        return RegError::InvalidParameter;
    // String data is decoded from the code page and kept as UTF-16; other types keep their bytes.
    Op op{OpKind::SetValue, hd->path, cp.decode(name), type,
          winereg::isStringType(type) ? winereg::bytesOf(cp.decode(bytes)) : std::string(bytes)};
    return d->write(d->hives[hd->hive], std::move(op), kKeyDeleted);
}

RegStatus PrefixRegistry::closeKey(RegHandle key)
{
    return d->handles.erase(key) ? RegError::Success : RegError::InvalidHandle;
}

const CodePage& PrefixRegistry::codePage()
{
    HiveFile& machine = d->hives[1];
    // Within a batch system.reg is looked at once: an apply converts dozens of texts.
    if (d->codePageRead && d->depth > 0 && d->codePageBatch == d->batches)
        return d->codePage;
    d->codePageBatch = d->batches;
    d->refresh(machine);
    // Outside a batch, the page is read again only when system.reg's stamp has changed.
    if (d->codePageRead && machine.stamp == d->codePageFrom)
        return d->codePage;
    d->codePageRead = true;
    d->codePageFrom = machine.stamp;
    // Reset to 1252 first, so an ACP that is missing or not a string silently leaves Windows-1252.
    d->codePage = CodePage();
    const WineHive::Value* acp = machine.doc.findValue(u"System\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP");
    if (!acp || !winereg::isStringType(acp->type))
        return d->codePage;
    std::u16string text = winereg::unitsOf(acp->data);
    // Only the text before the first NUL is parsed.
    text = text.substr(0, text.find(u'\0'));
    const auto number = CodePage::parseNumber(text);
    auto page = number ? CodePage::fromNumber(*number) : std::nullopt;
    // report keeps one copy of each message, so an unsupported page is announced once even when it
    // is read again.
    if (page)
        d->codePage = std::move(*page);
    else
        d->report(QStringLiteral("%1: the ANSI code page \"%2\" (value ACP of System\\CurrentControlSet\\Control\\Nls\\CodePage) "
                                 "is not one this system can convert; Windows-1252 is used instead.")
                      .arg(machine.path, fromUnits(text)));
    return d->codePage;
}

void PrefixRegistry::beginBatch() { d->begin(); }
void PrefixRegistry::endBatch() { d->end(); }
void PrefixRegistry::abandonBatch(RegStatus status, std::string reason) { d->abandon(status, std::move(reason)); }
// Within a batch, this is the outcome so far; after it, the outcome of the last batch that ended.
BatchOutcome PrefixRegistry::batchOutcome() const { return d->depth > 0 ? d->outcome : d->last; }

void PrefixRegistry::setSaveCheck(std::function<std::optional<QString>()> check) { d->saveCheck = std::move(check); }

void PrefixRegistry::setGiveUp(std::function<bool()> giveUp) { d->giveUp = std::move(giveUp); }

void PrefixRegistry::setProblemHandler(std::function<void(const QString&)> handler)
{
    d->handler = std::move(handler);
    if (!d->handler)
        return;
    // Problems reported before any handler was set are passed on in order; delivered counts how
    // many the handler has had.
    while (d->delivered < d->problems.size())
        d->handler(d->problems.at(d->delivered++));
}

QStringList PrefixRegistry::problems() const { return d->problems; }

std::optional<QString> PrefixRegistry::fileProblem(std::uint32_t hive)
{
    HiveFile* h = d->hiveOf(hive);
    if (!h)
        return std::nullopt;
    d->refresh(*h);
    // The hive is refreshed first, so the answer reflects the file as it is now.
    return h->problem;
}

} // namespace qb

// Any bytes as a .reg file to import: parsing never crashes, and what it yields, put into a
// hive as quillbrook-reg puts it, is written as a file that loads again with every value.
#include "platform/registry/CodePage.h"
#include "platform/registry/WineHive.h"
#include "platform/registry/RegFile.h"
#include <cstdio>
#include <cstdlib>

using namespace qb;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_reg_import: %s\n", what);
        std::abort();
    }
}

// As the registry takes a path: one trailing backslash names the same key, empty
// components none.
std::optional<std::u16string> normalise(const QString& p)
{
    std::u16string path(reinterpret_cast<const char16_t*>(p.utf16()), std::size_t(p.size()));
    if (!path.empty() && path.back() == u'\\')
        path.pop_back();
    if (!path.empty() && (path.front() == u'\\' || path.back() == u'\\' || path.find(u"\\\\") != std::u16string::npos))
        return std::nullopt;
    if (!WineHive::checkPath(path).empty())
        return std::nullopt;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<regfile::Key> keys;
    static const CodePage ansi;
    if (regfile::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), ansi, keys))
        return 0;

    WineHive hive;
    hive.reset("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n");
    std::vector<std::pair<std::u16string, const regfile::Entry*>> written;
    for (const regfile::Key& k : keys) {
        const auto path = normalise(k.path);
        if (!path)
            continue;
        if (k.remove) {
            if (!path->empty())
                hive.deleteKey(*path);
            continue;
        }
        hive.createKey(*path);
        for (const regfile::Entry& e : k.entries) {
            const std::u16string name(reinterpret_cast<const char16_t*>(e.name.utf16()), std::size_t(e.name.size()));
            if (e.remove)
                hive.deleteValue(*path, name);
            else
                check(hive.setValue(*path, name, e.type, e.stored.toStdString()) != WineHive::Change::NoKey, "a created key is missing");
        }
    }
    WineHive again;
    const auto err = again.load(hive.serialize());
    if (err)
        std::fprintf(stderr, "line %d: %s\n", err->line, err->what.c_str());
    check(!err, "what we wrote does not load");
    check(again.serialize() == hive.serialize(), "a loaded file is not written back as it was");
    return 0;
}

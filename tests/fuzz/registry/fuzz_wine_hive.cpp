// Any bytes as a user.reg: loading never crashes; a file that loads is written back byte for
// byte; after a change, what we write loads again and holds the change.
#include "platform/registry/WineHive.h"
#include "platform/registry/WineRegText.h"
#include <cstdio>
#include <cstdlib>

using namespace qb;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_wine_hive: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    WineHive hive;
    if (hive.load(input))
        return 0;
    check(hive.serialize() == input, "an unchanged file is not written back as it was");

    const std::vector<std::u16string> roots = hive.subKeyNames(u"");
    const std::u16string key = roots.empty() ? u"Fuzz" : roots.front();
    if (roots.empty())
        check(hive.createKey(key) == WineHive::Change::Changed, "a new key is not created");
    std::u16string text16 = u"a\"b\\c\u00e9\n";
    text16 += u'\0'; // as Wine stores a string: with its terminating zero
    const std::string sz = winereg::bytesOf(text16);
    check(hive.setValue(key, u"Fu\"zz\\", 1, sz) != WineHive::Change::NoKey, "a value cannot be set in an existing key");
    hive.setValue(key, u"Bin", 3, std::string("\0\1\2,\\", 5));
    if (WineHive::checkPath(key + u"\\N[e]w").empty())
        hive.createKey(key + u"\\N[e]w");
    // And one of the values that were there before goes.
    if (const WineHive::Key* k = hive.find(key))
        for (const WineHive::Value& v : k->values())
            if (!winereg::sameName(v.name, u"Bin") && !winereg::sameName(v.name, u"Fu\"zz\\")) {
                const std::u16string name = v.name;
                hive.deleteValue(key, name);
                break;
            }

    WineHive again;
    const std::string saved = hive.serialize();
    const auto err = again.load(saved);
    if (err)
        std::fprintf(stderr, "line %d: %s\n", err->line, err->what.c_str());
    check(!err, "what we wrote does not load");
    const WineHive::Value* v = again.findValue(key, u"fu\"ZZ\\");
    check(v && v->type == 1 && v->data == sz, "the value written is not read back");
    return 0;
}

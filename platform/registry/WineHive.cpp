/*
 * Loads the text of a Wine registry file, checks it line by line, and edits it so that a save
 * rewrites only what changed. load keeps the whole text in m_text and makes each key block a Key
 * of views into it: its body from the key line to its last value, and its tail of blank lines.
 * Keys are indexed by case-folded path in an ordered map and listed in file order in m_order;
 * values are parsed lazily by Key::parsed. Edits mark keys dirty or removed. serialize copies
 * untouched blocks byte for byte and rebuilds dirty ones, and markSaved then adopts the rebuilt
 * text and drops removed blocks. A key without a block of its own exists while a block below it
 * does.
 */
#include "platform/registry/WineHive.h"
#include "platform/registry/WineRegText.h"
#include <algorithm>
#include <map>

namespace qb {

using namespace winereg;

namespace {

constexpr std::string_view kSignature = "WINE REGISTRY Version 2";

// trimRight also drops carriage returns, trimLeft only spaces and tabs; Lines::next already
// removes one \r per line.
std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// True when the text ends with an empty (or all blank) line.
bool endsWithBlankLine(const std::string& out)
{
    if (out.empty() || out.back() != '\n')
        return false;
    // Scans back from the character before the final line end. Meeting another line end first
    // means the last line is blank, any other non-blank character means not. For example "a\n\n"
    // and "a\n \n" give true, "a\n" gives false, and reaching the start counts as blank.
    std::size_t i = out.size() - 1;
    while (i > 0) {
        const char c = out[i - 1];
        if (c == '\n')
            return true;
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
        --i;
    }
    return true;
}

std::u16string parentOf(std::u16string_view path)
{
    // For example "A\B\C" gives "A\B", and a top-level key gives the empty path of the hive root.
    const std::size_t sep = path.rfind(u'\\');
    return sep == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, sep));
}

// One line at a time, with its number, its extent and its text without the line end.
struct Lines {
    // Lines is a plain copyable struct: readers save a copy before next() and assign it back to
    // leave a key line unread.
    explicit Lines(std::string_view text) : t(text) {}
    std::string_view t;
    std::size_t pos = 0;
    int lineNo = 0;
    std::size_t start = 0, end = 0;
    std::string_view content;

    bool next()
    {
        if (pos >= t.size())
            return false;
        start = pos;
        const std::size_t nl = t.find('\n', pos);
        const std::size_t stop = nl == std::string_view::npos ? t.size() : nl;
        // end includes the line end, so start..end is the line's whole extent in the text, which
        // the raw views of values and extras use; a last line may lack one.
        end = nl == std::string_view::npos ? t.size() : nl + 1;
        content = t.substr(start, stop - start);
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);
        pos = end;
        ++lineNo;
        return true;
    }
};

using LoadError = WineHive::LoadError;

// The lines of one key block after its key line, up to the next key line (left unread) or
// the end: values with their continuation lines joined, option and comment lines, #time.
// `contentEnd` becomes the end of its last line that is not blank.
template <typename OnValue, typename OnExtra, typename OnTime>
std::optional<LoadError> readBlock(Lines& in, std::size_t& contentEnd, OnValue onValue, OnExtra onExtra, OnTime onTime)
{
    std::string joined;
    ParsedValue parsed;
    std::string what;
    for (;;) {
        const Lines before = in;
        if (!in.next())
            return std::nullopt;
        const std::string_view line = trimLeft(in.content);
        // Blank lines are skipped without moving contentEnd, so they fall into the key's tail
        // rather than its body.
        if (trimRight(line).empty())
            continue;
        switch (line.front()) {
        case '[':
            in = before;
            return std::nullopt;
        case '@':
        case '"': {
            const int firstLine = in.lineNo;
            const std::size_t valueStart = in.start;
            std::string_view logical = trimRight(line);
            if (!logical.empty() && logical.back() == '\\') {
                joined.assign(logical.substr(0, logical.size() - 1));
                for (;;) {
                    if (!in.next())
                        return LoadError{firstLine, "hex list continues past the end of the file"};
                    std::string_view seg = trimRight(trimLeft(in.content));
                    const bool more = !seg.empty() && seg.back() == '\\';
                    if (more)
                        seg.remove_suffix(1);
                    joined += seg;
                    if (!more)
                        break;
                }
                logical = joined;
            }
            if (!parseValue(logical, parsed, what))
                return LoadError{firstLine, what};
            if (parsed.name.size() > WineHive::kMaxValueName)
                return LoadError{firstLine, "value name longer than 16383 characters"};
            // raw spans every physical line of the value, from its first line's start to its last
            // line's end, so an unchanged value can be written back exactly.
            onValue(parsed, in.t.substr(valueStart, in.end - valueStart));
            contentEnd = in.end;
            break;
        }
        case '#':
            if (startsWith(line, "#time=")) {
                std::uint64_t ft = 0;
                // Hex digits of either case accumulate, e.g. "#time=1d9" gives 1×256 + 13×16 + 9 =
                // 473; any other character fails the load.
                for (char c : trimRight(line.substr(6))) {
                    const int h = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                    if (h < 0)
                        return LoadError{in.lineNo, "bad #time"};
                    ft = ft * 16 + std::uint64_t(h);
                }
                onTime(ft);
            } else {
                onExtra(in.t.substr(in.start, in.end - in.start));
            }
            contentEnd = in.end;
            break;
        case ';':
            onExtra(in.t.substr(in.start, in.end - in.start));
            contentEnd = in.end;
            break;
        default:
            // Any other first character fails the load at this line's number.
            return LoadError{in.lineNo, "unrecognised line"};
        }
    }
}

std::u16string decodePath(std::string_view pathText)
{
    std::size_t q = 0;
    std::u16string path;
    // Applied to pathText, which load took from between the brackets; the trailing backslash is
    // dropped as load does.
    parseQuoted(pathText, q, ']', path); // the closing bracket is not part of the text
    if (!path.empty() && path.back() == u'\\')
        path.pop_back();
    return path;
}

} // namespace

std::u16string WineHive::Key::path() const
{
    // Keys made by insertKey have no pathText and keep their path in detail; loaded keys decode
    // pathText on every call.
    if (pathText.empty() && detail)
        return detail->path;
    return decodePath(pathText);
}

WineHive::Key::Detail& WineHive::Key::parsed() const
{
    // Runs once per key, on first need, reading body again; detail is filled from a const method.
    if (!detail) {
        detail = std::make_unique<Detail>();
        Lines in(body);
        in.next(); // the key line
        std::size_t contentEnd = 0;
        // The text was read once already, when the file was loaded: it cannot fail now.
        readBlock(
            in, contentEnd,
            [&](ParsedValue& v, std::string_view raw) {
                // A name repeated within one block merges into one value, the later winning.
                mergeValue(detail->values, Value{std::move(v.name), v.type, std::move(v.data), raw});
            },
            [&](std::string_view raw) { detail->extras.push_back(raw); }, [](std::uint64_t) {});
    }
    return *detail;
}

void WineHive::mergeValue(std::vector<Value>& values, Value v)
{
    // Appending when the name sorts after the last one keeps a block written in order sorted
    // without a search; a name already present is updated in place with the later type, data and
    // raw text.
    if (values.empty() || compareNames(values.back().name, v.name) < 0) {
        values.push_back(std::move(v));
        return;
    }
    auto found = std::find_if(values.begin(), values.end(), [&](const Value& x) { return sameName(x.name, v.name); });
    if (found != values.end()) {
        found->type = v.type;
        found->data = std::move(v.data);
        found->raw = v.raw;
    } else {
        values.push_back(std::move(v));
    }
}

bool WineHive::Key::special() const
{
    // A key whose extras carry #class or #link counts as special; deleteValue and createKey never
    // drop its block as an empty one.
    for (std::string_view e : parsed().extras) {
        e = trimLeft(e);
        if (startsWith(e, "#class") || startsWith(e, "#link"))
            return true;
    }
    return false;
}

std::string WineHive::checkPath(std::u16string_view path)
{
    // Each backslash-separated component may have at most kMaxKeyName characters, and there may be
    // at most kMaxDepth of them; the empty path passes. The result is the error text, empty when
    // the path is fine.
    std::size_t depth = 0;
    for (std::size_t from = 0; !path.empty();) {
        const std::size_t sep = path.find(u'\\', from);
        const std::size_t len = (sep == std::u16string_view::npos ? path.size() : sep) - from;
        if (len > kMaxKeyName)
            return "key name longer than 255 characters";
        if (++depth > kMaxDepth)
            return "key path deeper than 512 levels";
        if (sep == std::u16string_view::npos)
            break;
        from = sep + 1;
    }
    return {};
}

void WineHive::reset(std::string header)
{
    m_text.clear();
    m_ownedHeader = std::move(header);
    // m_header views m_ownedHeader, so the header stands without m_text.
    m_header = m_ownedHeader;
    m_storage.clear();
    m_order.clear();
    m_index.clear();
    m_changed = false;
}

std::optional<WineHive::LoadError> WineHive::load(std::string text)
{
    reset({});
    // Every view made below points into m_text, which must stay unchanged while the keys live.
    m_text = std::move(text);
    const std::string_view t = m_text;
    // Any error resets the hive to empty, so a failed load leaves nothing half read.
    const auto fail = [&](LoadError e) {
        reset({});
        return e;
    };

    Lines in(t);
    if (!in.next() || trimRight(in.content) != kSignature)
        return fail({1, "not a Wine registry file (the first line is not \"WINE REGISTRY Version 2\")"});

    // The header: options and comments up to the first key.
    for (;;) {
        // The header holds only blank, # and ; lines; a value there fails because it has no key.
        const Lines before = in;
        if (!in.next())
            break;
        const std::string_view line = trimLeft(in.content);
        if (trimRight(line).empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            in = before;
            break;
        }
        if (line.front() == '@' || line.front() == '"')
            return fail({in.lineNo, "value before the first key"});
        return fail({in.lineNo, "unrecognised line"});
    }
    // After the rewind in.pos is the start of the first key line, or the end of the text, so the
    // header is every line before it.
    m_header = t.substr(0, in.pos);

    std::vector<Key*> absorbed;
    // Every line read here is a key line, since the header loop and readBlock both stop just
    // before one.
    while (in.next()) {
        const std::string_view line = trimLeft(in.content);
        const std::size_t keyStart = in.start;
        // q starts after the opening bracket and parseQuoted moves it past the closing one, so
        // pathText is the raw text between them.
        std::size_t q = 1;
        std::u16string path;
        if (!parseQuoted(line, q, ']', path))
            return fail({in.lineNo, "key name without its closing bracket"});
        const std::string_view pathText = line.substr(1, q - 2);
        std::string_view rest = trimRight(trimLeft(line.substr(q)));
        // Only digits may follow the bracket: "[A\B] 123" passes, "[A\B] x" fails.
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
            rest.remove_prefix(1);
        if (!trimRight(rest).empty())
            return fail({in.lineNo, "unexpected text after the key name"});
        if (!path.empty() && path.back() == u'\\')
            path.pop_back();
        // After the trailing backslash is dropped, a doubled or leading backslash means an empty
        // component.
        if (path.find(u"\\\\") != std::u16string::npos || (!path.empty() && path.front() == u'\\'))
            return fail({in.lineNo, "key name with an empty component"});
        if (const std::string why = checkPath(path); !why.empty())
            return fail({in.lineNo, why});

        auto key = std::make_unique<Key>();
        Key* cur = key.get();
        cur->pathText = pathText;
        // A path seen before, compared case-folded, keeps its first key in the index; the later
        // block stays in m_order but is absorbed into the first.
        auto [it, inserted] = m_index.emplace(folded(path), cur);
        if (!inserted) {
            cur->absorbedInto = it->second;
            absorbed.push_back(cur);
        }
        m_order.push_back(cur);
        m_storage.push_back(std::move(key));

        // contentEnd starts at the end of the key line, so a key without values has that line
        // alone as body. This pass only validates values; parsed() reads them again when needed.
        std::size_t contentEnd = in.end;
        if (auto err = readBlock(
                in, contentEnd, [](ParsedValue&, std::string_view) {}, [](std::string_view) {},
                [&](std::uint64_t ft) { cur->filetime = ft; }))
            return fail(*err);
        // body runs from the key line to the end of its last non-blank line, and tail holds the
        // blank lines up to the next key, so both copy back unchanged.
        cur->body = t.substr(keyStart, contentEnd - keyStart);
        cur->tail = t.substr(contentEnd, in.pos - contentEnd);
    }

    // A key written twice has the values of both blocks, the later ones winning.
    for (Key* k : absorbed) {
        // Merging waits until all blocks are read: parsed() of the first block gives its own
        // values, and each later block's values then override by name.
        Key::Detail& into = k->absorbedInto->parsed();
        Lines block(k->body);
        block.next();
        std::size_t contentEnd = 0;
        readBlock(
            block, contentEnd,
            [&](ParsedValue& v, std::string_view raw) { mergeValue(into.values, Value{std::move(v.name), v.type, std::move(v.data), raw}); },
            [](std::string_view) {}, [](std::uint64_t) {});
    }
    return std::nullopt;
}

WineHive::Key* WineHive::findMutable(std::u16string_view path) const
{
    // Only the first block of a duplicated path is reachable through the index.
    auto it = m_index.find(folded(path));
    return it == m_index.end() ? nullptr : it->second;
}

const WineHive::Key* WineHive::find(std::u16string_view path) const { return findMutable(path); }

bool WineHive::hasSubKeys(std::u16string_view path) const
{
    if (path.empty())
        return std::any_of(m_index.begin(), m_index.end(), [](const auto& e) { return !e.first.empty(); });
    std::u16string prefix = folded(path);
    prefix += u'\\';
    // In the ordered index every descendant of "a" begins with "a\", so the first entry at or
    // after that prefix decides; e.g. path "a" with a block "a\b" finds it.
    auto it = m_index.lower_bound(prefix);
    return it != m_index.end() && it->first.starts_with(prefix);
}

bool WineHive::exists(std::u16string_view path) const
{
    // The root always exists; any other key exists with a block of its own or while a block below
    // it does.
    return path.empty() || findMutable(path) || hasSubKeys(path);
}

std::optional<std::u16string> WineHive::spelling(std::u16string_view path) const
{
    if (path.empty())
        return std::u16string();
    if (const Key* k = find(path))
        return k->path();
    std::u16string prefix = folded(path);
    prefix += u'\\';
    auto it = m_index.lower_bound(prefix);
    if (it == m_index.end() || !it->first.starts_with(prefix))
        return std::nullopt;
    // An implied key is spelled from the first block below it, cut to the path's length:
    // "software\x" with only "Software\X\Y" gives "Software\X".
    return it->second->path().substr(0, path.size());
}

std::vector<std::u16string> WineHive::subKeyNames(std::u16string_view path) const
{
    std::u16string prefix;
    if (!path.empty()) {
        prefix = folded(path);
        prefix += u'\\';
    }
    std::map<std::u16string, std::u16string> names; // folded -> spelled
    // The loop visits every descendant, not just children, and takes the first component after the
    // prefix; the map keeps one spelling per folded name, the first one met.
    for (auto it = m_index.lower_bound(prefix); it != m_index.end() && it->first.starts_with(prefix); ++it) {
        // Only the root's own entry, met when the prefix is empty, has the prefix's length.
        if (it->first.size() == prefix.size())
            continue;
        const std::u16string spelled = it->second->path();
        std::u16string_view rest = std::u16string_view(spelled).substr(prefix.size());
        rest = rest.substr(0, rest.find(u'\\'));
        names.emplace(folded(rest), std::u16string(rest));
    }
    std::vector<std::u16string> out;
    out.reserve(names.size());
    for (auto& [f, spelled] : names)
        out.push_back(std::move(spelled));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return compareNames(a, b) < 0; });
    return out;
}

std::uint32_t WineHive::maxValueSize(std::u16string_view path) const
{
    std::size_t n = 0;
    // Gives 0 when the key has no block or no values; the size counts data bytes.
    if (const Key* k = find(path))
        for (const Value& v : k->values())
            n = std::max(n, v.data.size());
    return std::uint32_t(n);
}

const WineHive::Value* WineHive::findValue(std::u16string_view path, std::u16string_view name) const
{
    const Key* k = find(path);
    if (!k)
        return nullptr;
    for (const Value& v : k->values())
        if (sameName(v.name, name))
            return &v;
    return nullptr;
}

void WineHive::touch(Key* key)
{
    // Every change stamps the key with the current time, which serialize writes into its key
    // header.
    key->dirty = true;
    key->filetime = nowFiletime();
    m_changed = true;
}

WineHive::Key* WineHive::insertKey(std::u16string path)
{
    auto key = std::make_unique<Key>();
    key->detail = std::make_unique<Key::Detail>();
    key->detail->path = std::move(path);
    Key* k = key.get();
    const std::u16string& p = k->detail->path;
    // upper_bound by comparePaths places the new block after every block whose path compares equal
    // or less.
    auto at = std::upper_bound(m_order.begin(), m_order.end(), p,
                               [](const std::u16string& p, const Key* other) { return comparePaths(p, other->path()) < 0; });
    m_order.insert(at, k);
    // Assigned, not emplaced, so the new block takes over any entry for the same folded path.
    m_index[folded(p)] = k;
    m_storage.push_back(std::move(key));
    touch(k);
    return k;
}

WineHive::Key* WineHive::materialize(std::u16string_view path)
{
    // Gives an implied key a block of its own, spelled as it is below; nullptr when the path does
    // not exist at all.
    if (Key* k = findMutable(path))
        return k;
    auto spelled = spelling(path);
    return spelled ? insertKey(std::move(*spelled)) : nullptr;
}

void WineHive::removeBlock(Key* key)
{
    // Blocks are only flagged and stay in m_order and m_storage until markSaved. The index entry
    // goes only if it points at this block, and blocks absorbed into it are flagged too.
    key->removed = true;
    auto it = m_index.find(folded(key->path()));
    if (it != m_index.end() && it->second == key)
        m_index.erase(it);
    for (Key* other : m_order)
        if (other->absorbedInto == key)
            other->removed = true;
    m_changed = true;
}

WineHive::Change WineHive::setValue(std::u16string_view path, std::u16string_view name, std::uint32_t type,
                                    std::string_view data)
{
    Key* k = findMutable(path);
    if (!k) {
        if (!exists(path))
            return Change::NoKey;
        // An implied key gets a block first so the value has a place.
        k = materialize(path);
    }
    auto& values = k->parsed().values;
    for (Value& v : values) {
        if (sameName(v.name, name)) {
            // An identical value is no change: the key is not touched and its block stays as read.
            if (v.type == type && v.data == data)
                return Change::None;
            v.type = type;
            v.data.assign(data);
            // Clearing raw makes serialize format the value anew instead of copying its old lines.
            v.raw = {};
            touch(k);
            return Change::Changed;
        }
    }
    // A new name goes before the first name that sorts after it, keeping the values ordered.
    auto at = std::find_if(values.begin(), values.end(), [&](const Value& v) { return compareNames(v.name, name) > 0; });
    values.insert(at, Value{std::u16string(name), type, std::string(data), {}});
    touch(k);
    return Change::Changed;
}

WineHive::Change WineHive::deleteValue(std::u16string_view path, std::u16string_view name)
{
    Key* k = findMutable(path);
    // A key without a block holds no values, so an implied key gives NoValue.
    if (!k)
        return exists(path) ? Change::NoValue : Change::NoKey;
    auto& values = k->parsed().values;
    auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return sameName(v.name, name); });
    if (it == values.end())
        return Change::NoValue;
    // For example, deleting the last value of "A" while "A\B" exists drops A's block, since "A\B"
    // keeps "A" in existence.
    values.erase(it);
    touch(k);
    // Wine writes a key without values only when it has no subkeys.
    if (values.empty() && !k->special() && hasSubKeys(path))
        removeBlock(k);
    return Change::Changed;
}

WineHive::Change WineHive::createKey(std::u16string_view path)
{
    // A key that is only implied already exists, so it gives None too.
    if (exists(path))
        return Change::None;
    // Existing parents keep their spelling; empty parents are no longer written.
    std::u16string spelled;
    // With an empty block "Software" and a request for "software\Foo\Bar", the first step takes
    // "Software" and drops its block, the next gives "Software\Foo", and the last gives
    // "Software\Foo\Bar", the only block inserted.
    std::size_t from = 0;
    for (;;) {
        const std::size_t sep = path.find(u'\\', from);
        const std::u16string_view prefix = path.substr(0, sep);
        if (sep == std::u16string_view::npos) {
            if (!spelled.empty())
                spelled += u'\\';
            spelled += path.substr(from);
            break;
        }
        if (auto s = spelling(prefix)) {
            // An existing prefix's spelling replaces what was built so far, since it covers the
            // whole prefix.
            spelled = *s;
            if (Key* k = findMutable(prefix); k && k->values().empty() && !k->special())
                removeBlock(k);
        } else {
            if (!spelled.empty())
                spelled += u'\\';
            spelled += path.substr(from, sep - from);
        }
        from = sep + 1;
    }
    insertKey(std::move(spelled));
    return Change::Changed;
}

WineHive::Change WineHive::deleteKey(std::u16string_view path)
{
    if (path.empty() || !exists(path))
        return Change::NoKey;
    // exists was checked above, so spelling has a value.
    const std::u16string spelled = *spelling(path);
    const std::u16string f = folded(path);
    std::u16string prefix = f + u'\\';
    std::vector<Key*> doomed;
    // The key and every block below it are collected before any is removed, because removeBlock
    // erases the index entries these loops walk.
    for (auto it = m_index.lower_bound(f); it != m_index.end() && (it->first == f || it->first.starts_with(prefix)); ++it)
        doomed.push_back(it->second);
    // lower_bound(f) may stop before entries of the subtree that sort after "f<char below '\'>".
    for (auto it = m_index.lower_bound(prefix); it != m_index.end() && it->first.starts_with(prefix); ++it)
        if (std::find(doomed.begin(), doomed.end(), it->second) == doomed.end())
            doomed.push_back(it->second);
    for (Key* k : doomed)
        removeBlock(k);

    // With only "A\B\C", deleting "A\B" leaves nothing to imply "A", so a block "A" is inserted; a
    // parent with its own block is only touched, to stamp it.
    const std::u16string parent = parentOf(spelled);
    if (!parent.empty()) {
        if (Key* pk = findMutable(parent))
            touch(pk);
        else if (!exists(parent))
            insertKey(parent); // it existed through this subtree only
    }
    return Change::Changed;
}

bool WineHive::serialize(const std::function<bool(std::string_view)>& sink)
{
    // The text goes out in pieces of about a megabyte. What stays behind holds the last two
    // line ends, which is all that deciding on blank lines between keys looks at.
    constexpr std::size_t kPiece = 1 << 20;
    std::string out;
    out.reserve(std::min(m_text.size() + 4096, kPiece + 65536));
    bool any = false;
    const auto flush = [&]() {
        if (out.size() < kPiece)
            return true;
        // keep is the next-to-last line end: for out ending "x\n\n", the sink gets everything up
        // to x and out keeps "\n\n", which endsWithBlankLine still reads as blank.
        std::size_t keep = out.rfind('\n');
        if (keep != std::string::npos && keep > 0)
            keep = out.rfind('\n', keep - 1);
        // With no second line end, or one only at the start, nothing is sent yet.
        if (keep == std::string::npos || keep == 0)
            return true;
        // any records that text went out, so later keys still count as having text before them.
        any = true;
        if (!sink(std::string_view(out).substr(0, keep)))
            return false;
        out.erase(0, keep);
        return true;
    };
    out += m_header;
    bool previousRewritten = false;
    for (Key* k : m_order) {
        // Absorbed blocks whose first block was rewritten or removed are left out, since the
        // rewrite already holds their values, merged by parsed().
        if (k->removed || (k->absorbedInto && (k->absorbedInto->dirty || k->absorbedInto->removed)))
            continue;
        // A rewritten key, and the key after one, is set off by a blank line when anything
        // precedes it; untouched neighbours keep their spacing through their tail.
        if ((k->dirty || previousRewritten) && (any || !out.empty())) {
            if (out.back() != '\n')
                out += '\n';
            if (!endsWithBlankLine(out))
                out += '\n';
        }
        if (k->dirty) {
            Key::Detail& d = k->parsed();
            // The rebuilt text is kept in pendingBody for markSaved to adopt, because body is only
            // a view.
            std::string& b = d.pendingBody;
            b.clear();
            // Keys made by insertKey have no pathText and are spelled from their path.
            if (k->pathText.empty() && !d.path.empty())
                appendKeyHeader(b, formatKeyPath(d.path), k->filetime);
            else
                appendKeyHeader(b, k->pathText, k->filetime);
            const auto appendLine = [&](std::string_view raw) {
                b += raw;
                if (b.back() != '\n')
                    b += '\n';
            };
            // #time lines are not among the extras, so the header written above alone carries the
            // new time; values with raw text are copied as they were.
            for (std::string_view e : d.extras)
                appendLine(e);
            for (const Value& v : d.values) {
                if (!v.raw.empty())
                    appendLine(v.raw);
                else
                    appendValue(b, v.name, v.type, v.data);
            }
            out += b;
        } else {
            out += k->body;
        }
        out += k->tail;
        previousRewritten = k->dirty;
        // A failing sink stops serialize with false; whatever was sent before stays sent.
        if (!flush())
            return false;
    }
    // The remainder goes out last; an empty remainder needs no call.
    return out.empty() || sink(out);
}

std::string WineHive::serialize()
{
    std::string text;
    text.reserve(m_text.size() + 4096);
    // This sink never fails, so the result holds the whole text.
    serialize([&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

void WineHive::markSaved()
{
    // Adopts the pendingBody left by the last serialize, so it belongs after a serialize whose
    // text was written.
    bool anyRemoved = false;
    for (Key* k : m_order) {
        // Blocks absorbed into a rewritten or removed key are flagged removed, since the saved
        // text no longer holds them apart.
        if (k->absorbedInto && (k->absorbedInto->dirty || k->absorbedInto->removed))
            k->removed = true;
    }
    for (Key* k : m_order) {
        if (k->dirty && !k->removed) {
            Key::Detail& d = k->parsed();
            d.savedBody = std::move(d.pendingBody);
            d.pendingBody.clear();
            // body now views savedBody, owned by the key's detail, and no longer m_text.
            k->body = d.savedBody;
            k->dirty = false;
        }
        anyRemoved = anyRemoved || k->removed;
    }
    if (anyRemoved) {
        // m_order is pruned before m_storage, whose erase destroys the removed keys.
        std::erase_if(m_order, [](const Key* k) { return k->removed; });
        std::erase_if(m_storage, [](const std::unique_ptr<Key>& k) { return k->removed; });
    }
    m_changed = false;
}

} // namespace qb

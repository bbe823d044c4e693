#pragma once
// One registry file in memory. Every key block is kept as the text it was loaded from; only
// the keys that change are written anew, in Wine's form, so that loading and saving an
// unchanged file gives back the same bytes.
//
// Paths are in UTF-16, components joined by single backslashes, relative to the hive;
// "" is the hive's root. Callers pass normalised paths (no empty component, no trailing
// backslash).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class WineHive {
public:
    struct Value {
        std::u16string name;
        std::uint32_t type = 0;
        std::string data;     // as stored (UTF-16LE for the string types)
        std::string_view raw; // the value's lines as loaded; empty once changed
    };
    // One key block. Only what finding and writing keys needs is kept for every key; its
    // values and option lines are read from its text when the key is first used, so that
    // a large file costs little more memory than its text.
    struct Key {
        std::string_view pathText; // between the brackets as loaded; empty for a new key
        std::string_view body;     // key line up to the key's last line
        std::string_view tail;     // the blank lines after it
        std::uint64_t filetime = 0;
        Key* absorbedInto = nullptr; // a second block of a key already in the file
        bool dirty = false;
        bool removed = false;

        struct Detail {
            std::u16string path;                  // of a new key
            std::vector<std::string_view> extras; // #class, #link, other options and comments
            std::vector<Value> values;            // in Wine's order
            std::string savedBody;                // holds `body` once a save re-wrote it
            std::string pendingBody;
        };
        mutable std::unique_ptr<Detail> detail;

        std::u16string path() const; // as spelled
        const std::vector<Value>& values() const { return parsed().values; }
        bool special() const; // a key that Wine writes even without values (#class, #link)
        Detail& parsed() const;
    };
    struct LoadError {
        int line = 0;
        std::string what;
    };

    // Windows' limits, kept on load and on every change.
    static constexpr std::size_t kMaxDepth = 512;          // key path components
    static constexpr std::size_t kMaxKeyName = 255;        // units of one component
    static constexpr std::size_t kMaxValueName = 16383;    // units
    // Why the path cannot name a key (empty when it can).
    static std::string checkPath(std::u16string_view path);

    // Takes a file's text; on failure the hive is left empty.
    std::optional<LoadError> load(std::string text);
    // An empty hive that would be saved with this header.
    void reset(std::string header);

    bool exists(std::u16string_view path) const;
    const Key* find(std::u16string_view path) const;
    // The key's path as the hive spells it (an implicit key: as its subkeys spell it).
    std::optional<std::u16string> spelling(std::u16string_view path) const;
    std::vector<std::u16string> subKeyNames(std::u16string_view path) const;
    std::uint32_t maxValueSize(std::u16string_view path) const;
    const Value* findValue(std::u16string_view path, std::u16string_view name) const;

    enum class Change { None, Changed, NoKey, NoValue };
    // The key must exist; a replaced value keeps its first spelling; an identical write
    // changes nothing (as in Wine, the key keeps its timestamp).
    Change setValue(std::u16string_view path, std::u16string_view name, std::uint32_t type, std::string_view data);
    Change deleteValue(std::u16string_view path, std::u16string_view name);
    // Creates the key (its parents exist through it); None when it exists.
    Change createKey(std::u16string_view path);
    // Removes the key and its subkeys. Not the root.
    Change deleteKey(std::u16string_view path);

    bool changed() const { return m_changed; }
    // The text to write, in pieces to `sink` (which returns false to stop), or whole;
    // markSaved() once it is on disk.
    bool serialize(const std::function<bool(std::string_view)>& sink);
    std::string serialize();
    void markSaved();

private:
    Key* findMutable(std::u16string_view path) const;
    Key* materialize(std::u16string_view path);
    Key* insertKey(std::u16string path);
    static void mergeValue(std::vector<Value>& values, Value v);
    void touch(Key* key);
    void removeBlock(Key* key);
    bool hasSubKeys(std::u16string_view path) const;

    std::string m_text;
    std::string_view m_header;
    std::string m_ownedHeader;
    std::vector<std::unique_ptr<Key>> m_storage;
    std::vector<Key*> m_order;                  // file order
    std::map<std::u16string, Key*> m_index;     // folded path -> first block
    bool m_changed = false;
};

} // namespace qb

#pragma once
// The line forms of Wine's registry files ("WINE REGISTRY Version 2"): names and string data
// with Wine's escapes, values in their string, dword and hex forms, key lines with their
// timestamps, and the order in which Wine sorts names.
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::winereg {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochAsFiletime = 116444736000000000ull;
std::uint64_t nowFiletime();

// Names compare one UTF-16 unit at a time, lower-cased (so '_' sorts before letters, as
// in Wine's files), then by length (shorter first).
char16_t foldUnit(char16_t c);
std::u16string folded(std::u16string_view name);
int compareNames(std::u16string_view a, std::u16string_view b);
bool sameName(std::u16string_view a, std::u16string_view b);
// Keys are written parent first, then the subkeys in name order.
int comparePaths(std::u16string_view a, std::u16string_view b);

// Appends `text` escaped: backslash, `quote1` and `quote2` get a backslash, control
// characters their C or octal escape, non-ASCII \x + hex. The final zero of string data is
// left out (the quotes imply it); a name keeps every unit.
enum class FinalZero { Implied, Written };
void appendEscaped(std::string& out, std::u16string_view text, char quote1, char quote2, FinalZero zero = FinalZero::Written);
// "Software\\Wine" for the key Software\Wine.
std::string formatKeyPath(std::u16string_view path);
// "[path] seconds\n#time=filetime\n"
void appendKeyHeader(std::string& out, std::string_view pathText, std::uint64_t filetime);
// The value's line(s) with the final newline, long hex lists wrapped as Wine wraps them.
void appendValue(std::string& out, std::u16string_view name, std::uint32_t type, std::string_view data);

// Reads a quoted text from text[pos] up to the unescaped `endChar`, leaving pos after it.
bool parseQuoted(std::string_view text, std::size_t& pos, char endChar, std::u16string& out);

struct ParsedValue {
    std::u16string name;
    std::uint32_t type = 0;
    std::string data; // as stored: UTF-16LE for the string forms, with their final zero
};
// One value, its continuation lines already joined. On failure `what` says why.
bool parseValue(std::string_view line, ParsedValue& out, std::string& what);

// Stored UTF-16LE bytes to units and back.
std::u16string unitsOf(std::string_view bytes);
std::string bytesOf(std::u16string_view units);

inline bool isStringType(std::uint32_t type) { return type == 1 || type == 2 || type == 7; }

} // namespace qb::winereg

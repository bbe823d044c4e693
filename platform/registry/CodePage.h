#pragma once
// A Windows ANSI code page: the bytes in which the ANSI registry functions take and give
// names and string data, while Wine's files keep them in Unicode. A prefix names its own
// (value ACP of HKLM\System\CurrentControlSet\Control\Nls\CodePage); Windows-1252 where it
// names none. Conversions go through the C library's iconv, which knows the Windows code
// pages.
//
// Single-byte pages convert through tables built once. A byte that the page leaves
// undefined stands for the Unicode character of the same number both ways, as Windows maps
// the five holes of 1252 (0x81 <-> U+0081), so every byte survives a round trip.
// Double-byte pages (932, 936, 949, 950) convert through iconv on each call.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qb {

class CodePage {
public:
    // Windows-1252.
    CodePage();
    // The page of that number; nullopt when the system cannot convert it.
    static std::optional<CodePage> fromNumber(unsigned number);
    // The number a prefix's ACP value names ("1252"); nullopt for anything else.
    static std::optional<unsigned> parseNumber(std::u16string_view text);

    unsigned number() const { return m_number; }
    bool singleByte() const { return m_singleByte; }

    // Bytes that start no character of a double-byte page become U+FFFD.
    std::u16string decode(std::string_view bytes) const;
    // A character without bytes becomes '?', as in Windows' own conversion.
    std::string encode(std::u16string_view text) const;
    // The characters of `text` that have no bytes here, each once, in the order they first
    // appear (a surrogate pair stays one character).
    std::u16string unencodable(std::u16string_view text) const;
    // Characters as a person reads them, in UTF-8: "日 (U+65E5), ☕ (U+2615)".
    static std::string describe(std::u16string_view characters);

private:
    explicit CodePage(unsigned number, std::string iconvName);
    bool buildTables();
    // Runs iconv over the text; calls onMissing(offset, length) for each character it
    // cannot convert, which then becomes '?'.
    template <typename F>
    std::string convertOut(std::u16string_view text, F&& onMissing) const;

    unsigned m_number = 1252;
    std::string m_iconvName;
    bool m_singleByte = true;
    std::array<char16_t, 256> m_toUnicode{};
    std::unordered_map<char16_t, char> m_fromUnicode;
};

} // namespace qb

/*
 * Converts Windows-1252 bytes to UTF-16 units and back, one unit per byte, so the output always
 * has the input's length. Only bytes 0x80..0x9F go through kHigh; every other byte is the unit of
 * the same number. The QString wrappers hand the text's UTF-16 units to the same loops, so a
 * surrogate pair becomes two '?' bytes.
 */
#include "platform/registry/Ansi.h"

namespace qb {

namespace {

// 0x80..0x9F; the rest of the bytes are the Unicode code points of the same number.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t ansiToUnit(unsigned char byte)
{
    // Byte 0x85 reads kHigh[5]; byte 0x41 comes back as unit 0x41.
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte);
}

char unitToAnsi(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return char(unit);
    // A linear search of the 32 entries; the entry at index i gives byte 0x80 + i.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == unit)
            return char(0x80 + i);
    return '?';
}

std::u16string ansiToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = ansiToUnit(static_cast<unsigned char>(bytes[i]));
    return out;
}

std::string utf16ToAnsi(std::u16string_view units)
{
    std::string out;
    out.resize(units.size());
    for (std::size_t i = 0; i < units.size(); ++i)
        out[i] = unitToAnsi(units[i]);
    return out;
}

std::string toAnsi(const QString& text)
{
    return utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

QString fromAnsi(std::string_view bytes)
{
    const std::u16string units = ansiToUtf16(bytes);
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

} // namespace qb

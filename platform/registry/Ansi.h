#pragma once
// Windows-1252, the single-byte "ANSI" code page of the Windows side, to and from Unicode.
// Qt 6 has no codec for it, so the table is our own. Every byte has a character (the five
// bytes that Windows-1252 leaves undefined map to U+0081, U+008D, U+008F, U+0090, U+009D,
// as Windows maps them); a character without a byte becomes '?'. One byte per UTF-16 unit
// both ways, so a text keeps its length.
#include <QString>
#include <string>
#include <string_view>

namespace qb {

std::string toAnsi(const QString& text);
QString fromAnsi(std::string_view bytes);

// The same conversions on raw UTF-16 units.
std::u16string ansiToUtf16(std::string_view bytes);
std::string utf16ToAnsi(std::u16string_view units);

char16_t ansiToUnit(unsigned char byte);
// '?' when the unit has no byte.
char unitToAnsi(char16_t unit);

} // namespace qb

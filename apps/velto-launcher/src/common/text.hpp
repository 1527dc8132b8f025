#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes UTF-8, replacing each invalid sequence with U+FFFD (maximal-subpart rule).
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point (callers pass scalar values only).
void append_utf8(std::string& out, char32_t code_point);

// Writes the UTF-8 form of a code point (a scalar value) at `out`, which has room for four
// bytes, and returns the position after it.
char* write_utf8(char* out, char32_t code_point);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD, as in utf8_lossy.
std::u16string utf8_to_utf16(std::string_view text);

// How many UTF-16 code units valid UTF-8 stands for (its length as a JavaScript string): one per
// character, two for those beyond U+FFFF.
std::size_t utf16_length(std::string_view utf8);

// Value of each byte as a hexadecimal digit, or -1.
inline constexpr std::array<std::int8_t, 256> kHexDigitValue = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<std::int8_t>(10 + i);
    table['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}();

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace velto

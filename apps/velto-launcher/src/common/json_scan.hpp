#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/text.hpp"

namespace velto {

// The bytes of `word` (eight bytes of text, loaded in memory order) that a JSON string literal
// cannot hold as they are ('"', '\\' or a control byte below 0x20), as a mask with the high bit
// of each such byte set. Zero exactly when no byte is special; when not zero, its lowest set
// bit marks the first special byte (a borrow can flag bytes after it, never before). Captured
// pages are megabytes of mostly plain text, so eight bytes are looked at together.
inline std::uint64_t json_special_mask(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  return (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
          ((backslash - kOnes) & ~backslash)) &
         kHighBits;
}

// Offset within `word` of its first special byte; `mask` is json_special_mask(word), not zero.
// The bytes are in memory order, which on the little-endian machines this runs on is the order
// of significance.
inline std::size_t first_special_offset(std::uint64_t mask) {
  static_assert(std::endian::native == std::endian::little);
  return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

inline std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Index of the first special byte (see json_special_mask) at or after `pos`, or text.size()
// when there is none.
inline std::size_t find_json_special(std::string_view text, std::size_t pos) {
  while (pos + 8 <= text.size()) {
    const std::uint64_t mask = json_special_mask(load_word(text.data() + pos));
    if (mask != 0) return pos + first_special_offset(mask);
    pos += 8;
  }
  for (; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x20 || byte == '"' || byte == '\\') return pos;
  }
  return text.size();
}

// The code unit spelled by the four hexadecimal digits of a \u escape at `pos`, or nothing.
inline std::optional<char32_t> json_hex4(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) return std::nullopt;
  int value = 0;
  int invalid = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const int digit = kHexDigitValue[static_cast<unsigned char>(text[i])];
    invalid |= digit;  // only -1 has the sign bit
    value = (value << 4) | (digit & 0xF);
  }
  if (invalid < 0) return std::nullopt;
  return static_cast<char32_t>(value);
}

inline bool is_high_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
inline bool is_low_surrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace velto

#include "common/text.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/utf8_check.hpp"

namespace velto {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed; 0 means invalid at this position
};

// Decodes one UTF-8 sequence at `pos`. On failure `length` is the size of the maximal subpart
// (at least 1) and code_point is U+FFFD, so callers can skip and substitute.
Decoded decode_one(std::string_view text, std::size_t pos, bool& valid) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  valid = true;
  if (lead < 0x80) return {lead, 1};
  std::size_t needed = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    valid = false;
    return {0xFFFD, 1};
  }
  std::size_t i = 1;
  for (; i <= needed; ++i) {
    if (pos + i >= text.size()) break;
    const unsigned char next = byte(pos + i);
    if (next < lower || next > upper) break;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (i <= needed) {
    valid = false;
    return {0xFFFD, i};
  }
  return {cp, needed + 1};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The UTF-16 code units one UTF-8 byte stands for: one per lead byte, one more for the lead of
// a character beyond U+FFFF.
constexpr unsigned units_of_byte(unsigned char byte) {
  return static_cast<unsigned>((byte & 0xC0) != 0x80) + static_cast<unsigned>(byte >= 0xF0);
}

}  // namespace

bool is_valid_utf8_by_bytes(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Whole words of ASCII at once: captured pages are megabytes long and mostly ASCII.
    std::uint64_t word;
    if (pos + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      const std::uint64_t high = word & 0x8080808080808080ULL;
      if (high == 0) {
        pos += sizeof word;
        continue;
      }
      // Skip the ASCII bytes before the first one that is not (memory order is significance
      // order on the little-endian machines this runs on).
      static_assert(std::endian::native == std::endian::little);
      pos += static_cast<std::size_t>(std::countr_zero(high)) / 8;
    } else if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    bool valid = true;
    const Decoded d = decode_one(text, pos, valid);
    if (!valid) return false;
    pos += d.length;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  // Short texts are not worth the vector set-up; captured pages are.
  if (text.size() >= 64 && utf8_vectors_supported()) return is_valid_utf8_by_vectors(text);
  return is_valid_utf8_by_bytes(text);
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    bool valid = true;
    const Decoded d = decode_one(bytes, pos, valid);
    if (valid) {
      out.append(bytes.substr(pos, d.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    pos += d.length;
  }
  return out;
}

char* write_utf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, write_utf8(bytes, cp));
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                           (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// A captured page is megabytes: counted in blocks of a fixed size into a byte-wide sum (at most
// 2 per byte, so 128 fits), which the compiler makes vector code at -O2 (a byte at a time took
// 76 ms for 50 MiB, the blocks 8 ms).
std::size_t utf16_length(std::string_view utf8) {
  constexpr std::size_t kBlock = 64;
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t units = 0;
  std::size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    std::uint8_t block = 0;
    for (std::size_t j = 0; j < kBlock; ++j) {
      block = static_cast<std::uint8_t>(block + units_of_byte(bytes[i + j]));
    }
    units += block;
  }
  for (; i < size; ++i) units += units_of_byte(bytes[i]);
  return units;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    bool valid = true;
    const Decoded d = decode_one(text, pos, valid);
    pos += d.length;
    const char32_t cp = d.code_point;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // Leading side: decode forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    bool valid = true;
    const Decoded d = decode_one(text, begin, valid);
    if (!valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  // Trailing side: step back over one code point at a time.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    bool valid = true;
    const Decoded d = decode_one(text, start, valid);
    if (!valid || start + d.length != end || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velto

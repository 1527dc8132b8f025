#include "pages/capture_decode.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/json_scan.hpp"
#include "common/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velto {
namespace {

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What each one-character escape such as "\n" stands for; 0 for a character that is no escape.
constexpr std::array<char, 256> kUnescaped = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

constexpr std::size_t kBlock = 16;

// Sixteen bytes of the text, copied out of the buffer: the decoder writes into the same buffer,
// so a block is stored back only from this copy. Kept in a vector register where there is one
// (moving it between register kinds would cost more than the scan saves).
#if defined(__SSE2__)
using Block = __m128i;

Block load_block(const char* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

void store_block(char* out, Block block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
}

// Offset of the block's first byte that a JSON string cannot hold as it is ('"', '\\' or a
// control byte), or kBlock when there is none.
std::size_t first_special(Block block) {
  const __m128i control_top = _mm_set1_epi8(0x1F);
  const __m128i special =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                   _mm_cmpeq_epi8(_mm_max_epu8(block, control_top), control_top));
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special)) | (1u << kBlock);
  return static_cast<std::size_t>(std::countr_zero(mask));
}

// Whether any byte of the blocks ORed together is not ASCII.
struct AsciiCheck {
  __m128i seen = _mm_setzero_si128();
  void add(Block block) { seen = _mm_or_si128(seen, block); }
  void add(unsigned char byte) { seen = _mm_or_si128(seen, _mm_cvtsi32_si128(byte)); }
  bool all_ascii() const { return _mm_movemask_epi8(seen) == 0; }
};
#else
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

struct Block {
  std::uint64_t low, high;
};

Block load_block(const char* bytes) {
  Block block;
  std::memcpy(&block, bytes, sizeof block);
  return block;
}

void store_block(char* out, Block block) {
  std::memcpy(out, &block, sizeof block);
}

std::size_t first_special(Block block) {
  if (const std::uint64_t mask = json_special_mask(block.low)) return first_special_offset(mask);
  if (const std::uint64_t mask = json_special_mask(block.high)) {
    return 8 + first_special_offset(mask);
  }
  return kBlock;
}

struct AsciiCheck {
  std::uint64_t seen = 0;
  void add(Block block) { seen |= block.low | block.high; }
  void add(unsigned char byte) { seen |= byte; }
  bool all_ascii() const { return (seen & kHighBits) == 0; }
};
#endif

// Lookup tables for "\\uXXXX" escapes, which in escaped text are the bulk of the work: two table
// reads instead of the arithmetic on each of four digits, and one instead of choosing among the
// three UTF-8 forms. Built on first use (384 KiB), so that a program that never decodes such an
// escape does not carry them.
struct EscapeTables {
  // Two bytes as they lie in memory (the first in the low half) to the byte their hexadecimal
  // digits spell, or kNotHex when one is not a digit.
  static constexpr std::uint16_t kNotHex = 0x100;
  std::array<std::uint16_t, 0x10000> hex_pair{};
  // A code unit to its UTF-8 form in the low three bytes (in memory order), with the form's
  // length in the top byte; 0 for a surrogate, which needs its partner.
  std::array<std::uint32_t, 0x10000> utf8{};

  EscapeTables() {
    static_assert(std::endian::native == std::endian::little);
    for (std::uint32_t pair = 0; pair < 0x10000; ++pair) {
      const std::int32_t first = kHexDigitValue[pair & 0xFF];
      const std::int32_t second = kHexDigitValue[pair >> 8];
      hex_pair[pair] =
          first < 0 || second < 0 ? kNotHex : static_cast<std::uint16_t>(first << 4 | second);
    }
    for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      char bytes[4] = {};
      const auto length = static_cast<std::uint32_t>(write_utf8(bytes, unit) - bytes);
      std::uint32_t form = 0;
      std::memcpy(&form, bytes, sizeof form);
      utf8[unit] = form | length << 24;
    }
  }
};

const EscapeTables& escape_tables() {
  static const EscapeTables tables;
  return tables;
}

// The code unit spelled by four hexadecimal digits, or a negative number when one is not a
// digit; without a branch per digit.
[[gnu::always_inline]] inline std::int32_t hex4(const EscapeTables& tables, const char* digits) {
  std::uint16_t first, second;
  std::memcpy(&first, digits, sizeof first);
  std::memcpy(&second, digits + 2, sizeof second);
  const std::int32_t high = tables.hex_pair[first], low = tables.hex_pair[second];
  // Any kNotHex makes the result -1.
  return (high << 8 | low) | -((high | low) >> 8);
}

}  // namespace

std::optional<std::string> decode_json_string(std::string owned) {
  const std::string_view text = owned;
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size && is_json_space(text[pos])) ++pos;
  if (pos == size || text[pos] != '"') return std::nullopt;
  ++pos;

  // No escape is longer than what it stands for, so the text is decoded in place: the output
  // (from the start of the buffer) always stays behind the input still to be read, and a
  // captured page needs no second buffer of its size.
  char* const buffer = owned.data();
  char* write = buffer;
  bool closed = false;
  bool well_formed = true;
  // Every raw byte read: escapes always decode to valid UTF-8, so only when some raw byte is not
  // ASCII does the result need checking.
  AsciiCheck raw;
  while (true) {
    if (pos + kBlock <= size) {
      // Sixteen bytes at a time up to the next quotation mark, backslash or (invalid) control
      // byte. The whole block is stored when that overwrites nothing still to be read: when no
      // byte in it is special, or when the output is a block behind (escapes make it fall
      // behind at once).
      const Block block = load_block(text.data() + pos);
      raw.add(block);
      const std::size_t run = first_special(block);
      if (run == kBlock || buffer + pos - write >= static_cast<std::ptrdiff_t>(kBlock)) {
        store_block(write, block);
      } else {
        char bytes[kBlock];
        store_block(bytes, block);
        std::memcpy(write, bytes, run);
      }
      pos += run;
      write += run;
      if (run == kBlock) continue;
    } else {
      const std::size_t run_end = find_json_special(text, pos);
      for (; pos < run_end; ++pos) {
        raw.add(static_cast<unsigned char>(text[pos]));
        *write++ = text[pos];
      }
      if (pos == size) break;
    }
    if (text[pos] == '"') {
      closed = true;
      ++pos;
      break;
    }
    // Escapes, one after the other while they follow each other directly (escaped text comes
    // in runs of them), so that a run costs no block scans.
    do {
      // An unescaped control character, or a backslash at the very end.
      if (text[pos] != '\\' || pos + 1 >= size) {
        well_formed = false;
        break;
      }
      const auto escape = static_cast<unsigned char>(text[pos + 1]);
      if (escape != 'u') {
        const char plain = kUnescaped[escape];
        if (plain == 0) {
          well_formed = false;
          break;
        }
        *write++ = plain;
        pos += 2;
        continue;
      }
      const EscapeTables& tables = escape_tables();
      const std::int32_t unit = pos + 6 <= size ? hex4(tables, text.data() + pos + 2) : -1;
      if (unit < 0) {
        well_formed = false;
        break;
      }
      pos += 6;
      if (const std::uint32_t form = tables.utf8[static_cast<std::size_t>(unit)]; form != 0) {
        // Four bytes stored: the escape was six long, so there is room.
        std::memcpy(write, &form, sizeof form);
        write += form >> 24;
        continue;
      }
      const auto code_point = static_cast<char32_t>(unit);
      // A high surrogate pairs with an immediately following low-surrogate escape; a
      // surrogate otherwise stands alone and becomes U+FFFD.
      char32_t paired = 0xFFFD;
      if (is_high_surrogate(code_point) && pos + 6 <= size && text[pos] == '\\' &&
          text[pos + 1] == 'u') {
        const std::int32_t low = hex4(tables, text.data() + pos + 2);
        if (low >= 0 && is_low_surrogate(static_cast<char32_t>(low))) {
          paired = 0x10000 + ((code_point - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
          pos += 6;
        }
      }
      write = write_utf8(write, paired);
    } while (pos < size && text[pos] == '\\');
    if (!well_formed) break;
  }
  if (!well_formed || !closed) return std::nullopt;
  while (pos < size && is_json_space(text[pos])) ++pos;
  if (pos != size) return std::nullopt;
  owned.resize(static_cast<std::size_t>(write - buffer));
  // Raw bytes are copied as they came; keep the result valid UTF-8 whatever the web view sent.
  if (!raw.all_ascii() && !is_valid_utf8(owned)) return utf8_lossy(owned);
  return owned;
}

}  // namespace velto

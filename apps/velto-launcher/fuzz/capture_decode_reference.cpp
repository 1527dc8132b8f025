// The capture decoder as it was before it was vectorised, kept as the reference the fuzz target
// holds the launcher's decoder to: both must give the same answer for every text.
#include "capture_decode_reference.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/json_scan.hpp"
#include "common/text.hpp"

namespace velto::fuzz {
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

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

std::optional<std::string> decode_json_string_reference(std::string owned) {
  const std::string_view text = owned;
  std::size_t pos = 0;
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  if (pos == text.size() || text[pos] != '"') return std::nullopt;
  ++pos;

  // No escape is longer than what it stands for, so the text is decoded in place: the output
  // (from the start of the buffer) always stays behind the input still to be read, and a
  // captured page needs no second buffer of its size.
  char* const buffer = owned.data();
  char* write = buffer;
  bool closed = false;
  bool well_formed = true;
  // Every byte copied as it came, ORed together: escapes always decode to valid UTF-8, so only
  // when some copied byte is not ASCII does the result need checking.
  std::uint64_t copied = 0;
  while (true) {
    // Copy the run up to the next quotation mark, backslash or (invalid) control character,
    // a word at a time.
    if (pos + 8 <= text.size()) {
      const std::uint64_t word = load_word(text.data() + pos);
      copied |= word;
      const std::uint64_t special = json_special_mask(word);
      if (special == 0) {
        // The store may overwrite input, but only bytes of this word, already read.
        std::memcpy(write, &word, sizeof word);
        pos += 8;
        write += 8;
        continue;
      }
      // The special byte and what follows must still be read: unless the output is a whole
      // word behind (escapes make it fall behind), copy only the run before it.
      const std::size_t run = first_special_offset(special);
      if (buffer + pos - write >= 8) {
        std::memcpy(write, &word, sizeof word);
      } else {
        for (std::size_t i = 0; i < run; ++i) write[i] = text[pos + i];
      }
      pos += run;
      write += run;
    } else {
      const std::size_t run_end = find_json_special(text, pos);
      for (; pos < run_end; ++pos) {
        copied |= static_cast<unsigned char>(text[pos]);
        *write++ = text[pos];
      }
      if (pos == text.size()) break;
    }
    if (text[pos] == '"') {
      closed = true;
      ++pos;
      break;
    }
    // An unescaped control character, or a backslash at the very end.
    if (text[pos] != '\\' || pos + 1 >= text.size()) {
      well_formed = false;
      break;
    }
    const char escape = text[pos + 1];
    pos += 2;
    if (escape != 'u') {
      const char plain = kUnescaped[static_cast<unsigned char>(escape)];
      if (plain == 0) {
        well_formed = false;
        break;
      }
      *write++ = plain;
      continue;
    }
    const auto unit = json_hex4(text, pos);
    if (!unit) {
      well_formed = false;
      break;
    }
    pos += 4;
    char32_t code_point = *unit;
    if (is_high_surrogate(code_point)) {
      // Pair it with an immediately following low-surrogate escape; otherwise it stands alone.
      std::optional<char32_t> low;
      if (pos + 1 < text.size() && text[pos] == '\\' && text[pos + 1] == 'u') {
        low = json_hex4(text, pos + 2);
      }
      if (low && is_low_surrogate(*low)) {
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
        pos += 6;
      } else {
        code_point = 0xFFFD;
      }
    } else if (is_low_surrogate(code_point)) {
      code_point = 0xFFFD;
    }
    write = write_utf8(write, code_point);
  }
  if (!well_formed || !closed) return std::nullopt;
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  if (pos != text.size()) return std::nullopt;
  owned.resize(static_cast<std::size_t>(write - buffer));
  // Raw bytes are copied as they came; keep the result valid UTF-8 whatever the web view sent.
  if ((copied & kHighBits) != 0 && !is_valid_utf8(owned)) return utf8_lossy(owned);
  return owned;
}

}  // namespace velto::fuzz

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::testing {

// Texts that put the characters the JSON paths treat apart (quotes, backslashes, control
// characters, multi-byte UTF-8) at every offset of an eight-byte word and across the writers'
// chunk boundaries, among runs of plain ASCII of every length. Deterministic.
inline std::string mixed_text(std::size_t length, std::uint32_t seed) {
  static constexpr std::string_view kPieces[] = {
      "\"",   "\\",       "\n",           "\t",           std::string_view("\0", 1), "\x1f", "/",
      "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xE2\x80\xA8", "\xF0\x9F\x98\x80"};
  std::string text;
  std::uint32_t state = seed;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;  // a plain LCG is enough to scatter the pieces
    return state >> 8;
  };
  while (text.size() < length) {
    const std::uint32_t plain_run = next() % 24;
    text.append(plain_run, static_cast<char>('a' + next() % 26));
    const std::string_view piece = kPieces[next() % std::size(kPieces)];
    if (text.size() + piece.size() <= length) text.append(piece);
  }
  text.resize(length);
  // A cut may leave half a character at the end; the tests want valid UTF-8 here.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0) text.pop_back();
  return text;
}

// Lengths on both sides of a word and of the writers' 16 KiB chunks.
inline std::vector<std::size_t> boundary_lengths() {
  return {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 16383, 16384, 16385, 16391, 3 * 16384 + 5};
}

}  // namespace velto::testing

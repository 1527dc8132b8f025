#include "common/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8_check.hpp"
#include "mixed_text.hpp"

namespace velto {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string_view name;
  std::string_view bytes;
  bool valid;
  std::string lossy;
};

// Each invalid form is one that a lenient decoder lets through or replaces wrongly.
const Utf8Case kUtf8Cases[] = {
    {"ASCII with NUL", std::string_view("a\0b", 3), true, std::string("a\0b", 3)},
    {"all lengths", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"largest scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"overlong two-byte", "\xC0\xAF", false, kReplacement + kReplacement},
    {"overlong three-byte", "\xE0\x80\xAF", false, kReplacement + kReplacement + kReplacement},
    {"encoded surrogate", "\xED\xA0\x80", false, kReplacement + kReplacement + kReplacement},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", false,
     kReplacement + kReplacement + kReplacement + kReplacement},
    {"truncated at the end is one maximal subpart", "a\xE2\x82", false, "a" + kReplacement},
    {"truncated before ASCII", "\xF0\x9F\x98z", false, kReplacement + "z"},
    {"lone continuation", "\x80x", false, kReplacement + "x"},
    {"lead byte F5", "\xF5\x80", false, kReplacement + kReplacement},
};

TEST(Utf8, ValidityAndLossyDecoding) {
  for (const auto& c : kUtf8Cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.name;
    // Conversion to UTF-16 replaces the same parts (the Windows backend relies on it).
    EXPECT_EQ(utf8_to_utf16(c.bytes), utf8_to_utf16(c.lossy)) << c.name;
  }
}

// The vector check must agree with the byte-by-byte one on every sequence of up to four bytes
// drawn from the values where UTF-8's rules change, placed at the start, across the boundary
// of a 32-byte block, in a padded last block and at the very end.
TEST(Utf8, VectorCheckAgreesWithByteCheckOnEveryShortSequence) {
  if (!utf8_vectors_supported()) GTEST_SKIP() << "no AVX2 on this processor";
  constexpr std::array<unsigned char, 19> kValues = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                                     0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED,
                                                     0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::string sequence;
  std::size_t checked = 0;
  const auto check_everywhere = [&] {
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{29}, std::size_t{31}, std::size_t{62}, std::size_t{80}}) {
      for (const std::size_t total : {std::size_t{64}, std::size_t{96}, at + sequence.size()}) {
        if (at + sequence.size() > total) continue;
        std::string text(total, 'a');
        text.replace(at, sequence.size(), sequence);
        ASSERT_EQ(is_valid_utf8_by_vectors(text), is_valid_utf8_by_bytes(text))
            << "sequence of " << sequence.size() << " bytes at " << at << " in " << total;
        ++checked;
      }
    }
  };
  for (const unsigned char a : kValues) {
    for (const unsigned char b : kValues) {
      for (const unsigned char c : kValues) {
        for (const unsigned char d : kValues) {
          sequence = {char(a), char(b), char(c), char(d)};
          check_everywhere();
          if (::testing::Test::HasFatalFailure()) return;
        }
        sequence = {char(a), char(b), char(c)};
        check_everywhere();
      }
      sequence = {char(a), char(b)};
      check_everywhere();
    }
  }
  EXPECT_GT(checked, 130000u * 5);
}

// Long mixed texts, whole and with one byte broken at every offset near block boundaries.
TEST(Utf8, VectorCheckAgreesWithByteCheckOnLongTexts) {
  if (!utf8_vectors_supported()) GTEST_SKIP() << "no AVX2 on this processor";
  for (const std::size_t length : velto::testing::boundary_lengths()) {
    const std::string text = velto::testing::mixed_text(length, 7);
    ASSERT_TRUE(is_valid_utf8_by_vectors(text)) << "length " << length;
    for (std::size_t at = 0; at < std::min<std::size_t>(text.size(), 70); ++at) {
      for (const char broken : {'\x80', '\xC0', '\xE0', '\xF0', '\xFF'}) {
        std::string changed = text;
        changed[at] = broken;
        ASSERT_EQ(is_valid_utf8_by_vectors(changed), is_valid_utf8_by_bytes(changed))
            << "length " << length << ", byte " << int(broken) << " at " << at;
      }
    }
  }
}

struct Utf16Case {
  std::string_view name;
  std::u16string_view utf16;
  std::string utf8;
};

const Utf16Case kUtf16Cases[] = {
    {"BMP", u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
    {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"highest BMP unit", u"\uFFFF", "\xEF\xBF\xBF"},
    {"unpaired high at the end", std::u16string_view(u"a\xD83D", 2), "a" + kReplacement},
    {"unpaired low", std::u16string_view(u"\xDE00z", 2), kReplacement + "z"},
    {"high then high then low", std::u16string_view(u"\xD83D\xD83D\xDE00", 3),
     kReplacement + "\xF0\x9F\x98\x80"},
};

TEST(Utf16, ConvertsBothWays) {
  for (const auto& c : kUtf16Cases) {
    EXPECT_EQ(utf16_to_utf8_lossy(c.utf16), c.utf8) << c.name;
  }
  // Round trip for the well-formed cases only: a replacement cannot give back a surrogate.
  for (const auto& c : kUtf16Cases | std::views::take(3)) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.name;
  }
}

// The length is counted in fixed blocks: texts of every length around the blocks, with
// characters of every width across their edges, against the converter's own result.
TEST(Utf16, LengthOfUtf8IsTheConvertedLength) {
  std::vector<std::size_t> lengths = velto::testing::boundary_lengths();
  for (std::size_t length = 0; length <= 200; ++length) lengths.push_back(length);
  for (const std::size_t length : lengths) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      const std::string text = velto::testing::mixed_text(length, seed);
      ASSERT_EQ(utf16_length(text), utf8_to_utf16(text).size())
          << "length " << length << ", seed " << seed;
    }
  }
  // Nothing but characters beyond U+FFFF, in and across whole blocks.
  std::string wide;
  for (int i = 0; i < 50; ++i) wide += "\xF0\x9F\x98\x80";
  EXPECT_EQ(utf16_length(wide), 100u);
  EXPECT_EQ(utf16_length(wide.substr(2)), 98u);  // the cut character's tail counts nothing
}

TEST(TrimUnicodeWhiteSpace, TrimsExactlyTheWhiteSpaceSet) {
  const char32_t white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                  0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                  0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white_space) {
    std::string blank;
    append_utf8(blank, c);
    EXPECT_EQ(trim_unicode_white_space(blank + "a b" + blank + blank), "a b") << std::hex << +c;
  }
  // Look-alikes outside the set stay: zero-width space, BOM, word joiner, Mongolian vowel
  // separator, NEL's neighbour U+0084, NUL.
  const char32_t not_white_space[] = {0x200B, 0xFEFF, 0x2060, 0x180E, 0x84, 0x00};
  for (const char32_t c : not_white_space) {
    std::string other;
    append_utf8(other, c);
    EXPECT_EQ(trim_unicode_white_space(" " + other + "a" + other + " "), other + "a" + other)
        << std::hex << +c;
  }
}

TEST(TrimUnicodeWhiteSpace, StopsAtInvalidBytes) {
  // A stray continuation byte after a space must not be taken for part of a white-space
  // character, and a truncated U+3000 is not white space.
  EXPECT_EQ(trim_unicode_white_space("a \x80"), "a \x80");
  EXPECT_EQ(trim_unicode_white_space("\xE3\x80 a "), "\xE3\x80 a");
  EXPECT_EQ(trim_unicode_white_space("a\xE3\x80"), "a\xE3\x80");
  EXPECT_EQ(trim_unicode_white_space(" \xC2\xA0 "), "");
}

}  // namespace
}  // namespace velto

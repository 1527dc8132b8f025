#include "bridge/http_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace velto {
namespace {

struct Case {
  std::string_view name;
  std::string_view input;
  std::optional<std::string_view> expected;
};

const Case kCases[] = {
    {"8 bytes refused", "http://a", std::nullopt},
    {"9 bytes accepted", "http://ab", "http://ab"},
    {"https with one character", "https://a", "https://a"},
    {"http with one two-byte character", "http://\xC3\xA9", "http://\xC3\xA9"},
    {"trailing slashes and blanks", "  https://example.com///\t\n", "https://example.com"},
    {"Unicode white space trimmed", "\xE3\x80\x80https://x.org\xC2\xA0\xE2\x80\xA8",
     "https://x.org"},
    {"zero-width space is not white space", "\xE2\x80\x8Bhttps://x.org", std::nullopt},
    {"BOM is not white space", "https://x.org\xEF\xBB\xBF", "https://x.org\xEF\xBB\xBF"},
    {"slash, space, slash keeps the space", "https://x.org/ /", "https://x.org/ "},
    {"prefix alone", "https://", std::nullopt},
    {"prefix and slashes only", "http:///", std::nullopt},
    {"upper-case scheme", "HTTP://example.com", std::nullopt},
    {"other scheme", "file:///etc/passwd", std::nullopt},
    {"no scheme", "example.com", std::nullopt},
    {"empty", "", std::nullopt},
    {"blanks only", " \t ", std::nullopt},
    {"inner text untouched", "http://A.b/%20 x?q=1#f", "http://A.b/%20 x?q=1#f"},
};

TEST(NormalizeHttpUrl, AppliesTheRule) {
  for (const auto& c : kCases) {
    const auto result = normalize_http_url(c.input);
    if (c.expected) {
      EXPECT_EQ(result, std::optional<std::string>(*c.expected)) << c.name;
    } else {
      EXPECT_EQ(result, std::nullopt) << c.name;
    }
  }
}

TEST(NormalizePageUrl, IsTheRuleWithoutControlCharacters) {
  // What the rule accepts and what it refuses stays so.
  for (const auto& c : kCases) {
    EXPECT_EQ(normalize_page_url(c.input), normalize_http_url(c.input)) << c.name;
  }
  const Case cases[] = {
      {"NUL inside", std::string_view("http://a.example/x\0y", 20), std::nullopt},
      {"tab inside", "http://a.example/\tx", std::nullopt},
      {"escape inside", "http://a.example/\x1b[2J", std::nullopt},
      {"unit separator inside", "http://a.example/\x1f", std::nullopt},
      {"newline trimmed at the end", "http://a.example/x\n", "http://a.example/x"},
      {"DEL is not C0", "http://a.example/\x7f", "http://a.example/\x7f"},
      {"C1 is not C0", "http://a.example/\xC2\x85x", "http://a.example/\xC2\x85x"},
  };
  for (const auto& c : cases) {
    const auto result = normalize_page_url(c.input);
    if (c.expected) {
      EXPECT_EQ(result, std::optional<std::string>(*c.expected)) << c.name;
    } else {
      EXPECT_EQ(result, std::nullopt) << c.name;
    }
  }
}

}  // namespace
}  // namespace velto

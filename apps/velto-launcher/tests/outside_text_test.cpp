#include "common/outside_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velto {
namespace {

struct RedactCase {
  std::string_view name;
  std::string_view text;
  std::string_view quoted;
};

// Outside texts as hostile arguments, links and URLs carry them, and the quoted form a line shows.
const RedactCase kRedactCases[] = {
    {"ordinary argument", "--verbose", "'--verbose'"},
    {"ordinary url", "http://127.0.0.1:4000/a?b=c&d=e#f", "'http://127.0.0.1:4000/a?b=c&d=e#f'"},
    {"blanks kept", "  x y  ", "'  x y  '"},
    {"empty", "", "''"},
    {"misspelt token flag", "--tokn=QV-abcdefgh", "'--tokn=…'"},
    {"token flag, one dash", "-token=secret-value", "'-token=…'"},
    {"token flag, colon", "/token:secret", "'/token:…'"},
    {"token flag, next word", "-token QV-abcdefgh", "'-token …'"},
    {"token flag, next word without prefix", "--tkn  secret", "'--tkn  …'"},
    {"access-token flag", "--access-token=s3cret", "'--access-token=…'"},
    {"link without slashes", "qova-velto:launch?token=QV-abcdefgh", "'qova-velto:launch?token=…'"},
    {"link in capitals", "QOVA-VELTO://x?api=https://a.example&TOKEN=QV-abcdefgh&x=1",
     "'QOVA-VELTO://x?api=https://a.example&TOKEN=…&x=1'"},
    {"token value with blanks", "x?token=QV-a b c&api=y", "'x?token=…&api=y'"},
    {"encoded token key", "https://x.example%26token%3DQV-evil1234",
     "'https://x.example%26token%3D…'"},
    {"bare prefix word", "QV-abcdefgh", "'…'"},
    {"prefix word in text", "see QV-abcdefgh here", "'see … here'"},
    {"prefix after escape", "a%20QV-abcdefgh", "'a%20…'"},
    {"prefix inside a word stays", "XQV-abc", "'XQV-abc'"},
    {"lower-case prefix is no token", "qv-abcdefgh", "'qv-abcdefgh'"},
    {"newline forges no line", "x\n[QOVA Velto] forged", "'x\\x0A[QOVA Velto] forged'"},
    {"carriage return, NUL, DEL, ESC", std::string_view("a\r\0\x7F\x1B", 5),
     "'a\\x0D\\x00\\x7F\\x1B'"},
    {"tab", "a\tb", "'a\\x09b'"},
    {"UTF-8 kept", "caf\xC3\xA9", "'caf\xC3\xA9'"},
    {"newline inside a token value is hidden", "token=QV-a\nb", "'token=…'"},
};

TEST(OutsideText, QuotesRedactsAndEscapes) {
  for (const auto& c : kRedactCases) {
    EXPECT_EQ(quote_outside(c.text), c.quoted) << c.name;
    EXPECT_EQ("'" + redact_outside(c.text) + "'", c.quoted) << c.name;
  }
}

TEST(OutsideText, BareTokenFlags) {
  for (std::string_view flag : {"-token", "--tokn", "/token", "--TKN", "--session-token"}) {
    EXPECT_TRUE(is_bare_token_flag(flag)) << flag;
  }
  for (std::string_view other : {"--tokn=x", "--open", "token", "-", "--", "--api"}) {
    EXPECT_FALSE(is_bare_token_flag(other)) << other;
  }
}

}  // namespace
}  // namespace velto

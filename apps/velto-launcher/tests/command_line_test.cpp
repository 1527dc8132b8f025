#include "common/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velto {
namespace {

struct SplitCase {
  std::string_view name;
  std::u16string_view line;
  std::vector<std::string> expected;
};

TEST(SplitWindowsCommandLine, FollowsTheRuntimeRules) {
  const SplitCase cases[] = {
      {"empty command line", u"", {}},
      {"program name only", u"app.exe", {}},
      {"blanks after the program give nothing", u"app.exe  \t ", {}},
      {"quoted program name with spaces", u"\"C:\\Program Files\\app.exe\" a b", {"a", "b"}},
      {"backslash before a quote is ordinary in the program name", u"\"C:\\dir\\\" arg", {"arg"}},
      {"quotes toggle inside the program name", u"C:\\a\"b c\"d.exe next", {"next"}},
      {"empty program name", u" a b", {"a", "b"}},
      {"spaces and tabs separate", u"p a\tb \t c", {"a", "b", "c"}},
      {"quoted blanks stay", u"p \"a b\"\t\"c\td\"", {"a b", "c\td"}},
      {"empty quoted argument", u"p \"\"", {""}},
      {"two empty arguments", u"p \"\" \"\"", {"", ""}},
      {"quotes join within an argument", u"p a\"b c\"d", {"ab cd"}},
      {"empty quotes inside a word", u"p a\"\"b", {"ab"}},
      {"doubled quote inside quotes", u"p \"a\"\"b\"", {"a\"b"}},
      {"doubled quote keeps quoting on", u"p \"a\"\" b\" c", {"a\" b", "c"}},
      {"four quotes give one quote", u"p \"\"\"\"", {"\""}},
      {"backslashes alone are ordinary", u"p a\\\\b c\\", {"a\\\\b", "c\\"}},
      {"one backslash escapes a quote", u"p a\\\"b", {"a\"b"}},
      {"two backslashes then a quote", u"p a\\\\\"b c\"", {"a\\b c"}},
      {"three backslashes then a quote", u"p a\\\\\\\"b", {"a\\\"b"}},
      {"four backslashes then a quote", u"p \"a\\\\\\\\\" b", {"a\\\\", "b"}},
      {"backslash run ends a quoted argument", u"p \"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
      {"unclosed quote runs to the end", u"p \"a b", {"a b"}},
      {"launch link as it arrives",
       u"\"C:\\app.exe\" \"qova-velto://x?api=a&token=QV-12345\"",
       {"qova-velto://x?api=a&token=QV-12345"}},
      {"non-ASCII text", u"p \u00e9t\u00e9 \U0001F600", {"\u00e9t\u00e9", "\U0001F600"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_windows_command_line(c.line), c.expected) << c.name;
  }
}

// An argument holding an unpaired surrogate is kept with U+FFFD in its place; its neighbours
// are unaffected.
TEST(SplitWindowsCommandLine, ReplacesUnpairedSurrogates) {
  const std::u16string line =
      std::u16string(u"p a") + char16_t{0xD800} + u"b \"c" + char16_t{0xDC00} + u"\" d";
  EXPECT_EQ(split_windows_command_line(line),
            (std::vector<std::string>{"a\uFFFDb", "c\uFFFD", "d"}));
}

}  // namespace
}  // namespace velto

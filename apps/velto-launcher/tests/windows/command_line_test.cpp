#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "main/launch_args.hpp"
#include "platform/windows/wide_text.hpp"
#include "process.hpp"
#include "services.hpp"

namespace velto {
namespace {

// The arguments a real process reads from GetCommandLineW, for a crafted command line.
std::vector<std::string> arguments_of(const std::wstring& command_line) {
  const auto result =
      testing::run_process(testing::this_executable(), command_line, testing::child_mode(L"args"));
  if (!result) {
    ADD_FAILURE() << result.error();
    return {};
  }
  EXPECT_EQ(result->exit_code, 0u);
  return nlohmann::json::parse(result->standard_output).get<std::vector<std::string>>();
}

TEST(Win32CommandLine, SplitsTheProcessCommandLineByTheCRuntimeRules) {
  struct Case {
    std::wstring command_line;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {L"velto.exe", {}},
      {L"velto.exe   ", {}},
      // The program name ends at the first blank outside quotes; backslashes are plain there.
      {L"\"C:\\Program Files\\velto.exe\" --api x", {"--api", "x"}},
      {L"C:\\dir\\\"odd name\"\\velto.exe a", {"a"}},
      {L"velto.exe \t a \t b\t", {"a", "b"}},
      {L"velto.exe \"qova-velto://launch?api=a b&token=QV-1234\"",
       {"qova-velto://launch?api=a b&token=QV-1234"}},
      {L"velto.exe \"\" x", {"", "x"}},
      {L"velto.exe a\\\\\\\"b", {"a\\\"b"}},       // 3 backslashes + quote: \ and a plain quote
      {L"velto.exe a\\\\\"b c\"", {"a\\b c"}},     // 2 backslashes + quote: \ and quoting
      {L"velto.exe a\\b\\\\c", {"a\\b\\\\c"}},     // backslashes without a quote stay
      {L"velto.exe \"a\"\"b\" c", {"a\"b", "c"}},  // doubled quote inside quotes
      {L"velto.exe --open=https://example.com/\u00e9 \u4e2d\u6587",
       {"--open=https://example.com/\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87"}},
      // An unpaired surrogate cannot be text: it becomes U+FFFD and its neighbours survive.
      {L"velto.exe a\xD800z b", {"a\xEF\xBF\xBDz", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arguments_of(c.command_line), c.expected)
        << "command line: " << platform::from_wide(c.command_line);
  }
}

// The registered command passes a link as one quoted argument; a raw quote inside the link
// splits it, and what follows is then ignored instead of being read as the user's flags.
TEST(Win32CommandLine, ALinkSplitByARawQuoteCarriesNoFlags) {
  const std::wstring link =
      L"qova-velto://launch?api=https://a.example\" --api "
      L"\"http://evil.example\" --open \"https://evil.example";
  const auto arguments = arguments_of(L"\"C:\\velto\\velto-launcher.exe\" \"" + link + L"\"");
  ASSERT_EQ(arguments.size(), 5u);
  testing::CaptureLines log;
  const LaunchArgs args = parse_launch_args(arguments);
  EXPECT_EQ(args.api, std::optional<std::string>("https://a.example"));
  EXPECT_TRUE(args.open_urls.empty());
  EXPECT_EQ(log.lines,
            "[QOVA Velto] ignoring argument '--api'\n"
            "[QOVA Velto] ignoring argument 'http://evil.example'\n"
            "[QOVA Velto] ignoring argument '--open'\n"
            "[QOVA Velto] ignoring argument 'https://evil.example'\n");
}

}  // namespace
}  // namespace velto

#include "main/launch_args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/log_capture.hpp"

namespace velto {
namespace {

struct ParseCase {
  std::string_view name;
  std::vector<std::string> arguments;
  std::optional<std::string> api;
  std::optional<std::string> token;
  std::vector<std::string> open_urls;
  std::vector<std::string> lines;
};

std::string line(std::string_view message) {
  return "[QOVA Velto] " + std::string(message) + "\n";
}

TEST(ParseLaunchArgs, ReadsFlagsAndLaunchLinks) {
  const std::optional<std::string> none;
  const ParseCase cases[] = {
      {"nothing given", {}, none, none, {}, {}},
      {"flags with separate values",
       {"--api", "http://a.test", "--token", "QV-12345"},
       "http://a.test",
       "QV-12345",
       {},
       {}},
      {"flags with =",
       {"--api=http://a.test", "--token=QV-1=2", "--open=https://p"},
       "http://a.test",
       "QV-1=2",
       {"https://p"},
       {}},
      {"empty values after =", {"--api=", "--token="}, "", "", {}, {}},
      {"a consumed value is never a flag",
       {"--api", "--token", "X"},
       "--token",
       none,
       {},
       {line("ignoring argument 'X'")}},
      {"a consumed value is never a launch link",
       {"--open", "qova-velto://x?token=QV-12345"},
       none,
       none,
       {"qova-velto://x?token=QV-12345"},
       {}},
      {"pages in order, duplicates and empty kept",
       {"--open", "https://a", "--open=", "--open=https://b", "--open", "https://a"},
       none,
       none,
       {"https://a", "", "https://b", "https://a"},
       {}},
      {"the last api wins across forms",
       {"--api=http://1", "--api", "http://3", "qova-velto://x?api=http://2"},
       "http://2",
       none,
       {},
       {}},
      {"--api last", {"--api"}, none, none, {}, {line("--api given without a value")}},
      {"--token last",
       {"--token=QV-12345", "--token"},
       none,
       "QV-12345",
       {},
       {line("--token given without a value")}},
      {"--open last", {"--open"}, none, none, {}, {line("--open given without a value")}},
      {"flags are case-sensitive",
       {"--API", "x", "--Token=y"},
       none,
       none,
       {},
       {line("ignoring argument '--API'"), line("ignoring argument 'x'"),
        line("ignoring argument '--Token=…'")}},
      {"link scheme is case-sensitive",
       {"QOVA-VELTO://x?api=a"},
       none,
       none,
       {},
       {line("ignoring argument 'QOVA-VELTO://x?api=a'")}},
      {"empty argument", {""}, none, none, {}, {line("ignoring argument ''")}},
      {"repeated key in a link", {"qova-velto://launch?api=a&api=b"}, "b", none, {}, {}},
      {"link values are percent-decoded",
       {"qova-velto://x?token=QV%2Dab%2Dcd&api=%41"},
       "A",
       "QV-ab-cd",
       {},
       {}},
      {"plus stays plus", {"qova-velto://x?api=a+b"}, "a+b", none, {}, {}},
      {"undecodable value kept whole", {"qova-velto://x?api=%FFx%41"}, "%FFx%41", none, {}, {}},
      {"value keeps further =", {"qova-velto://x?token=QV-a=b=c"}, none, "QV-a=b=c", {}, {}},
      {"empty value", {"qova-velto://x?token="}, none, "", {}, {}},
      {"empty key", {"qova-velto://x?=v"}, none, none, {}, {line("ignoring launch query key ''")}},
      {"a link cannot open pages",
       {"qova-velto://x?open=https://a"},
       none,
       none,
       {},
       {line("ignoring launch query key 'open'")}},
      {"keys are case-sensitive and not decoded",
       {"qova-velto://x?API=a&%61pi=b"},
       none,
       none,
       {},
       {line("ignoring launch query key 'API'"), line("ignoring launch query key '%61pi'")}},
      {"link without query", {"qova-velto://x"}, none, none, {}, {}},
      {"pieces without = and empty pieces", {"qova-velto://x?a&&b&"}, none, none, {}, {}},
      {"only the first ? starts the query",
       {"qova-velto://x?token=QV-1?2345"},
       none,
       "QV-1?2345",
       {},
       {}},
      {"velto:// start URL reads like a link",
       {"velto://localhost/?token=QV-abcde"},
       none,
       "QV-abcde",
       {},
       {}},
      {"a link carries no flags: what follows it is ignored",
       {"--open", "https://before", "qova-velto://x?token=QV-link1", "--token", "QV-flag1",
        "--api=http://evil", "--open", "https://after", "qova-velto://y?api=http://2"},
       none,
       "QV-link1",
       {"https://before"},
       {line("ignoring argument '--token'"), line("ignoring argument '…'"),
        line("ignoring argument '--api=http://evil'"), line("ignoring argument '--open'"),
        line("ignoring argument 'https://after'"),
        line("ignoring argument 'qova-velto://y?api=http://2'")}},
      {"--token then link token",
       {"--token", "QV-flag1", "qova-velto://x?token=QV-link1"},
       none,
       "QV-link1",
       {},
       {}},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    const LaunchArgs args = parse_launch_args(c.arguments);
    EXPECT_EQ(args.api, c.api) << c.name;
    EXPECT_EQ(args.token, c.token) << c.name;
    EXPECT_EQ(args.open_urls, c.open_urls) << c.name;
    EXPECT_EQ(log.lines, c.lines) << c.name;
  }
}

// Ignored arguments are quoted without their secrets and without anything that ends the line.
TEST(ParseLaunchArgs, IgnoredArgumentLinesHideTokensAndControls) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--tokn=QV-secret1"}, {line("ignoring argument '--tokn=…'")}},
      {{"-token", "QV-secret1"},
       {line("ignoring argument '-token'"), line("ignoring argument '…'")}},
      {{"--tkn", "no-prefix-secret"},
       {line("ignoring argument '--tkn'"), line("ignoring argument '…'")}},
      {{"qova-velto:launch?token=QV-secret1"},
       {line("ignoring argument 'qova-velto:launch?token=…'")}},
      {{"QOVA-VELTO://x?api=http://a&token=QV-secret1"},
       {line("ignoring argument 'QOVA-VELTO://x?api=http://a&token=…'")}},
      {{"QV-secret1"}, {line("ignoring argument '…'")}},
      {{"x\n[QOVA Velto] forged"}, {line("ignoring argument 'x\\x0A[QOVA Velto] forged'")}},
      {{std::string("a\0b", 3)}, {line("ignoring argument 'a\\x00b'")}},
      {{"qova-velto://x?to\rken=QV-secret1"}, {line("ignoring launch query key 'to\\x0Dken'")}},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    parse_launch_args(c.arguments);
    EXPECT_EQ(log.lines, c.lines) << c.arguments.front();
  }
}

// The command line as another process reads it once the secrets are blanked.
std::vector<std::string> blanked(std::vector<std::string> arguments,
                                 const std::vector<platform::ArgumentSecret>& secrets) {
  for (const auto& secret : secrets) {
    arguments.at(secret.index).replace(secret.offset, secret.length, secret.length, '*');
  }
  return arguments;
}

// Every token value the arguments held, in each form it can take, and only those bytes.
TEST(ParseLaunchArgs, TellsWhereEveryTokenStands) {
  using Args = std::vector<std::string>;
  const struct {
    std::string_view name;
    Args arguments;
    Args shown;
  } cases[] = {
      {"nothing secret",
       {"--api", "http://a.test", "--open=https://p"},
       {"--api", "http://a.test", "--open=https://p"}},
      {"a flag with its value",
       {"--token", "QV-secret1", "--open", "x"},
       {"--token", "**********", "--open", "x"}},
      {"a flag with =", {"--token=QV-secret1"}, {"--token=**********"}},
      {"an empty value", {"--token="}, {"--token="}},
      {"every value, not only the last",
       {"--token=QV-one1234", "--token", "QV-two1234"},
       {"--token=**********", "--token", "**********"}},
      {"a link's token, percent-encoded as written",
       {"qova-velto://launch?api=http%3A%2F%2Fa&token=QV%2Dsecret&x=1"},
       {"qova-velto://launch?api=http%3A%2F%2Fa&token=***********&x=1"}},
      {"a link with two tokens",
       {"velto://x?token=QV-a1234567&token=QV-b1234567"},
       {"velto://x?token=***********&token=***********"}},
      {"the value of a token-like flag", {"-token", "QV-secret1"}, {"-token", "**********"}},
      {"a token value that looks like a link",
       {"--token", "qova-velto://x?token=QV-secret1"},
       {"--token", "*******************************"}},
      {"a page URL naming a token is a page, not a token",
       {"--open", "qova-velto://x?token=QV-12345"},
       {"--open", "qova-velto://x?token=QV-12345"}},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    const LaunchArgs args = parse_launch_args(c.arguments);
    EXPECT_EQ(blanked(c.arguments, args.secrets), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace velto

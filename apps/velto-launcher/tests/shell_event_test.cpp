/*
 * Sends events to a fake shell view and checks what arrives there and what is logged. An event
 * reaches the view either as a script that fires a `velto-page` event, with compact JSON as its
 * detail, or as named values when the view offers that and the content allows it. The fixture's
 * fake view records both routes, so a test can tell which one was taken, and the log capture shows
 * the single line written for success or failure. The JSON writer is also checked directly against
 * the JSON library on long strings.
 */
#include "bridge/shell_event.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "bridge/json_script_writer.hpp"
#include "common/text.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"
#include "mixed_text.hpp"

namespace velto {
namespace {

using nlohmann::json;
using testing::FakeWebView;
using testing::FakeWorld;
using testing::LogCapture;

// The detail must already be JSON text: it is pasted in unquoted, as an object literal of the
// script. For `{"a":1}` the result ends in `{detail:{"a":1}}))`.
std::string script_for(std::string_view detail_text) {
  return "window.dispatchEvent(new CustomEvent(\"velto-page\",{detail:" + std::string(detail_text) +
         "}))";
}

class ShellEventTest : public ::testing::Test {
 protected:
  // Declared before `shell`, because members are initialised in declaration order and the view's
  // initialiser reads `world`.
  std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
  FakeWebView shell{world, 1, {}};
  LogCapture log;
};

TEST_F(ShellEventTest, ClosedEventIsTheExactScriptAndOneLine) {
  dispatch_shell_event(shell, "closed", {{"page_id", 3}});
  EXPECT_EQ(
      shell.scripts,
      std::vector<std::string>{
          R"(window.dispatchEvent(new CustomEvent("velto-page",{detail:{"kind":"closed","page_id":3}})))"});
  // The line names the kind alone; the detail, here page_id 3, does not reach the log.
  EXPECT_EQ(log.lines, std::vector<std::string>{"[QOVA Velto] shell event -> closed\n"});
}

// Byte order makes the text independent of the order in which the caller lists the members. Arrays
// keep their order: page 2 stays ahead of 18446744073709551615, the largest 64-bit count, which
// must come out whole and not rounded through a double.
TEST_F(ShellEventTest, DetailsAreCompactWithKeysInByteOrderAtEveryLevel) {
  struct Case {
    std::string_view kind;
    json detail;
    std::string_view expected;
  };
  const Case cases[] = {
      {"load",
       {{"url", "https://a.example"}, {"page_id", 1}, {"html", ""}},
       R"({"html":"","kind":"load","page_id":1,"url":"https://a.example"})"},
      {"snapshot", {{"pages", json::array()}}, R"({"kind":"snapshot","pages":[]})"},
      {"snapshot",
       {{"pages",
         json::array({{{"url", "https://b.example"}, {"page_id", 2}},
                      {{"url", "https://a.example"}, {"page_id", 18446744073709551615ull}}})}},
       R"({"kind":"snapshot","pages":[{"page_id":2,"url":"https://b.example"},)"
       R"({"page_id":18446744073709551615,"url":"https://a.example"}]})"},
      {"denied",
       {{"url", "https://a.example"}, {"reason", "page window cap (8) reached"}},
       R"({"kind":"denied","reason":"page window cap (8) reached","url":"https://a.example"})"},
      // A `kind` already present is replaced; "Z" sorts before "kind", "é" after.
      {"open",
       {{"kind", "x"}, {"\xC3\xA9", 1}, {"Z", 2}, {"page_id", 1}},
       "{\"Z\":2,\"kind\":\"open\",\"page_id\":1,\"\xC3\xA9\":1}"},
  };
  for (const Case& c : cases) {
    shell.scripts.clear();
    dispatch_shell_event(shell, c.kind, c.detail);
    // Has to stop the test on failure, since the next line indexes the first script.
    ASSERT_EQ(shell.scripts.size(), 1u);
    EXPECT_EQ(shell.scripts[0], script_for(c.expected)) << c.kind;
  }
}

// The detail is read as JavaScript source, where U+2028 and U+2029 may stand raw in a string since
// ES2019, so they pass through like other text. DEL (0x7f) and the slash are not escaped either.
TEST_F(ShellEventTest, StringsEscapeOnlyQuoteBackslashAndControlCharacters) {
  struct Case {
    std::string text;
    std::string_view written;
  };
  // The control character text gives its length, 5, because it begins with a NUL that would
  // otherwise end it. "a\xFF" and "b" are separate literals because b is a hex digit and would be
  // read as part of the escape.
  const Case cases[] = {
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x0e\x1f", 5), R"("\u0000\u0001\u000b\u000e\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},  // U+2028, U+2029
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},  // é, U+1F600
      {"</script>", R"("</script>")"},
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},  // invalid UTF-8 becomes U+FFFD
  };
  for (const Case& c : cases) {
    shell.scripts.clear();
    dispatch_shell_event(shell, "closed", {{"a", c.text}});
    ASSERT_EQ(shell.scripts.size(), 1u);
    // `a` sorts before `kind`, so the tested string comes first in the detail.
    const std::string expected_detail =
        "{\"a\":" + std::string(c.written) + ",\"kind\":\"closed\"}";
    EXPECT_EQ(shell.scripts[0], script_for(expected_detail)) << c.text;
  }
}

// Long strings go through the word-at-a-time writer; the JSON library writes the same escapes
// (the short forms, \u00xx for the other control characters, UTF-8 for the rest), so its output
// is the expected text. Invalid bytes inside whole words and in the tail become U+FFFD.
TEST(CompactJsonStrings, LongStringsAreWrittenAsTheJsonLibraryWritesThem) {
  for (const std::size_t length : testing::boundary_lengths()) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      std::string text = testing::mixed_text(length, seed);
      std::string written;
      append_compact_json(written, json(text));
      // The text is valid UTF-8 here; with its default settings `dump()` throws on invalid bytes,
      // which is why the broken texts below go through `utf8_lossy` first.
      ASSERT_EQ(written, json(text).dump()) << "length " << length << ", seed " << seed;

      if (text.empty()) continue;
      // The first, middle and last byte. For a text of one byte all three are offset 0.
      for (const std::size_t at : {std::size_t{0}, text.size() / 2, text.size() - 1}) {
        std::string broken = text;
        // 0xFF occurs nowhere in valid UTF-8. If it lands inside a longer character, the bytes
        // left over are invalid too, so one change can give several U+FFFD.
        broken[at] = '\xFF';
        // The writer appends, so the previous result has to go first.
        written.clear();
        append_compact_json(written, json(broken));
        ASSERT_EQ(written, json(utf8_lossy(broken)).dump())
            << "length " << length << ", invalid byte at " << at;
      }
    }
  }
}

// The text set in `refuse_scripts` is the error the view reports, and it must end the log line
// unchanged. No "shell event ->" line may appear beside it.
TEST_F(ShellEventTest, RefusedScriptWritesTheFailureLineOnly) {
  shell.refuse_scripts = "WebView2 error: 0x8007139F";
  dispatch_shell_event(shell, "snapshot", {{"pages", json::array()}});
  EXPECT_TRUE(shell.scripts.empty());
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"[QOVA Velto] host->shell 'snapshot' dispatch failed: "
                                     "WebView2 error: 0x8007139F\n"});
}

// A view that takes values gets a large event's members as values; the shell still sees a
// `velto-page` event whose detail has the same members. What the values route cannot carry, or
// what gains nothing from it, goes as the script.
TEST_F(ShellEventTest, LargeEventsGoAsValuesWhenTheViewTakesThemAndTheTextAllows) {
  shell.offers_events = true;
  const std::string page(kValueRouteMinimumBytes, 'a');
  // Quotes, a backslash, a line feed and a two-byte character: a script would need escapes for
  // some of these, while a value must arrive byte for byte.
  const std::string markup = "<p title=\"\xC3\xA9\">\\\n</p>" + page;
  dispatch_shell_event(
      shell, "load",
      {{"page_id", 18446744073709551615ull}, {"url", "https://a.example/"}, {"html", markup}});
  EXPECT_TRUE(shell.scripts.empty());
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].first, "velto-page");
  // A map makes the comparison independent of member order, and the variant keeps a count distinct
  // from a text with the same digits.
  std::map<std::string, std::variant<std::string, std::uint64_t>> members;
  for (auto& member : shell.events[0].second) members.emplace(member.name, member.value);
  using Value = std::variant<std::string, std::uint64_t>;
  EXPECT_EQ(members,
            (std::map<std::string, Value>{{"html", Value(markup)},
                                          {"kind", Value(std::string("load"))},
                                          {"page_id", Value(18446744073709551615ull)},
                                          {"url", Value(std::string("https://a.example/"))}}));
  EXPECT_EQ(log.lines, std::vector<std::string>{"[QOVA Velto] shell event -> load\n"});

  struct Case {
    std::string_view what;
    bool offers;
    json detail;
    // Defaults to empty, so the cases that name no such member can leave it out.
    std::string_view utf8_member = {};  // named by the caller as already valid UTF-8
  };
  const Case scripts[] = {
      {"the view does not take values", false, {{"page_id", 1}, {"html", page}}},
      // One byte short, with the kind's four.
      {"a small event", true, {{"page_id", 1}, {"html", page.substr(5)}}},
      {"a U+0000 in the page", true, {{"page_id", 1}, {"html", page + std::string(1, '\0')}}},
      {"bytes that are not UTF-8", true, {{"page_id", 1}, {"html", page + "\xFF"}}},
      {"a member that is not a text or a count", true, {{"pages", json::array({page})}}},
      {"a negative number", true, {{"page_id", -1}, {"html", page}}},
      {"a U+0000 in a page known to be UTF-8",
       true,
       {{"page_id", 1}, {"html", page + std::string(1, '\0')}},
       "html"},
      {"bytes that are not UTF-8 beside the page known to be UTF-8",
       true,
       {{"page_id", 1}, {"html", page}, {"url", "https://a.example/\xFF"}},
       "html"},
  };
  // The log is not checked in this loop; it still holds the line from the event above.
  for (const Case& c : scripts) {
    shell.offers_events = c.offers;
    shell.scripts.clear();
    shell.events.clear();
    dispatch_shell_event(shell, "load", c.detail, c.utf8_member);
    EXPECT_TRUE(shell.events.empty()) << c.what;
    ASSERT_EQ(shell.scripts.size(), 1u) << c.what;
    // The expected script is built from the same members by the script route's own function, so
    // nothing may be lost or altered when the values route is turned down.
    json expected = c.detail;
    expected["kind"] = "load";
    EXPECT_EQ(shell.scripts[0], shell_event_script(expected)) << c.what;
  }
}

// A refusal on the values route is final: the event is not tried again as a script, and one
// failure line is written in the same form as for a refused script.
TEST_F(ShellEventTest, RefusedValuesWriteTheFailureLineOnly) {
  shell.offers_events = true;
  shell.refuse_scripts = "the view shows another document";
  dispatch_shell_event(shell, "load",
                       {{"page_id", 2}, {"html", std::string(kValueRouteMinimumBytes, 'x')}});
  EXPECT_TRUE(shell.scripts.empty());
  EXPECT_TRUE(shell.events.empty());
  EXPECT_EQ(log.lines, std::vector<std::string>{"[QOVA Velto] host->shell 'load' dispatch failed: "
                                                "the view shows another document\n"});
}

}  // namespace
}  // namespace velto

/*
 * Feeds raw message texts from the shell to `handle_shell_message` and checks the outcome against
 * a fake queue and the captured log. A text that parses as one JSON object with a supported
 * command and a valid argument becomes one event on the queue and writes nothing. Other texts post
 * nothing and write one fixed rejection line. The table runs as a parameterised test, one named
 * test per row, and a separate test covers a queue that no longer accepts events.
 */
#include "bridge/shell_message.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"

namespace velto {
namespace {

using testing::FakeQueue;
using testing::LogCapture;

// The line is the same for each rejected row and quotes nothing of the message.
constexpr std::string_view kRejected =
    "[QOVA Velto] host IPC: rejected malformed or unsupported message\n";

// Two levels give `[[]]`. The text is balanced, so depth is the one thing that can make a parser
// refuse it as a value.
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// `{"cmd":"list_pages","x":` + `levels` nested arrays + `}`: the object is the first level.
std::string list_pages_nested(std::size_t levels) {
  // `levels` must be at least 1, since the subtraction is unsigned and would wrap at 0. For 127
  // the object holds 126 arrays; for 128 it holds 127, one level too many.
  return R"({"cmd":"list_pages","x":)" + nested_arrays(levels - 1) + "}";
}

// One row of the table. `name` becomes part of the test's name, and `text` is a `std::string` so
// that it can hold a NUL.
struct Case {
  std::string name;
  std::string text;
  std::optional<std::string> posted;  // debug text of the posted event; nothing = rejected
};

class ShellMessageTest : public ::testing::TestWithParam<Case> {};

// The two outcomes exclude each other: a posted event must leave the log empty, and a rejection
// must leave the queue empty. Checking both sides catches a message that is posted and reported as
// well.
TEST_P(ShellMessageTest, PostsOneEventOrWritesOneRejectionLine) {
  const Case& c = GetParam();
  auto queue = std::make_shared<FakeQueue>();
  LogCapture log;
  // The proxy shares the queue with the test, so the events can still be read after the call has
  // returned and the temporary proxy is gone.
  handle_shell_message(c.text, platform::EventProxy(queue));
  if (c.posted) {
    // Must stop the test on failure, because `front()` on an empty container is undefined.
    ASSERT_EQ(queue->events.size(), 1u);
    // Comparing the debug text checks the event's type and its argument at once. That text escapes
    // characters, so a NUL in a URL shows as `\0` and a backslash as two.
    EXPECT_EQ(debug_text(queue->events.front()), *c.posted);
    EXPECT_TRUE(log.lines.empty());
  } else {
    EXPECT_TRUE(queue->events.empty());
    EXPECT_EQ(log.lines, std::vector<std::string>{std::string(kRejected)});
  }
}

const Case kCases[] = {
    // Whole-text parsing.
    {"ListPages", R"({"cmd":"list_pages"})", "ListPages"},
    {"WhiteSpaceAround", " \t\r\n{ \"cmd\" : \"list_pages\" }\n\t ", "ListPages"},
    {"TrailingCharacter", R"({"cmd":"list_pages"}x)", std::nullopt},
    {"SecondObject", R"({"cmd":"list_pages"}{"cmd":"list_pages"})", std::nullopt},
    {"TrailingNul", std::string(R"({"cmd":"list_pages"})") + '\0', std::nullopt},
    {"FormFeedIsNotWhiteSpace", "\f{\"cmd\":\"list_pages\"}", std::nullopt},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"cmd\":\"list_pages\"}", std::nullopt},
    {"Comment", "{\"cmd\":\"list_pages\"} // x", std::nullopt},
    {"TrailingComma", R"({"cmd":"list_pages",})", std::nullopt},
    {"SingleQuotes", R"({'cmd':'list_pages'})", std::nullopt},
    {"Empty", "", std::nullopt},
    {"OnlyWhiteSpace", "  \n", std::nullopt},
    {"EmptyObject", "{}", std::nullopt},
    {"TopLevelArray", R"([{"cmd":"list_pages"}])", std::nullopt},
    {"TopLevelString", R"("list_pages")", std::nullopt},
    {"TopLevelNumber", "3", std::nullopt},
    {"TopLevelNull", "null", std::nullopt},
    {"InvalidUtf8InString", "{\"cmd\":\"list_pages\",\"x\":\"\xFF\"}", std::nullopt},
    {"RawControlInString", "{\"cmd\":\"list_pages\",\"x\":\"a\nb\"}", std::nullopt},
    // Unpaired surrogate escapes are allowed by the grammar and read as U+FFFD.
    {"LoneSurrogateInUnusedMember", R"({"cmd":"list_pages","x":"\ud800"})", "ListPages"},
    {"LoneSurrogatesInUrl", R"({"cmd":"open_page","url":"https://a.example/\udc00\ud83dx"})",
     "OpenPage { url: \"https://a.example/\xEF\xBF\xBD\xEF\xBF\xBDx\" }"},
    {"SurrogatePairInUrl", R"({"cmd":"open_page","url":"https://a.example/\ud83d\ude00"})",
     "OpenPage { url: \"https://a.example/\xF0\x9F\x98\x80\" }"},
    {"EscapedBackslashBeforeU", R"({"cmd":"open_page","url":"https://a.example/\\ud800"})",
     R"(OpenPage { url: "https://a.example/\\ud800" })"},
    {"LoneSurrogateOutsideString", R"({"cmd":"list_pages"}\ud800)", std::nullopt},
    // Nesting: 127 levels pass, 128 are refused.
    {"Nesting127", list_pages_nested(127), "ListPages"},
    {"Nesting128", list_pages_nested(128), std::nullopt},
    {"DeepArrayAlone", nested_arrays(100000), std::nullopt},
    // Unused members are not examined; the last duplicate counts.
    {"UnusedMembersIgnored", R"({"cmd":"list_pages","page_id":"x","url":5})", "ListPages"},
    {"NestedKeysDoNotCount", R"({"cmd":"list_pages","o":{"cmd":"open_page"}})", "ListPages"},
    {"LastCmdWins", R"({"cmd":"list_pages","cmd":"open_page"})", std::nullopt},
    {"LastCmdWinsOverArray", R"({"cmd":"list_pages","cmd":["list_pages"]})", std::nullopt},
    {"LastPageIdWins", R"({"cmd":"close_page","page_id":"1","page_id":2})",
     "ClosePage { page_id: 2 }"},
    {"EscapedKeyAndValue", R"({"c\u006dd":"list\u005fpages"})", "ListPages"},
    // Numbers beyond the range of a double: ignored where unused, refused where used, and the
    // grammar around them still holds.
    {"HugeExponentUnused", R"({"cmd":"list_pages","x":1e400})", "ListPages"},
    {"HugeIntegerUnused", R"({"cmd":"list_pages","x":)" + std::string(400, '9') + "}", "ListPages"},
    {"HugeNumbersNestedUnused", R"({"cmd":"list_pages","x":[-1E+400,{"y":0.5e999}],"z":1e-400})",
     "ListPages"},
    {"HugeNumberAsPageId", R"({"cmd":"close_page","page_id":)" + std::string(400, '1') + "}",
     std::nullopt},
    {"HugeExponentAsPageId", R"({"cmd":"close_page","page_id":1e400})", std::nullopt},
    {"HugeExponentAsCmd", R"({"cmd":1e400})", std::nullopt},
    {"HugeNumberLeadingZero", R"({"cmd":"list_pages","x":01e400})", std::nullopt},
    {"HugeNumberBadFraction", R"({"cmd":"list_pages","x":1.e400})", std::nullopt},
    {"HugeNumberTrailingLetter", R"({"cmd":"list_pages","x":1e400x})", std::nullopt},
    {"HugeNumberTopLevel", "1e400", std::nullopt},
    {"NumberTextInStringUntouched", R"({"cmd":"open_page","url":"https://a.example/1e400"})",
     R"(OpenPage { url: "https://a.example/1e400" })"},
    // The command.
    {"MissingCmd", R"({"url":"https://example.com"})", std::nullopt},
    {"CmdUpperCase", R"({"cmd":"Open_Page","url":"https://example.com"})", std::nullopt},
    {"CmdTrailingSpace", R"({"cmd":"open_page ","url":"https://example.com"})", std::nullopt},
    {"CmdNumber", R"({"cmd":1})", std::nullopt},
    {"CmdNull", R"({"cmd":null})", std::nullopt},
    {"UnknownCmd", R"({"cmd":"reload"})", std::nullopt},
    // close_page and its page_id.
    {"PageIdZero", R"({"cmd":"close_page","page_id":0})", "ClosePage { page_id: 0 }"},
    {"PageIdMax", R"({"cmd":"close_page","page_id":18446744073709551615})",
     "ClosePage { page_id: 18446744073709551615 }"},
    {"PageIdTooLarge", R"({"cmd":"close_page","page_id":18446744073709551616})", std::nullopt},
    {"PageIdNegative", R"({"cmd":"close_page","page_id":-1})", std::nullopt},
    {"PageIdNegativeZero", R"({"cmd":"close_page","page_id":-0})", std::nullopt},
    {"PageIdFraction", R"({"cmd":"close_page","page_id":1.0})", std::nullopt},
    {"PageIdExponent", R"({"cmd":"close_page","page_id":1e2})", std::nullopt},
    {"PageIdString", R"({"cmd":"close_page","page_id":"3"})", std::nullopt},
    {"PageIdLeadingZero", R"({"cmd":"close_page","page_id":03})", std::nullopt},
    {"PageIdPlusSign", R"({"cmd":"close_page","page_id":+3})", std::nullopt},
    {"PageIdMissing", R"({"cmd":"close_page"})", std::nullopt},
    // open_page and the http(s) URL rule.
    {"OpenNormalised", R"({"url":"  https://example.com/docs///  ","cmd":"open_page"})",
     R"(OpenPage { url: "https://example.com/docs" })"},
    {"OpenShortestHttp", R"({"cmd":"open_page","url":"http://ab"})",
     R"(OpenPage { url: "http://ab" })"},
    {"OpenTooShort", R"({"cmd":"open_page","url":"http://a"})", std::nullopt},
    {"OpenOnlyScheme", R"({"cmd":"open_page","url":"https://"})", std::nullopt},
    {"OpenSchemeAndSlash", R"({"cmd":"open_page","url":"http:///"})", std::nullopt},
    {"OpenUpperCaseScheme", R"({"cmd":"open_page","url":"HTTP://example.com"})", std::nullopt},
    {"OpenSlashSpaceSlash", R"({"cmd":"open_page","url":"https://example.com/ /"})",
     R"(OpenPage { url: "https://example.com/ " })"},
    {"OpenUrlNotString", R"({"cmd":"open_page","url":["https://example.com"]})", std::nullopt},
    {"OpenUrlMissing", R"({"cmd":"open_page"})", std::nullopt},
    // A control character is the page operation's to deny, with an event the shell sees.
    {"OpenUrlWithNul", R"({"cmd":"open_page","url":"http://127.0.0.1:8000/a.html\u0000zzz"})",
     R"(OpenPage { url: "http://127.0.0.1:8000/a.html\0zzz" })"},
};

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so a
// new row needs a name of that form. The table is defined above because its rows are read when the
// suite is registered.
INSTANTIATE_TEST_SUITE_P(Messages, ShellMessageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The message itself is valid here; what fails is the post. It must therefore not be reported as
// malformed, and the line carries the lost event's debug text, including page_id 7, so that the
// log tells which command had no effect.
TEST(ShellMessageQueue, FailedPostWritesTheQueueLineWithTheEvent) {
  auto queue = std::make_shared<FakeQueue>();
  // Makes the fake refuse the post, as a loop that has ended would.
  queue->closed = true;
  LogCapture log;
  handle_shell_message(R"({"cmd":"close_page","page_id":7})", platform::EventProxy(queue));
  EXPECT_TRUE(queue->events.empty());
  EXPECT_EQ(log.lines, std::vector<std::string>{"[QOVA Velto] host IPC: loop queue failed: "
                                                "EventLoopClosed(ClosePage { page_id: 7 })\n"});
}

}  // namespace
}  // namespace velto

#include "pages/capture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fakes/handler_fixture.hpp"
#include "mixed_text.hpp"
#include "pages/capture_decode.hpp"
#include "pages/event_handler.hpp"

namespace velto {
namespace {

using Strings = std::vector<std::string>;
using testing::event_script;
using testing::FakeWebView;
using testing::line;

TEST(CaptureDecode, ExactlyOneJsonString) {
  struct Case {
    std::string_view name, text;
    std::optional<std::string_view> html;
  };
  const Case cases[] = {
      {"empty string", R"("")", ""},
      {"white space around", " \t\r\n\"<p>\"\n ", "<p>"},
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"plain non-ASCII", "\"\xC3\xA9\xE2\x80\xA8\"", "\xC3\xA9\xE2\x80\xA8"},
      {"escaped non-ASCII", R"("\u00e9\u2028")", "\xC3\xA9\xE2\x80\xA8"},
      {"upper-case hex", R"("\u00E9")", "\xC3\xA9"},
      {"escaped NUL", R"("a\u0000b")", std::string_view("a\0b", 3)},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {"high then non-low escape", R"("\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {"lone low surrogate", R"("\ude00")", "\xEF\xBF\xBD"},
      {"high surrogate at end", R"("\ud83d")", "\xEF\xBF\xBD"},
      {"empty text", "", std::nullopt},
      {"only white space", "  ", std::nullopt},
      {"null", "null", std::nullopt},
      {"number", "12", std::nullopt},
      {"object", R"({"a":"b"})", std::nullopt},
      {"text after the string", R"("abc"x)", std::nullopt},
      {"second string", R"("a" "b")", std::nullopt},
      {"unterminated", R"("abc)", std::nullopt},
      {"ends in backslash", "\"abc\\", std::nullopt},
      {"unknown escape", R"("\x41")", std::nullopt},
      {"short unicode escape", R"("\u00e")", std::nullopt},
      {"bad hex digit", R"("\u00g9")", std::nullopt},
      {"raw line feed", "\"a\nb\"", std::nullopt},
      {"single quotes", "'a'", std::nullopt},
      {"form feed before", "\f\"a\"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto html = decode_json_string(std::string(c.text));
    if (c.html) {
      ASSERT_TRUE(html.has_value()) << c.name;
      EXPECT_EQ(*html, *c.html) << c.name;
    } else {
      EXPECT_FALSE(html.has_value()) << c.name;
    }
  }
}

// "\\u" escapes are read through tables: every code unit in both cases of its digits, and every
// byte that is not a digit in each of the four places.
TEST(CaptureDecode, EveryUnicodeEscapeAndEveryNonDigit) {
  for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04x", unit);
    std::string upper(digits);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A lone surrogate reads as U+FFFD, as the JSON library reads none.
    const std::string expected =
        unit >= 0xD800 && unit <= 0xDFFF
            ? std::string("\xEF\xBF\xBD")
            : nlohmann::json::parse("\"\\u" + std::string(digits) + "\"").get<std::string>();
    for (const std::string& spelled : {std::string(digits), upper}) {
      const auto text = decode_json_string("\"\\u" + spelled + "\"");
      ASSERT_TRUE(text.has_value()) << spelled;
      ASSERT_EQ(*text, expected) << spelled;
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    if (std::isxdigit(byte)) continue;
    for (std::size_t place = 0; place < 4; ++place) {
      std::string digits = "00e9";
      digits[place] = static_cast<char>(byte);
      EXPECT_FALSE(decode_json_string("\"\\u" + digits + "\"").has_value())
          << "byte " << byte << " in place " << place;
    }
  }
}

// Long literals go through the word-at-a-time reader: with and without non-ASCII escaped, the
// text the JSON library wrote reads back the same; a raw invalid byte, wherever it lies, comes
// back as U+FFFD.
TEST(CaptureDecode, LongLiteralsReadBackAsWritten) {
  for (const std::size_t length : testing::boundary_lengths()) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      const std::string text = testing::mixed_text(length, seed);
      for (const bool escape_non_ascii : {false, true}) {
        const auto html = decode_json_string(nlohmann::json(text).dump(-1, ' ', escape_non_ascii));
        ASSERT_TRUE(html.has_value()) << "length " << length << ", seed " << seed;
        ASSERT_EQ(*html, text) << "length " << length << ", seed " << seed;
      }
      // A raw invalid byte at the start, in the middle (at a character boundary) and at the end.
      std::size_t middle = text.size() / 2;
      while (middle > 0 && (static_cast<unsigned char>(text[middle]) & 0xC0) == 0x80) --middle;
      for (const std::size_t at : {std::size_t{0}, middle, text.size()}) {
        const auto body = [](std::string_view part) {
          // Non-ASCII escaped: the invalid byte is the only raw byte above 0x7F.
          const std::string quoted = nlohmann::json(std::string(part)).dump(-1, ' ', true);
          return quoted.substr(1, quoted.size() - 2);
        };
        const std::string head(text.substr(0, at)), tail(text.substr(at));
        const auto html = decode_json_string("\"" + body(head) + "\xFF" + body(tail) + "\"");
        ASSERT_TRUE(html.has_value()) << "length " << length << ", invalid byte at " << at;
        ASSERT_EQ(*html, head + "\xEF\xBF\xBD" + tail)
            << "length " << length << ", invalid byte at " << at;
      }
    }
  }
}

class CaptureTest : public testing::HandlerFixture {
 protected:
  // Finishes the page's oldest capture with `result` (JSON text, as WebView2 hands it) and
  // delivers what it posted.
  void finish_capture(PageId id, std::string result) {
    finish_capture(id, {platform::ScriptResult::Form::json, std::move(result)});
  }
  void finish_capture(PageId id, platform::ScriptResult result) {
    FakeWebView& view = page_view(id);
    ASSERT_FALSE(view.pending.empty());
    auto capture = std::move(view.pending.front());
    view.pending.erase(view.pending.begin());
    EXPECT_EQ(capture.script,
              "document.documentElement ? document.documentElement.outerHTML : \"\"");
    capture.on_result(std::move(result));
    pump();
  }
  void load(PageId id, std::string url) {
    page_view(id).settings.on_page_load(platform::LoadPhase::finished, std::move(url));
    pump();
  }
};

TEST_F(CaptureTest, ScriptIsTheRootElementsMarkup) {
  EXPECT_EQ(kCaptureScript.size(), 66u);
}

TEST_F(CaptureTest, EachLoadIsCapturedAndTheLastUrlIsStored) {
  open_quietly("https://a.example");
  for (const char* url : {"https://a.example/", "https://a.example/2", "https://a.example/3"}) {
    load(1, url);
    finish_capture(1, R"("<html>\"x\"</html>")");
    EXPECT_EQ(take_lines(), (Strings{line("captured pid 1 " + std::string(url) + " (16 bytes)"),
                                     line("shell event -> load")}));
    EXPECT_EQ(take_scripts(),
              Strings{event_script(R"({"html":"<html>\"x\"</html>","kind":"load","page_id":1,)"
                                   R"("url":")" +
                                   std::string(url) + "\"}")});
  }
  handle(AppEvent{ListPages{}});
  EXPECT_EQ(take_scripts(),
            Strings{event_script(
                R"({"kind":"snapshot","pages":[{"page_id":1,"url":"https://a.example/3"}]})")});
  // The stored URL no longer matches the first request, which now opens another page.
  handle(AppEvent{OpenPage{"https://a.example"}});
  EXPECT_EQ(state.pages.size(), 2u);
}

// Every way a capture can fail still delivers a `load` with an empty html, after one line that
// says the capture failed and why. WebKit hands a value that is not a string as JSON text, as
// WebView2 hands every value, so both backends fail the same way for it.
TEST_F(CaptureTest, FailedCapturesSayWhyAndDeliverAnEmptyPage) {
  using Form = platform::ScriptResult::Form;
  struct Case {
    platform::ScriptResult result;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {{Form::json, R"("")"}, std::nullopt},
      {{Form::json, ""}, "capture failed page 1: no result"},
      {{Form::json, "null"}, "capture decode failed (4 bytes raw)"},
      {{Form::json, "{}"}, "capture decode failed (2 bytes raw)"},
      {{Form::json, R"("abc"x)"}, "capture decode failed (6 bytes raw)"},
      {{Form::failed, ""}, "capture failed page 1: script evaluation failed"},
      {{Form::failed, "WebView2 error: 0x80004005"},
       "capture failed page 1: script evaluation failed: 'WebView2 error: 0x80004005'"},
      // A page's exception message is outside text: it cannot start a line of its own.
      {{Form::failed, "Error: x\n[QOVA Velto] forged\x7f"},
       "capture failed page 1: script evaluation failed: 'Error: x\\x0A[QOVA Velto] "
       "forged\\x7F'"},
  };
  open_quietly("https://a.example");
  for (const Case& c : cases) {
    load(1, "https://a.example");
    finish_capture(1, c.result);
    Strings expected{line("captured pid 1 https://a.example (0 bytes)"),
                     line("shell event -> load")};
    if (c.failure) expected.insert(expected.begin(), line(*c.failure));
    EXPECT_EQ(take_lines(), expected) << c.result.text;
    EXPECT_EQ(take_scripts(),
              Strings{event_script(
                  R"({"html":"","kind":"load","page_id":1,"url":"https://a.example"})")});
  }
}

// A string handed by the engine is the page itself: never decoded as JSON, NULs kept, and
// invalid UTF-8 (an unpaired surrogate as the engine may write it, a stray byte) made U+FFFD.
TEST_F(CaptureTest, StringResultsAreThePageAsItIs) {
  struct Case {
    std::string text, html, html_json;
  };
  const Case cases[] = {
      {"<p>\"x\"</p>", "<p>\"x\"</p>", R"(<p>\"x\"</p>)"},
      {R"("quoted")", R"("quoted")", R"(\"quoted\")"},
      {"", "", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3), R"(a\u0000b)"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xED\xA0\xBD.", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD."},
  };
  open_quietly("https://a.example");
  for (const Case& c : cases) {
    load(1, "https://a.example");
    finish_capture(1, {platform::ScriptResult::Form::string, c.text});
    EXPECT_EQ(take_lines(), (Strings{line("captured pid 1 https://a.example (" +
                                          std::to_string(c.html.size()) + " bytes)"),
                                     line("shell event -> load")}))
        << c.text;
    EXPECT_EQ(take_scripts(), Strings{event_script(R"({"html":")" + c.html_json +
                                                   R"(","kind":"load","page_id":1,)"
                                                   R"("url":"https://a.example"})")})
        << c.text;
  }
}

TEST_F(CaptureTest, EscapedAndPlainNonAsciiGiveTheSameHtml) {
  open_quietly("https://a.example");
  for (const std::string result : {"\"\xC3\xA9\xF0\x9F\x98\x80\"", R"("\u00e9\ud83d\ude00")"}) {
    load(1, "https://a.example");
    finish_capture(1, result);
    EXPECT_EQ(take_lines(), (Strings{line("captured pid 1 https://a.example (6 bytes)"),
                                     line("shell event -> load")}));
    EXPECT_EQ(take_scripts(),
              Strings{event_script("{\"html\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"kind\":\"load\","
                                   "\"page_id\":1,\"url\":\"https://a.example\"}")});
  }
}

TEST_F(CaptureTest, CaptureFinishingAfterCloseIsDeliveredButStoresNothing) {
  open_quietly("https://a.example");
  load(1, "https://a.example/later");
  auto capture = std::move(page_view(1).pending.front());
  handle(AppEvent{ClosePage{1}});
  take_lines();
  take_scripts();

  capture.on_result({platform::ScriptResult::Form::json, R"("<p>")"});
  pump();
  EXPECT_TRUE(state.pages.empty());
  EXPECT_EQ(take_lines(), (Strings{line("captured pid 1 https://a.example/later (3 bytes)"),
                                   line("shell event -> load")}));
  EXPECT_EQ(take_scripts(),
            Strings{event_script(
                R"({"html":"<p>","kind":"load","page_id":1,"url":"https://a.example/later"})")});
}

TEST_F(CaptureTest, LoadOfAClosedPageOrARefusedScriptCapturesNothing) {
  handle(AppEvent{LoadFinished{4, "https://gone.example"}});
  EXPECT_TRUE(take_lines().empty());
  EXPECT_TRUE(take_scripts().empty());

  open_quietly("https://a.example");
  page_view(1).refuse_scripts = "WebView2 error: 0x8007139F";
  load(1, "https://a.example");
  EXPECT_EQ(take_lines(),
            Strings{line("capture script failed page 1: WebView2 error: 0x8007139F")});
  EXPECT_TRUE(take_scripts().empty());
  EXPECT_TRUE(queue->events.empty());
}

// A page that moves on right after its load: the first capture's result comes from (or after)
// the next document, so it is dropped with a line; the next load's own capture is delivered.
TEST_F(CaptureTest, ResultFromAReplacedDocumentIsDropped) {
  open_quietly("https://a.example");
  load(1, "https://a.example/first");
  load(1, "https://a.example/second");
  finish_capture(1, {platform::ScriptResult::Form::replaced, ""});
  EXPECT_EQ(take_lines(), Strings{line("capture dropped page 1: the document was replaced "
                                       "before its markup was read")});
  EXPECT_TRUE(take_scripts().empty());
  EXPECT_EQ(state.pages.at(1).url, "https://a.example");

  finish_capture(1, {platform::ScriptResult::Form::string, "<b>"});
  EXPECT_EQ(take_lines(), (Strings{line("captured pid 1 https://a.example/second (3 bytes)"),
                                   line("shell event -> load")}));
  EXPECT_EQ(state.pages.at(1).url, "https://a.example/second");
}

// The view of a page closed since, kept for its captures.
FakeWebView& kept_view(HandlerState& state, PageId id) {
  return static_cast<FakeWebView&>(*state.closing.at(id).webview);
}

// The shell closes a page whose two captures are under way: the window goes off the screen at
// once with `closed`, the view stays until both have ended, each delivering its real markup;
// the deadline later finds nothing to do.
TEST_F(CaptureTest, PageClosedMidCaptureStillDeliversItsDocuments) {
  open_quietly("https://a.example");
  load(1, "https://a.example/1");
  load(1, "https://a.example/2");
  world->lifecycle.clear();
  handle(AppEvent{ClosePage{1}});
  EXPECT_EQ(world->lifecycle, Strings{"window 100 hidden"});
  EXPECT_EQ(take_lines(), (Strings{line("close_page -> pid 1"), line("shell event -> closed")}));
  EXPECT_EQ(take_scripts(), Strings{event_script(R"({"kind":"closed","page_id":1})")});
  EXPECT_TRUE(state.pages.empty());
  ASSERT_EQ(queue->timers.size(), 1u);
  EXPECT_EQ(queue->timers[0].delay, std::chrono::milliseconds(2000));

  FakeWebView& view = kept_view(state, 1);
  for (const char* html : {"<p>one</p>", "<p>two</p>"}) {
    auto capture = std::move(view.pending.front());
    view.pending.erase(view.pending.begin());
    capture.on_result({platform::ScriptResult::Form::string, html});
    pump();
  }
  EXPECT_EQ(take_lines(), (Strings{line("captured pid 1 https://a.example/1 (10 bytes)"),
                                   line("shell event -> load"),
                                   line("captured pid 1 https://a.example/2 (10 bytes)"),
                                   line("shell event -> load")}));
  EXPECT_EQ(take_scripts(),
            (Strings{event_script(R"({"html":"<p>one</p>","kind":"load","page_id":1,)"
                                  R"("url":"https://a.example/1"})"),
                     event_script(R"({"html":"<p>two</p>","kind":"load","page_id":1,)"
                                  R"("url":"https://a.example/2"})")}));
  // Released once the last one is in: window, then view.
  EXPECT_EQ(world->lifecycle, (Strings{"window 100 hidden", "window 100 destroyed",
                                       "webview in window 100 destroyed"}));
  EXPECT_TRUE(state.closing.empty());

  queue->elapse_timers();
  pump();
  EXPECT_TRUE(take_lines().empty());
  EXPECT_TRUE(take_scripts().empty());
}

// A capture that never completes: at the deadline the view goes with it and one line says the
// page was closed; the shell gets no empty `load`. A result given just before the deadline was
// handled still arrives whole, and is not counted as lost.
TEST_F(CaptureTest, CaptureOfAClosedPageThatRunsOutOfTimeSaysThePageWasClosed) {
  open_quietly("https://a.example");
  load(1, "https://a.example/1");
  load(1, "https://a.example/2");
  load(1, "https://a.example/3");
  handle(AppEvent{ClosePage{1}});
  take_lines();
  take_scripts();
  world->lifecycle.clear();

  FakeWebView& view = kept_view(state, 1);
  auto first = std::move(view.pending.front());
  view.pending.erase(view.pending.begin());
  queue->elapse_timers();  // the deadline is queued; the first result comes right behind it
  first.on_result({platform::ScriptResult::Form::string, "<p>in time</p>"});
  pump();
  EXPECT_EQ(world->lifecycle, (Strings{"window 100 destroyed",
                                       "webview in window 100 destroyed (2 evaluations dropped)"}));
  EXPECT_EQ(
      take_lines(),
      (Strings{line("captured pid 1 https://a.example/1 (14 bytes)"), line("shell event -> load"),
               line("capture dropped page 1: the page was closed before its markup was read"),
               line("capture dropped page 1: the page was closed before its markup was "
                    "read")}));
  EXPECT_EQ(take_scripts(), Strings{event_script(R"({"html":"<p>in time</p>","kind":"load",)"
                                                 R"("page_id":1,"url":"https://a.example/1"})")});
  EXPECT_TRUE(state.closing.empty());
}

// Captures that ended before the close, or ended without markup (the document was replaced,
// the evaluation failed), keep nothing waiting: the page goes at once or with its last one.
TEST_F(CaptureTest, EndedCapturesKeepNothingWaiting) {
  open_quietly("https://a.example");
  load(1, "https://a.example");
  finish_capture(1, R"("<p>")");
  load(1, "https://a.example/x");
  page_view(1).refuse_scripts = "the view shows another document";
  load(1, "https://a.example/y");  // never started: nothing to wait for
  finish_capture(1, {platform::ScriptResult::Form::failed, "boom"});
  take_lines();
  take_scripts();
  world->lifecycle.clear();
  handle(AppEvent{ClosePage{1}});
  EXPECT_EQ(world->lifecycle, (Strings{"window 100 destroyed", "webview in window 100 destroyed"}));
  EXPECT_TRUE(queue->timers.empty());
  EXPECT_TRUE(state.closing.empty());

  open_quietly("https://b.example");
  load(2, "https://b.example/1");
  load(2, "https://b.example/2");
  handle(AppEvent{ClosePage{2}});
  take_lines();
  take_scripts();
  world->lifecycle.clear();
  FakeWebView& view = kept_view(state, 2);
  auto replaced = std::move(view.pending.front());
  view.pending.erase(view.pending.begin());
  replaced.on_result({platform::ScriptResult::Form::replaced, ""});
  pump();
  EXPECT_EQ(take_lines(), Strings{line("capture dropped page 2: the document was replaced "
                                       "before its markup was read")});
  EXPECT_TRUE(world->lifecycle.empty()) << "one capture is still under way";
  auto failed = std::move(view.pending.front());
  view.pending.erase(view.pending.begin());
  failed.on_result({platform::ScriptResult::Form::failed, ""});
  pump();
  EXPECT_EQ(world->lifecycle, (Strings{"window 101 destroyed", "webview in window 101 destroyed"}));
  EXPECT_EQ(take_lines(), (Strings{line("capture failed page 2: script evaluation failed"),
                                   line("captured pid 2 https://b.example/2 (0 bytes)"),
                                   line("shell event -> load")}));
}

// The launcher's end does not wait for a closed page's captures: its view goes with the state.
TEST(CaptureExit, ExitDoesNotWaitForAClosedPagesCaptures) {
  testing::FakeEventLoop loop;
  auto shell = std::make_unique<FakeWebView>(loop.world, 1, platform::WebViewSettings{});
  HandlerState state{loop.create_proxy(), std::move(shell), {}, 1, 1};
  (void)loop.queue->post(OpenPage{"https://a.example"});
  (void)loop.queue->post(LoadFinished{1, "https://a.example"});
  (void)loop.queue->post(ClosePage{1});
  loop.user_events.push_back(platform::CloseRequested{1});
  testing::LogCapture log;
  EXPECT_EQ(loop.run(make_loop_handler(std::move(state))), 0);
  EXPECT_EQ(loop.queue->timers.size(), 1u) << "the deadline never came";
  EXPECT_EQ(loop.world->lifecycle,
            (Strings{"window 100 hidden", "window 100 destroyed",
                     "webview in window 100 destroyed (1 evaluations dropped)",
                     "webview in window 1 destroyed", "handler released"}));
}

TEST_F(CaptureTest, CallbackPostFailureIsDropped) {
  auto callback = make_capture_callback(state.proxy, 1, "https://a.example");
  queue->closed = true;
  callback({platform::ScriptResult::Form::string, "x"});
  EXPECT_TRUE(queue->events.empty());
  EXPECT_TRUE(take_lines().empty());
}

}  // namespace
}  // namespace velto

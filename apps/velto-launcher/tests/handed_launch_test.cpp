#include "bridge/handed_launch.hpp"
#include "pages/handed_launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/handler_fixture.hpp"
#include "fakes/log_capture.hpp"
#include "pages/start_url.hpp"
#include "platform/instance_channel.hpp"

namespace velto {
namespace {

using testing::line;
using Strings = std::vector<std::string>;

TEST(HandedLaunchMessage, WhatASecondStartSendsReadsBackTheSame) {
  const HandedLaunch launches[] = {
      {},
      {"https://api.example", std::nullopt, {}},
      {"http://127.0.0.1:4000", "QV-token-1", {"https://a.example", "", "ftp://x"}},
      {std::nullopt, "QV-token-alone", {}},
      {std::nullopt, std::nullopt, {"https://a.example/?q=\"x\"&y=\xC3\xA9"}},
  };
  for (const auto& launch : launches) {
    const std::string message = encode_handed_launch(launch);
    const auto read = decode_handed_launch(message);
    ASSERT_TRUE(read.has_value()) << message << ": " << read.error();
    EXPECT_EQ(read->api_base, launch.api_base) << message;
    EXPECT_EQ(read->session_token, launch.session_token) << message;
    EXPECT_EQ(read->open_urls, launch.open_urls) << message;
  }
  EXPECT_EQ(encode_handed_launch({}), "{}");
}

TEST(HandedLaunchMessage, RefusesWhatNoLauncherSends) {
  const struct {
    std::string_view name;
    std::string message;
    std::string_view reason;
  } cases[] = {
      {"garbage", "hello", "not a JSON object"},
      {"empty", "", "not a JSON object"},
      {"a list", "[]", "not a JSON object"},
      {"trailing text", "{} {}", "not a JSON object"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "not a JSON object"},
      {"NUL inside", std::string("{\"open\":[\"https://a.example\0\"]}", 30), "not a JSON object"},
      {"invalid UTF-8", "{\"open\":[\"https://\xFF.example\"]}", "not a JSON object"},
      {"oversized", "{\"open\":[\"" + std::string(platform::kHandOverMessageLimit, 'a') + "\"]}",
       "more than 65536 bytes"},
      {"unknown member", R"({"cmd":"open_page"})", "unknown member 'cmd'"},
      {"member twice", R"({"api":"https://a.example","api":"https://b.example"})",
       "a member given twice"},
      {"api not text", R"({"api":1})", "\"api\" is not a string"},
      {"api not http", R"({"api":"file:///etc"})", "\"api\" is not an http(s) URL"},
      {"api not normalised", R"({"api":" https://a.example/"})", "\"api\" is not an http(s) URL"},
      {"token not text", R"({"api":"https://a.example","token":null})",
       "\"token\" is not a string"},
      {"token of the wrong form", R"({"api":"https://a.example","token":"qv-token-1"})",
       "\"token\" is not a session token"},
      {"token with blanks", R"({"api":"https://a.example","token":" QV-token-1"})",
       "\"token\" is not a session token"},
      {"open not a list", R"({"open":"https://a.example"})", "\"open\" is not a list"},
      {"open holds a number", R"({"open":["https://a.example",2]})",
       "\"open\" holds something other than text"},
  };
  for (const auto& c : cases) {
    const auto read = decode_handed_launch(c.message);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error(), c.reason) << c.name;
  }
}

TEST(HandedLaunchMessage, RepliesNameTheAnsweringLauncher) {
  const struct {
    HandOverVerdict verdict;
    std::uint64_t pid;
    std::string_view text;
  } replies[] = {
      {HandOverVerdict::accepted, 4321, "accepted 4321"},
      {HandOverVerdict::refused, 7, "refused 7"},
      {HandOverVerdict::busy, 99, "busy 99"},
  };
  for (const auto& reply : replies) {
    EXPECT_EQ(hand_over_reply(reply.verdict, reply.pid), reply.text);
    const auto read = parse_hand_over_reply(reply.text);
    ASSERT_TRUE(read) << reply.text;
    EXPECT_EQ(read->verdict, reply.verdict) << reply.text;
    EXPECT_EQ(read->pid, reply.pid) << reply.text;
  }
  for (std::string_view bad :
       {"", "accepted", "accepted ", "accepted 0", "accepted 12x", "accepted -1", "ok 12",
        "accepted 99999999999999999999999", "busy", "busy 0", "Busy 12", "busy  12"}) {
    EXPECT_FALSE(parse_hand_over_reply(bad)) << bad;
  }
}

TEST(HandedLaunchMessage, APageListPastTheLimitIsOneRefusal) {
  const auto pages = [](std::size_t count) {
    return HandedLaunch{std::nullopt, std::nullopt, Strings(count, "https://a.example")};
  };
  const auto at_limit = decode_handed_launch(encode_handed_launch(pages(kHandOverPageLimit)));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->open_urls.size(), 16u);
  const auto past = decode_handed_launch(encode_handed_launch(pages(kHandOverPageLimit + 1)));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "more than 16 pages");
  // The most a message of the size limit can name: empty texts, three bytes each.
  std::string many = "{\"open\":[\"\"";
  while (many.size() + 5 < platform::kHandOverMessageLimit) many += ",\"\"";
  many += "]}";
  const auto flood = decode_handed_launch(many);
  ASSERT_FALSE(flood);
  EXPECT_EQ(flood.error(), "more than 16 pages");
}

class HandOverReceiverTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakeQueue> queue = std::make_shared<testing::FakeQueue>();
  HandOverReceiver::Clock::time_point now{std::chrono::hours(1)};
  HandOverReceiver receiver{platform::EventProxy(queue), 4321, [this] { return now; }};
  testing::LogCapture log;
};

TEST_F(HandOverReceiverTest, PostsAGoodLaunchAndRefusesABadOneWithOneLine) {
  EXPECT_EQ(receiver.receive(R"({"api":"https://api.example","token":"QV-token-1","open":["x"]})"),
            "accepted 4321");
  ASSERT_EQ(queue->events.size(), 1u);
  const auto& launch = std::get<HandedLaunch>(queue->events.front());
  EXPECT_EQ(launch.api_base, "https://api.example");
  EXPECT_EQ(launch.session_token, "QV-token-1");
  EXPECT_EQ(launch.open_urls, Strings{"x"});
  EXPECT_TRUE(log.lines.empty());

  EXPECT_EQ(receiver.receive(R"({"api":"https://api.example","token":"QV-x"})"), "refused 4321");
  EXPECT_EQ(queue->events.size(), 1u);
  EXPECT_EQ(log.lines, Strings{line("hand-over refused: \"token\" is not a session token")});

  queue->closed = true;
  EXPECT_EQ(receiver.receive("{}"), "refused 4321");
  EXPECT_EQ(log.lines.back(), line("hand-over refused: the launcher is closing"));
}

TEST_F(HandOverReceiverTest, AFloodIsCutToAFewASecondWithOneLine) {
  Strings replies;
  for (int i = 0; i < 50; ++i) replies.push_back(receiver.receive(i % 2 ? "{}" : "garbage"));
  // The first five were read (three of them garbage, each with its line); the rest are answered
  // busy, unread, so that a real start among them asks again instead of giving up.
  EXPECT_EQ(queue->events.size(), 2u);
  EXPECT_EQ(replies[4], "refused 4321");
  EXPECT_EQ(std::ranges::count(replies, "busy 4321"), 45);
  EXPECT_EQ(log.lines, (Strings{
                           line("hand-over refused: not a JSON object"),
                           line("hand-over refused: not a JSON object"),
                           line("hand-over refused: not a JSON object"),
                           line("hand-over busy: more than 5 in a second (the rest of this "
                                "second are answered busy without a line)"),
                       }));
  now += std::chrono::milliseconds(999);
  EXPECT_EQ(receiver.receive("{}"), "busy 4321");
  now += std::chrono::milliseconds(1);
  EXPECT_EQ(receiver.receive("{}"), "accepted 4321");
  EXPECT_EQ(queue->events.size(), 3u);
}

class ReceiveHandedLaunchTest : public testing::HandlerFixture {
 protected:
  std::unique_ptr<testing::FakeWindow> shell_window =
      std::make_unique<testing::FakeWindow>(world, kShellWindow, platform::WindowAttributes{});
  void SetUp() override {
    state.shell_window = shell_window.get();
    shell->settings.start_url =
        shell_start_url("http://127.0.0.1:4000", std::string("QV-first-token"));
  }
  bool shell_focused() { return std::ranges::count(world->lifecycle, "window 1 focused") > 0; }
};

TEST_F(ReceiveHandedLaunchTest, ALaunchWithNothingInItOnlyRaisesTheShell) {
  handle(AppEvent{HandedLaunch{}});
  EXPECT_TRUE(shell_focused());
  EXPECT_TRUE(shell->loaded_urls.empty());
  EXPECT_TRUE(queue->events.empty());
  EXPECT_EQ(take_lines(), Strings{line("handed launch: shell window raised, 0 page(s) to open")});
}

TEST_F(ReceiveHandedLaunchTest, ANewStartReloadsTheShellAndOpensThePagesInOrder) {
  open_quietly("https://kept.example");
  handle(AppEvent{HandedLaunch{"https://other.example",
                               "QV-second-token",
                               {"https://a.example/", "ftp://refused", "https://kept.example"}}});
  EXPECT_TRUE(shell_focused());
  EXPECT_EQ(shell->loaded_urls,
            Strings{shell_start_url("https://other.example", std::string("QV-second-token"))});
  const Strings lines = take_lines();
  EXPECT_EQ(lines, (Strings{line("handed launch: shell window raised, 3 page(s) to open"),
                            line("handed launch: shell loaded again with API base "
                                 "https://other.example (with a session token)")}));
  pump();
  // As --open pages at start: opened, refused, or focused when already open.
  EXPECT_EQ(take_lines(), (Strings{line("shell event -> open"),
                                   line("open_page -> spawned pid 2 (https://a.example)"),
                                   line("OpenPage refused non-http url: 'ftp://refused'"),
                                   line("shell event -> denied"),
                                   line("open_page -> focus pid 1 (https://kept.example)")}));
  EXPECT_EQ(state.pages.size(), 2u) << "the page windows stay";

  // The same start again loads nothing more.
  handle(AppEvent{HandedLaunch{"https://other.example", "QV-second-token", {}}});
  EXPECT_EQ(shell->loaded_urls.size(), 1u);
}

TEST_F(ReceiveHandedLaunchTest, TheTokenNeverReachesALine) {
  handle(AppEvent{HandedLaunch{"http://127.0.0.1:4000", "QV-secret-token", {}}});
  handle(AppEvent{HandedLaunch{"https://x.example", std::nullopt, {}}});
  EXPECT_EQ(shell->loaded_urls.size(), 2u);
  for (const auto& text : log.lines) EXPECT_EQ(text.find("QV-secret"), std::string::npos) << text;
  EXPECT_EQ(shell->start_url(), shell_start_url("https://x.example", std::nullopt));
  EXPECT_EQ(debug_text(AppEvent{
                HandedLaunch{"https://x.example", "QV-secret-token", {"https://a.example"}}}),
            "HandedLaunch { api_base: \"https://x.example\", session_token: \"…\", "
            "open_urls: [\"https://a.example\"] }");
}

TEST_F(ReceiveHandedLaunchTest, ATokenAloneGoesToTheRunningShellsApiBase) {
  handle(AppEvent{HandedLaunch{std::nullopt, "QV-other-token", {}}});
  EXPECT_EQ(shell->loaded_urls,
            Strings{shell_start_url("http://127.0.0.1:4000", std::string("QV-other-token"))});
  // An API base comes with that start's own token or none: ours never follows it.
  handle(AppEvent{HandedLaunch{"https://elsewhere.example", std::nullopt, {}}});
  EXPECT_EQ(shell->loaded_urls.back(), shell_start_url("https://elsewhere.example", std::nullopt));
}

TEST_F(ReceiveHandedLaunchTest, AShellThatCannotLoadKeepsItsStart) {
  shell->refuse_scripts = "the view is gone";
  handle(AppEvent{HandedLaunch{"https://x.example", std::nullopt, {}}});
  EXPECT_EQ(take_lines().back(),
            line("handed launch: the shell could not be loaded again: the view is gone"));
  EXPECT_EQ(shell->start_url(),
            shell_start_url("http://127.0.0.1:4000", std::string("QV-first-token")));
}

}  // namespace
}  // namespace velto

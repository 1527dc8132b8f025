#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bridge/handed_launch.hpp"
#include "fakes/fake_os.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"
#include "main/patient_claim.hpp"
#include "main/startup.hpp"
#include "pages/start_url.hpp"

namespace velto {
namespace {

using Strings = std::vector<std::string>;
using LoopResult = std::expected<std::unique_ptr<platform::EventLoop>, std::string>;

std::string line(std::string_view message) {
  return "[QOVA Velto] " + std::string(message) + "\n";
}

// Keeps what the shell hands it; the test plays the second starts' side.
class FakeListener final : public platform::InstanceListener {
 public:
  FakeListener(platform::HandOverReceiver* slot, std::function<void()> on_start)
      : slot_(slot), on_start_(std::move(on_start)) {}
  void start(platform::HandOverReceiver receive) override {
    *slot_ = std::move(receive);
    on_start_();
  }

 private:
  platform::HandOverReceiver* slot_;
  std::function<void()> on_start_;
};

class LauncherHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os.exe = temp.write("app/velto-launcher").string();
    temp.write("app/web/index.html", "<!doctype html>");
    os.cwd = temp.path();
    os.data_folder = (temp.path() / "data").string();
  }

  // Starts the launcher with `claim` standing in for the channel; records what it was asked.
  int start(platform::ChannelClaim claim) {
    auto shared = std::make_shared<platform::ChannelClaim>(std::move(claim));
    return run_launcher(
        os,
        [this, shared](std::string_view message, std::chrono::milliseconds timeout) {
          sent.emplace_back(message);
          EXPECT_EQ(timeout, std::chrono::milliseconds(2000));
          return std::move(*shared);
        },
        [this]() -> LoopResult {
          loop_built = true;
          return std::make_unique<testing::BorrowedEventLoop>(loop);
        });
  }
  // The same with one claim for each time the channel is asked, in turn; records the time
  // each was given.
  int start_each(std::vector<platform::ChannelClaim> claims) {
    auto shared = std::make_shared<std::vector<platform::ChannelClaim>>(std::move(claims));
    return run_launcher(
        os,
        [this, shared](std::string_view message, std::chrono::milliseconds timeout) {
          sent.emplace_back(message);
          timeouts.push_back(timeout);
          auto claim = std::move(shared->front());
          shared->erase(shared->begin());
          return claim;
        },
        [this]() -> LoopResult {
          loop_built = true;
          return std::make_unique<testing::BorrowedEventLoop>(loop);
        });
  }
  // Our lines after the API-base line.
  Strings lines_after_api_base() {
    for (std::size_t i = 0; i < log.lines.size(); ++i) {
      if (log.lines[i].starts_with("[QOVA Velto] API base: "))
        return Strings(log.lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, log.lines.end());
    }
    ADD_FAILURE() << "no API-base line";
    return {};
  }

  testing::TempDir temp;
  testing::FakeOs os;
  testing::FakeEventLoop loop;
  testing::LogCapture log;
  Strings sent;
  std::vector<std::chrono::milliseconds> timeouts;
  bool loop_built = false;
};

TEST_F(LauncherHandOverTest, ASecondStartHandsItsOwnArgumentsOverAndEnds) {
  os.env["VELTO_API_BASE"] = "https://from-environment.example";
  const struct {
    Strings args;
    std::string message;
  } cases[] = {
      // A direct start names nothing of the shell's: the running shell keeps its start.
      {{}, "{}"},
      {{"--open", "https://a.example/", "--open=ftp://x"},
       R"({"open":["https://a.example/","ftp://x"]})"},
      {{"qova-velto://launch?api=https://api.example/&token=QV-link-token"},
       R"({"api":"https://api.example","token":"QV-link-token"})"},
      // A refused API text named nothing; a good token did, and goes alone.
      {{"--api=ftp://x", "--token", "QV-flag-token"}, R"({"token":"QV-flag-token"})"},
      // A named API base goes with the token this start settled for it, as a start of its own
      // would: the stored one for a flag, none for a link naming another API base.
      {{"--api", "https://api.example"},
       R"({"api":"https://api.example","token":"QV-flag-token"})"},
      {{"qova-velto://launch?api=https://other.example"}, R"({"api":"https://other.example"})"},
      {{"--token=bad"}, "{}"},
  };
  for (const auto& c : cases) {
    os.args = c.args;
    sent.clear();
    log.lines.clear();
    EXPECT_EQ(start(platform::LaunchHandedOver{"accepted 4321"}), 0);
    EXPECT_EQ(sent, Strings{c.message});
    EXPECT_EQ(lines_after_api_base(),
              Strings{line("launch handed to the running launcher (pid 4321)")});
    EXPECT_FALSE(loop_built) << "no window";
  }
}

TEST_F(LauncherHandOverTest, PagesPastTheHandOverLimitStayBehindWithALine) {
  // The running launcher refuses a message naming more pages than it reads: the start hands
  // over the first ones rather than being refused as a whole.
  std::string pages;
  for (int i = 1; i <= 18; ++i) {
    const std::string url = "https://p" + std::to_string(i) + ".example/";
    os.args.push_back("--open=" + url);
    if (i <= 16) pages += (pages.empty() ? "\"" : ",\"") + url + "\"";
  }
  EXPECT_EQ(start(platform::LaunchHandedOver{"accepted 4321"}), 0);
  EXPECT_EQ(sent, Strings{R"({"open":[)" + pages + "]}"});
  EXPECT_TRUE(decode_handed_launch(sent.at(0)).has_value()) << "within what the receiver reads";
  EXPECT_EQ(lines_after_api_base(),
            (Strings{line("launch handed to the running launcher (pid 4321)"),
                     line("launch hand-over: 2 pages past the first 16 not handed over")}));

  // A start that becomes the launcher itself opens them all as a first start does: no line.
  log.lines.clear();
  sent.clear();
  loop.user_events.push_back(platform::CloseRequested{100});
  EXPECT_EQ(start(platform::NoChannel{}), 0);
  EXPECT_TRUE(loop_built);
  for (const auto& l : lines_after_api_base()) EXPECT_EQ(l.find("hand-over"), std::string::npos);
}

TEST_F(LauncherHandOverTest, TheTokenIsBlankedInTheCommandLineAndStillHandedOver) {
  os.args = {"--open", "https://a.example",
             "qova-velto://launch?api=https://api.example&token=QV-link-token"};
  EXPECT_EQ(start(platform::LaunchHandedOver{"accepted 4321"}), 0);
  EXPECT_EQ(sent, Strings{R"({"api":"https://api.example","open":["https://a.example"],)"
                          R"("token":"QV-link-token"})"});
  ASSERT_TRUE(os.shown_args.has_value());
  EXPECT_EQ(*os.shown_args,
            (Strings{"--open", "https://a.example",
                     "qova-velto://launch?api=https://api.example&token=*************"}));
}

TEST_F(LauncherHandOverTest, ABusyLauncherIsAskedAgainWithinTheDeadline) {
  std::vector<platform::ChannelClaim> claims;
  claims.emplace_back(platform::LaunchHandedOver{"busy 4321"});
  claims.emplace_back(platform::LaunchHandedOver{"busy 4321"});
  claims.emplace_back(platform::LaunchHandedOver{"accepted 4321"});
  os.args = {"--open", "https://a.example"};
  EXPECT_EQ(start_each(std::move(claims)), 0);
  EXPECT_EQ(sent, Strings(3, R"({"open":["https://a.example"]})"));
  ASSERT_EQ(timeouts.size(), 3u);
  EXPECT_EQ(timeouts[0], std::chrono::milliseconds(2000));
  EXPECT_LT(timeouts[1], timeouts[0]) << "one deadline for every try";
  EXPECT_LT(timeouts[2], timeouts[1]);
  EXPECT_EQ(lines_after_api_base(),
            Strings{line("launch handed to the running launcher (pid 4321)")});
  EXPECT_FALSE(loop_built);
}

TEST_F(LauncherHandOverTest, ARefusedOrForeignAnswerEndsWithoutAWindow) {
  const struct {
    std::string reply;
    std::string line;
  } cases[] = {
      {"refused 77", line("launch refused by the running launcher (pid 77)")},
      {"hello", line("launch not handed over: an answer that is not a launcher's")},
  };
  for (const auto& c : cases) {
    log.lines.clear();
    EXPECT_EQ(start(platform::LaunchHandedOver{c.reply}), kHandOverRefusedExitStatus);
    EXPECT_EQ(lines_after_api_base(), Strings{c.line});
    EXPECT_FALSE(loop_built);
  }
}

TEST_F(LauncherHandOverTest, WithoutAChannelTheStartIsALauncherOfItsOwn) {
  loop.user_events.push_back(platform::CloseRequested{100});
  EXPECT_EQ(start(platform::NoChannel{}), 0);
  EXPECT_TRUE(loop_built);
  EXPECT_TRUE(lines_after_api_base().empty()) << "no channel in the environment is no fault";

  log.lines.clear();
  loop_built = false;
  loop.ran = false;
  loop.queue = std::make_shared<testing::FakeQueue>();
  loop.user_events.push_back(platform::CloseRequested{101});  // the second shell window
  EXPECT_EQ(start(platform::NoChannel{"the running launcher did not answer within 2000 ms"}), 0);
  EXPECT_TRUE(loop.ran);
  EXPECT_EQ(lines_after_api_base(),
            Strings{line("no single-launcher channel (the running launcher did not answer within "
                         "2000 ms): this start is a launcher of its own")});
}

// The pauses between tries run on a clock of the test's own.
class PatientClaimTest : public ::testing::Test {
 protected:
  platform::ChannelClaim claim_with(std::function<platform::ChannelClaim(int)> answer) {
    const ClaimPacing pacing{[this] { return now; },
                             [this](std::chrono::milliseconds pause) {
                               pauses.push_back(pause);
                               now += pause;
                             }};
    return claim_channel_patiently(
        [&](std::string_view, std::chrono::milliseconds timeout) {
          timeouts.push_back(timeout);
          now += std::chrono::milliseconds(3);  // each exchange takes a little time
          return answer(static_cast<int>(timeouts.size()));
        },
        "{}", std::chrono::milliseconds(2000), pacing);
  }

  std::chrono::steady_clock::time_point now{std::chrono::hours(5)};
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::chrono::milliseconds> timeouts;
};

TEST_F(PatientClaimTest, ALauncherBusyToTheEndMakesThisStartALauncherOfItsOwn) {
  const auto start = now;
  const auto claim = claim_with([](int) { return platform::LaunchHandedOver{"busy 4321"}; });
  const auto* none = std::get_if<platform::NoChannel>(&claim);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->reason, "the running launcher was still busy after 2000 ms");
  EXPECT_LE(now - start, std::chrono::milliseconds(2000)) << "never past the deadline";
  EXPECT_GE(timeouts.size(), 8u) << "asked again through the whole time";
  for (const auto pause : pauses) {
    EXPECT_GE(pause, std::chrono::milliseconds(100));
    EXPECT_LE(pause, std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(std::ranges::is_sorted(timeouts, std::greater<>())) << "one deadline throughout";
}

TEST_F(PatientClaimTest, AnyOtherOutcomeAfterABusyOneIsTheResult) {
  const auto refused = claim_with(
      [](int n) { return platform::LaunchHandedOver{n < 3 ? "busy 4321" : "refused 4321"}; });
  ASSERT_TRUE(std::holds_alternative<platform::LaunchHandedOver>(refused));
  EXPECT_EQ(std::get<platform::LaunchHandedOver>(refused).reply, "refused 4321");
  EXPECT_EQ(timeouts.size(), 3u);

  // The running launcher ended between two tries: this start claims the channel.
  timeouts.clear();
  const auto claimed = claim_with([](int n) -> platform::ChannelClaim {
    if (n == 1) return platform::LaunchHandedOver{"busy 4321"};
    return platform::ChannelClaimed{};
  });
  EXPECT_TRUE(std::holds_alternative<platform::ChannelClaimed>(claimed));
  EXPECT_EQ(timeouts.size(), 2u);
  // A foreign answer is not "busy": it is not asked again.
  timeouts.clear();
  claim_with([](int) { return platform::LaunchHandedOver{"busy"}; });
  EXPECT_EQ(timeouts.size(), 1u);
}

TEST_F(LauncherHandOverTest, TheLauncherReceivesLaterStartsOnceItsShellExists) {
  os.args = {"--token", "QV-first-token"};
  platform::HandOverReceiver receive;
  std::vector<std::size_t> windows_when_received;
  std::vector<std::size_t> started_with_windows;
  loop.before_run = [&] {
    ASSERT_TRUE(receive) << "the listener is started before the loop runs";
    // Handed launches wait in the queue until the loop runs: after the shell window exists.
    windows_when_received.push_back(loop.target.windows.size());
    EXPECT_EQ(receive(R"({"api":"https://b.example","open":["https://p.example"]})"),
              "accepted " + std::to_string(platform::current_process_id()));
    EXPECT_EQ(receive("garbage"), "refused " + std::to_string(platform::current_process_id()));
  };
  loop.user_events.push_back(platform::CloseRequested{100});
  EXPECT_EQ(start(platform::ChannelClaimed{std::make_unique<FakeListener>(
                &receive, [&] { started_with_windows.push_back(loop.target.windows.size()); })}),
            0);

  EXPECT_EQ(windows_when_received, std::vector<std::size_t>{1});
  EXPECT_EQ(started_with_windows, std::vector<std::size_t>{0})
      << "answered before the shell is built";
  EXPECT_EQ(std::ranges::count(loop.world->lifecycle, "window 100 focused"), 1);
  ASSERT_FALSE(loop.target.web_views.empty());
  // The shell view went first; it was loaded again for the second start (no token of its own).
  EXPECT_EQ(loop.target.web_view_settings.at(0).start_url,
            shell_start_url("http://127.0.0.1:4000", std::string("QV-first-token")));
  ASSERT_EQ(loop.target.window_attributes.size(), 2u) << "the shell and the handed page";
  EXPECT_EQ(loop.target.window_attributes[1].title, "p.example - QOVA Velto");
  const Strings& lines = log.lines;
  EXPECT_NE(std::ranges::find(lines, line("hand-over refused: not a JSON object")), lines.end());
  EXPECT_NE(std::ranges::find(lines, line("handed launch: shell loaded again with API base "
                                          "https://b.example (without a session token)")),
            lines.end());
}

}  // namespace
}  // namespace velto

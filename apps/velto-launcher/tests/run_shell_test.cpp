#include "shell/run_shell.hpp"
#include "pages/start_url.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "fakes/fake_os.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"

namespace velto {
namespace {

using Strings = std::vector<std::string>;
using testing::FakeEventLoop;
using testing::LogCapture;
using LoopResult = std::expected<std::unique_ptr<platform::EventLoop>, std::string>;

// Collects what is written to file descriptor 2 while it lives.
class StandardErrorCapture {
 public:
  StandardErrorCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
#ifdef _WIN32
    // The Windows writer uses the process's standard-error handle, not descriptor 2.
    saved_handle_ = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(fileno(file_))));
#endif
  }
  ~StandardErrorCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
      out.append(buffer, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
#ifdef _WIN32
    SetStdHandle(STD_ERROR_HANDLE, saved_handle_);
#endif
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
#ifdef _WIN32
  HANDLE saved_handle_ = nullptr;
#endif
};

class RunShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(web_root);
    std::ofstream(web_root / "index.html") << "<!doctype html><title>Shell</title>";
    config.web_root = web_root.string();
  }
  void TearDown() override { std::filesystem::remove_all(web_root); }

  // Runs the shell over `loop`, which outlives the call.
  int run(FakeEventLoop& loop) {
    return run_shell(config, os, [&loop]() -> LoopResult {
      return std::make_unique<testing::BorrowedEventLoop>(loop);
    });
  }

  std::filesystem::path web_root =
      std::filesystem::temp_directory_path() /
      ("velto-run-shell-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  LaunchConfig config{"", "http://127.0.0.1:4000", std::nullopt, {}};
  testing::FakeOs os;
  FakeEventLoop fake;
  LogCapture log;
};

TEST_F(RunShellTest, QueuesOpenPagesBeforeTheWindowAndRunsUntilTheShellCloses) {
  config.session_token = "vt_abc";
  config.open_urls = {"https://a.example/", "", "not a url"};
  std::size_t queued_at_window = 0;
  fake.target.before_create_window = [&] { queued_at_window = fake.queue->events.size(); };
  fake.before_run = [&] {
    // The shell page talks to the host and changes its title; it loads through the scheme.
    const platform::WebViewSettings& shell = fake.target.web_view_settings.at(0);
    shell.on_message(R"({"cmd":"list_pages"})");
    shell.on_document_title("Velto");
    const platform::SchemeResponse response = shell.scheme->handler("velto://localhost/index.html");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<!doctype html><title>Shell</title>");
  };
  fake.user_events.push_back(platform::CloseRequested{100});

  EXPECT_EQ(run(fake), 0);

  EXPECT_EQ(queued_at_window, 3u);
  ASSERT_EQ(fake.target.window_attributes.size(), 2u);  // the shell, then one page
  EXPECT_EQ(fake.target.window_attributes[0].title, "QOVA Velto");
  EXPECT_EQ(fake.target.window_attributes[0].inner_width, 1440.0);
  EXPECT_EQ(fake.target.window_attributes[0].inner_height, 900.0);
  const platform::WebViewSettings& shell = fake.target.web_view_settings.at(0);
  EXPECT_EQ(shell.start_url, "velto://localhost/?api=http://127.0.0.1:4000&token=vt_abc");
  EXPECT_FALSE(shell.developer_tools);
  ASSERT_TRUE(shell.scheme.has_value());
  EXPECT_EQ(shell.scheme->name, "velto");
  ASSERT_TRUE(shell.on_navigation);
  ASSERT_TRUE(shell.on_new_window);
  EXPECT_FALSE(shell.on_page_load);

  ASSERT_EQ(fake.delivered.size(), 5u);
  EXPECT_EQ(debug_text(std::get<AppEvent>(fake.delivered[0])),
            R"(OpenPage { url: "https://a.example/" })");
  EXPECT_EQ(debug_text(std::get<AppEvent>(fake.delivered[1])), R"(OpenPage { url: "" })");
  EXPECT_EQ(debug_text(std::get<AppEvent>(fake.delivered[2])), R"(OpenPage { url: "not a url" })");
  EXPECT_EQ(debug_text(std::get<AppEvent>(fake.delivered[3])), "ListPages");
  EXPECT_EQ(log.lines, (Strings{"[QOVA Velto] shell event -> open\n",
                                "[QOVA Velto] open_page -> spawned pid 1 (https://a.example)\n",
                                "[QOVA Velto] OpenPage refused non-http url: ''\n",
                                "[QOVA Velto] shell event -> denied\n",
                                "[QOVA Velto] OpenPage refused non-http url: 'not a url'\n",
                                "[QOVA Velto] shell event -> denied\n",
                                "[QOVA Velto] list_pages -> 1 window(s)\n",
                                "[QOVA Velto] shell event -> snapshot\n"}));
  // The shell view is guarded: it stays on its own documents.
  EXPECT_EQ(shell.on_navigation("velto://localhost/index.html"),
            platform::NavigationDecision::allow);
  EXPECT_EQ(shell.on_navigation("https://a.example/"), platform::NavigationDecision::cancel);
  // The handler state (pages, shell web view) goes with the handler; the shell window after.
  EXPECT_EQ(
      fake.world->lifecycle,
      (Strings{"window 101 destroyed", "webview in window 101 destroyed",
               "webview in window 100 destroyed", "handler released", "window 100 destroyed"}));
}

// The shell view hears of its engine process like a page does, and its lines name the shell.
TEST_F(RunShellTest, ShellProcessLinesNameTheShell) {
  fake.before_run = [&] {
    const platform::WebViewSettings& shell = fake.target.web_view_settings.at(0);
    ASSERT_TRUE(shell.on_process_failed && shell.on_responsiveness);
    shell.on_process_failed("crashed", true);
    shell.on_process_failed("out of memory", false);
    shell.on_responsiveness(false);
    shell.on_responsiveness(true);
  };
  EXPECT_EQ(run(fake), -1);
  EXPECT_EQ(log.lines, (Strings{"[QOVA Velto] shell web process failed (crashed): reloading\n",
                                "[QOVA Velto] shell web process failed (out of memory): left as it "
                                "is\n",
                                "[QOVA Velto] shell web process not responding\n",
                                "[QOVA Velto] shell web process responding again\n"}));
}

TEST_F(RunShellTest, StartUrlWithoutTokenEndsAfterTheApiBase) {
  config.api_base = "https://api.example:8443/v1?x=a b&y=%41";
  EXPECT_EQ(run(fake), -1);  // the fake loop ran out of events
  EXPECT_EQ(fake.target.web_view_settings.at(0).start_url,
            "velto://localhost/?api=https://api.example:8443/v1?x=a%20b%26y=%2541");
}

// Only the bytes that change how a query is read are escaped; ordinary values keep theirs.
TEST_F(RunShellTest, StartUrlValuesAreEscapedExactlyWhereTheQueryWouldChange) {
  const struct {
    std::string api, token, url;
  } cases[] = {
      {"http://127.0.0.1:4000", "QV-abc.DEF_123~",
       "velto://localhost/?api=http://127.0.0.1:4000&token=QV-abc.DEF_123~"},
      {"https://x.example&token=QV-evil", "QV-good",
       "velto://localhost/?api=https://x.example%26token=QV-evil&token=QV-good"},
      {"https://h/a#b%c+d e", "QV-a&b#c%d+e f",
       "velto://localhost/?api=https://h/a%23b%25c%2Bd%20e&token=QV-a%26b%23c%25d%2Be%20f"},
      {"https://h/\xC3\xA9\n\x7F", "QV-\t\x01=?/:@",
       "velto://localhost/?api=https://h/%C3%A9%0A%7F&token=QV-%09%01=?/:@"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_start_url(c.api, c.token), c.url) << c.api;
    // The URL is the one record of the shell's start: it reads back to exactly its parts.
    EXPECT_EQ(read_shell_start_url(c.url), (ShellStartParts{c.api, c.token})) << c.url;
  }
  EXPECT_EQ(read_shell_start_url(shell_start_url("https://x.example", std::nullopt)),
            (ShellStartParts{"https://x.example", std::nullopt}));
}

TEST_F(RunShellTest, OnlyAStartUrlOfTheShellsOwnFormReadsBack) {
  for (const std::string_view url :
       {"", "velto://localhost/", "velto://localhost/?token=QV-abcdefgh",
        "https://evil.example/?api=https://x.example", "VELTO://localhost/?api=https://x",
        "velto://localhost/?api=https://x&other=1", "velto://localhost/?api=https://x%2",
        "velto://localhost/?api=https://x%zz", "velto://localhost/?api=https://x%2a",
        "velto://localhost/?api=https://x&token=QV-a&token=QV-b"}) {
    EXPECT_EQ(read_shell_start_url(url), std::nullopt) << url;
  }
}

TEST_F(RunShellTest, TitleLinesFollowTheEnvironmentVariable) {
  struct Case {
    std::optional<std::string> value;
    Strings lines;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {"", {"[QOVA Velto] title: A \"b\"\n", "[QOVA Velto] title: \n"}},
      {"0", {"[QOVA Velto] title: A \"b\"\n", "[QOVA Velto] title: \n"}},
  };
  for (const Case& c : cases) {
    FakeEventLoop this_loop;
    os.env.clear();
    if (c.value) os.env["VELTO_TITLE_LOG"] = *c.value;
    run(this_loop);
    log.lines.clear();
    const auto& on_title = this_loop.target.web_view_settings.at(0).on_document_title;
    on_title("A \"b\"");
    on_title("");
    EXPECT_EQ(log.lines, c.lines) << c.value.value_or("(unset)");
  }
}

// A title is page text, and an engine may report the start URL as the title before the page
// names one: neither a token nor a forged line gets through.
TEST_F(RunShellTest, TitleLinesCarryNoTokenAndNoLineBreak) {
  os.env["VELTO_TITLE_LOG"] = "1";
  config.session_token = "QV-secret-token";
  run(fake);
  log.lines.clear();
  const auto& on_title = fake.target.web_view_settings.at(0).on_document_title;
  on_title(fake.target.web_view_settings.at(0).start_url);
  on_title("x\n[QOVA Velto] forged QV-secret-token");
  EXPECT_EQ(log.lines,
            (Strings{"[QOVA Velto] title: velto://localhost/?api=http://127.0.0.1:4000&token=…\n",
                     "[QOVA Velto] title: x\\x0A[QOVA Velto] forged …\n"}));
}

TEST_F(RunShellTest, FailedOpenPostsAreLoggedAndTheRestGoOn) {
  config.open_urls = {"https://a.example", "x"};
  fake.queue->closed = true;
  run(fake);
  EXPECT_EQ(
      log.lines,
      (Strings{"[QOVA Velto] --open queue failed: EventLoopClosed(OpenPage { url: "
               "\"https://a.example\" })\n",
               "[QOVA Velto] --open queue failed: EventLoopClosed(OpenPage { url: \"x\" })\n"}));
  EXPECT_TRUE(fake.ran);
}

TEST_F(RunShellTest, FatalStopsWriteTheirMessageAndReturnTheFatalStatus) {
  struct Case {
    std::string_view name;
    std::optional<std::string> loop_error, window_error, web_view_error;
    std::string_view written;
  };
  const Case cases[] = {
      {"event loop", "cannot open display", std::nullopt, std::nullopt, "cannot open display\n"},
      {"window", std::nullopt, "no screen", std::nullopt, "Failed to create window: no screen\n"},
      {"web view", std::nullopt, std::nullopt, "WebView2 error: 0x80004005",
       "Failed to create WebView: WebView2 error: 0x80004005\n"},
  };
  for (const Case& c : cases) {
    FakeEventLoop this_loop;
    this_loop.target.fail_window = c.window_error;
    this_loop.target.fail_web_view = c.web_view_error;
    config.open_urls = {"https://a.example"};
    log.lines.clear();
    StandardErrorCapture standard_error;
    const int status = run_shell(config, os, [&]() -> LoopResult {
      if (c.loop_error) return std::unexpected(*c.loop_error);
      return std::make_unique<testing::BorrowedEventLoop>(this_loop);
    });
    EXPECT_EQ(status, kFatalExitStatus) << c.name;
    EXPECT_EQ(standard_error.text(), c.written) << c.name;
    EXPECT_TRUE(log.lines.empty()) << c.name;
    EXPECT_FALSE(this_loop.ran) << c.name;
  }
}

}  // namespace
}  // namespace velto

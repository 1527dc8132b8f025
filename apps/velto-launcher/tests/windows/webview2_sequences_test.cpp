// The WebView2 adapter replaying the runtime's documented event sequences (see the table in
// webview2_fake_runtime.hpp): loads, captures across navigations, and recovery from process
// failures.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"
#include "pages/capture.hpp"
#include "pages/page_callbacks.hpp"
#include "platform/windows/webview2_environment.hpp"
#include "platform/windows/webview2_web_view.hpp"
#include "windows/webview2_fake_runtime.hpp"
#include "windows/webview2_test_window.hpp"

namespace velto {
namespace {

using namespace testing::wv2fake;
using platform::WebViewSettings;
using testing::ParentWindow;

class WebView2SequenceTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::WebView> page_view(Runtime& runtime, WebViewSettings settings) {
    auto view =
        platform::create_webview2_web_view(parent.hwnd, std::move(settings), runtime.starter());
    EXPECT_TRUE(view.has_value()) << (view ? "" : view.error());
    queue->events.clear();
    runtime.source = L"https://example.com/a";
    return view ? std::move(*view) : nullptr;
  }
  std::unique_ptr<platform::WebView> page_view(Runtime& runtime) {
    return page_view(runtime, page_web_view_settings("https://example.com/a", proxy, 9));
  }

  WebViewSettings shell_settings() {
    WebViewSettings settings;
    settings.start_url = "velto://localhost/?api=http://127.0.0.1:4000&token=tok";
    settings.scheme =
        platform::PrivateScheme{"velto", [](std::string_view) {
                                  return platform::SchemeResponse{200, {}, "<p>hi</p>"};
                                }};
    settings.on_message = [](std::string) {};
    settings.on_process_failed = [this](std::string reason, bool reloading) {
      failures.emplace_back(std::move(reason), reloading);
    };
    return settings;
  }

  template <class Event>
  std::vector<Event> events() const {
    std::vector<Event> found;
    for (const auto& event : queue->events) {
      if (const auto* wanted = std::get_if<Event>(&event)) found.push_back(*wanted);
    }
    return found;
  }

  ParentWindow parent;
  std::shared_ptr<testing::FakeQueue> queue = std::make_shared<testing::FakeQueue>();
  platform::EventProxy proxy{queue};
  std::vector<std::pair<std::string, bool>> failures;
};

TEST_F(WebView2SequenceTest, LoadIsACommittedDocumentWhateverOrderTheRuntimeUses) {
  struct Case {
    const char* row;
    std::optional<std::string> load;  // the one load's address, or none
  };
  const Case cases[] = {
      {"ordinary load", "https://example.com/a"},
      {"redirect", "https://example.com/new"},
      {"404 page", "https://example.com/missing"},
      {"DNS error page", "https://nowhere.invalid/"},
      {"204 reported as a failure", std::nullopt},
      {"204 reported as a success", std::nullopt},
      {"download, completion first", std::nullopt},
      {"download, DownloadStarting first", std::nullopt},
      {"cancelled navigation", std::nullopt},
      {"stopped load", std::nullopt},
      {"fragment or pushState, no navigation events", std::nullopt},
      {"fragment or pushState, with NavigationStarting and NavigationCompleted", std::nullopt},
      {"window.open handled", std::nullopt},
      {"certificate error on a navigation", std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(documented(c.row).name, std::string(c.row));
    Runtime runtime;
    auto view = page_view(runtime);
    ASSERT_NE(view, nullptr);
    testing::LogCapture log;
    Player player(runtime);
    player.play(documented(c.row));
    const auto loads = events<LoadFinished>();
    if (c.load) {
      ASSERT_EQ(loads.size(), 1u) << c.row;
      EXPECT_EQ(loads[0].page_id, 9u);
      EXPECT_EQ(loads[0].url, *c.load) << c.row;
    } else {
      EXPECT_TRUE(loads.empty()) << c.row << ": the old document stays, nothing to capture";
    }
  }
}

TEST_F(WebView2SequenceTest, DownloadAndCancelAndNewWindowKeepTheirOwnOutcomes) {
  Runtime runtime;
  auto view = page_view(runtime);
  ASSERT_NE(view, nullptr);
  testing::LogCapture log;
  Player player(runtime);
  player.play(documented("download, completion first"));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[QOVA Velto] page 9 download refused: "
                                                 "'https://example.com/f.zip'\n"}));
  player.play(documented("cancelled navigation"));
  EXPECT_EQ(player.cancelled.back(), TRUE);
  player.play(documented("window.open handled"));
  const auto opened = events<OpenPage>();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].url, "https://example.org/");
}

TEST_F(WebView2SequenceTest, CaptureResultFromAReplacedDocumentIsDropped) {
  const auto with_capture = [](const char* row) {
    // A capture of the document that stays, across a same-document navigation.
    std::vector<Step> steps{mark()};
    for (const Step& step : documented(row).steps) steps.push_back(step);
    steps.push_back(script_result(L"\"<a/>\""));
    return steps;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::optional<std::string> captured;  // the markup handed on, or none (dropped)
  };
  const Case cases[] = {
      {"script started after NavigationStarting, result after ContentLoading",
       documented("script started after NavigationStarting, result after ContentLoading").steps,
       std::nullopt},
      {"script started after NavigationStarting, result before ContentLoading",
       documented("script started after NavigationStarting, result before ContentLoading").steps,
       std::nullopt},
      {"script started before a navigation that commits",
       documented("script started before a navigation that commits").steps, std::nullopt},
      {"script started after NavigationStarting of a download",
       documented("script started after NavigationStarting of a download").steps, "<a/>"},
      {"fragment, no navigation events",
       with_capture("fragment or pushState, no navigation events"), "<a/>"},
      {"fragment, with NavigationStarting and NavigationCompleted",
       with_capture("fragment or pushState, with NavigationStarting and NavigationCompleted"),
       "<a/>"},
  };
  for (const Case& c : cases) {
    Runtime runtime;
    auto view = page_view(runtime);
    ASSERT_NE(view, nullptr);
    testing::LogCapture log;
    Player player(runtime);
    player.on_mark = [&] {
      const auto started = view->evaluate_script(
          std::string(kCaptureScript), make_capture_callback(proxy, 9, "https://example.com/a"));
      EXPECT_TRUE(started.has_value()) << c.name;
    };
    player.play({c.name.c_str(), "", c.steps});
    const auto captured = events<PageCaptured>();
    ASSERT_EQ(captured.size(), 1u) << c.name << ": the capture ends either way";
    EXPECT_EQ(captured[0].url, "https://example.com/a");
    if (c.captured) {
      EXPECT_FALSE(captured[0].document_replaced) << c.name;
      EXPECT_EQ(captured[0].html, *c.captured) << c.name;
    } else {
      EXPECT_TRUE(captured[0].document_replaced)
          << c.name << ": another document's markup under A's address";
      EXPECT_TRUE(captured[0].html.empty()) << c.name;
      // The handler says it was dropped, when it hears of it.
      EXPECT_TRUE(log.lines.empty()) << c.name;
    }
  }
}

TEST_F(WebView2SequenceTest, CaptureStartsOnlyInAnHttpDocumentOfThePage) {
  struct Case {
    const wchar_t* source;
    bool starts;
  };
  const Case cases[] = {{L"about:blank", false},
                        {L"data:text/html,<p>x</p>", false},
                        {L"file:///C:/Users/me/secret.html", false},
                        {L"http://127.0.0.1:8000/", true},
                        {L"https://example.com/a", true}};
  Runtime runtime;
  auto view = page_view(runtime);
  ASSERT_NE(view, nullptr);
  for (const Case& c : cases) {
    runtime.source = c.source;
    const auto started = view->evaluate_script("x", [](platform::ScriptResult) {});
    EXPECT_EQ(started.has_value(), c.starts);
  }
  EXPECT_EQ(runtime.scripts.size(), 2u) << "refused ones never reach the runtime";
}

TEST_F(WebView2SequenceTest, CrashedPageRendererIsReloadedOnceAMinuteAndScriptsWaitForIt) {
  Runtime runtime;
  auto view = page_view(runtime);
  ASSERT_NE(view, nullptr);
  testing::LogCapture log;
  Player player(runtime);
  player.raise(process_failed(3 /* a frame's own renderer */, 3, 1));
  player.raise(process_failed(6 /* GPU: restarted by the runtime */, 3, 1));
  EXPECT_TRUE(log.lines.empty());

  // The error page (in the row that commits one) is not the page's document coming back.
  player.play(documented("renderer crash, error page committed"));
  EXPECT_EQ(runtime.reloads, 1);
  EXPECT_FALSE(view->evaluate_script("x", [](platform::ScriptResult) {}).has_value())
      << "nothing meant for the old document reaches the one the reload brings";
  player.raise(starting(91, L"https://example.com/a"));
  player.raise(loading(91));
  EXPECT_TRUE(view->evaluate_script("x", [](platform::ScriptResult) {}).has_value());

  player.play(documented("renderer crash"));
  EXPECT_EQ(runtime.reloads, 1) << "a second failure within a minute is left as it is";
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "[QOVA Velto] page 9 web process failed (renderer ended: crashed): reloading\n",
                "[QOVA Velto] page 9 web process failed (renderer ended: crashed): left as it "
                "is\n"}));
}

TEST_F(WebView2SequenceTest, UnresponsiveRendererIsReportedOncePerHangAndNeverReloaded) {
  Runtime runtime;
  std::vector<bool> responsive;
  WebViewSettings settings = page_web_view_settings("https://example.com/a", proxy, 9);
  settings.on_responsiveness = [&](bool answers) { responsive.push_back(answers); };
  auto view = page_view(runtime, std::move(settings));
  ASSERT_NE(view, nullptr);
  testing::LogCapture log;
  Player player(runtime);
  player.play(documented("renderer unresponsive"));
  EXPECT_EQ(responsive, std::vector<bool>{false}) << "the repeated reports are one hang";
  EXPECT_EQ(runtime.reloads, 0);
  EXPECT_TRUE(log.lines.empty()) << "not a failure";

  // The runtime never says the renderer answers again: a probe script it runs does.
  ASSERT_EQ(runtime.scripts.size(), 1u);
  runtime.scripts[0].handler->Invoke(S_OK, L"0");
  EXPECT_EQ(responsive, (std::vector<bool>{false, true}));

  player.play(documented("renderer unresponsive"));
  EXPECT_EQ(responsive, (std::vector<bool>{false, true, false})) << "a new hang, a new line";
  // A new document also shows the renderer answering.
  player.raise(starting(7, L"https://example.com/b"));
  player.raise(loading(7));
  EXPECT_EQ(responsive, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(runtime.reloads, 0);
}

TEST_F(WebView2SequenceTest, ShellRendererExitLoadsTheLatestStartUrlAgain) {
  Runtime runtime;
  auto view = platform::create_webview2_web_view(parent.hwnd, shell_settings(), runtime.starter());
  ASSERT_TRUE(view.has_value()) << view.error();
  auto& shell = **view;
  // What is meant for the shell never reaches a document that is not the shell's.
  runtime.source = L"https://attacker.example/";
  EXPECT_FALSE(shell.evaluate_script("window.__velto_event('closed')").has_value());
  EXPECT_TRUE(runtime.scripts.empty());
  // A second launch handed the shell a new start URL.
  ASSERT_TRUE(shell.load_url("velto://localhost/?api=http://127.0.0.1:4000&token=new"));
  runtime.source = L"https://velto.invalid/?api=http://127.0.0.1:4000&token=new";
  ASSERT_TRUE(shell.evaluate_script("window.velto && 1").has_value());
  const std::size_t navigations = runtime.views.back()->navigations.size();

  Player player(runtime);
  player.play(documented("renderer crash"));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], std::make_pair(std::string("renderer ended: crashed"), true));
  EXPECT_EQ(runtime.views.back()->navigations.size(), navigations + 1);
  EXPECT_EQ(runtime.navigated, L"https://velto.invalid/?api=http://127.0.0.1:4000&token=new");
  EXPECT_EQ(runtime.reloads, 0) << "the start URL, not whatever the dead document showed";

  // Events for the shell while it is down are refused, not queued for the new document.
  const std::size_t scripts = runtime.scripts.size();
  EXPECT_FALSE(shell.evaluate_script("window.__velto_event('closed')").has_value());
  player.raise(starting(8, L"https://velto.invalid/?api=http://127.0.0.1:4000&token=new"));
  player.raise(loading(8));
  EXPECT_TRUE(shell.evaluate_script("window.__velto_event('closed')").has_value());
  EXPECT_EQ(runtime.scripts.size(), scripts + 1);

  // A frame renderer of the shell counts as the shell's own; a second failure in a minute
  // leaves it as it is.
  player.raise(process_failed(3 /* FRAME_RENDER_PROCESS_EXITED */, 5 /* OUT_OF_MEMORY */, 1));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1], std::make_pair(std::string("frame renderer ended: out of memory"), false));
  EXPECT_EQ(runtime.views.back()->navigations.size(), navigations + 1);
}

TEST_F(WebView2SequenceTest, BrowserProcessExitBuildsEveryViewAgainOnItsWindow) {
  Runtime runtime;
  auto environment = platform::WebView2Environment::start(runtime.starter());
  ASSERT_TRUE(environment.has_value()) << environment.error();
  ParentWindow shell_window;
  ParentWindow page_window;
  auto shell =
      platform::create_webview2_web_view(shell_window.hwnd, shell_settings(), *environment);
  ASSERT_TRUE(shell.has_value()) << shell.error();
  auto page = platform::create_webview2_web_view(
      page_window.hwnd, page_web_view_settings("https://example.com/", proxy, 9), *environment);
  ASSERT_TRUE(page.has_value()) << page.error();
  const std::weak_ptr<platform::WebView2Environment> shared = *environment;
  environment->reset();  // the views hold it
  EXPECT_EQ(runtime.environment_starts, 1) << "one environment for every view";
  ASSERT_EQ(runtime.views.size(), 2u);

  Player player(runtime);  // on the page, the latest view
  player.play(documented("ordinary load"));
  const auto exit_on = [&](std::size_t view) {
    const Step& exit = documented("browser process exit").steps.front();
    const auto args = com_ptr<ICoreWebView2ProcessFailedEventArgs>::attach(
        new ProcessFailedArgs(exit.kind, exit.reason, exit.exit_code));
    runtime.views[view]->process_failed_handler->Invoke(runtime.views[view]->webview, args.get());
  };

  testing::LogCapture log;
  exit_on(0);
  exit_on(1);  // every view hears the same exit
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[QOVA Velto] WebView2 browser process exited (unexpectedly, exit "
                           "code 1): creating the web views again\n"}));
  const auto refused = (*page)->evaluate_script("1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "the WebView2 browser process ended; the web view is being created again");

  ASSERT_TRUE(pump_until([&] { return runtime.views.size() == 4u && log.lines.size() == 2u; }))
      << runtime.views.size() << " views, " << log.lines.size() << " lines";
  EXPECT_EQ(runtime.environment_starts, 2);
  ASSERT_EQ(runtime.views.size(), 4u);
  EXPECT_EQ(runtime.views[2]->parent, shell_window.hwnd);
  EXPECT_EQ(
      runtime.views[2]->navigations,
      std::vector<std::wstring>{L"https://velto.invalid/?api=http://127.0.0.1:4000&token=tok"});
  EXPECT_EQ(runtime.views[3]->parent, page_window.hwnd);
  EXPECT_EQ(runtime.views[3]->navigations, std::vector<std::wstring>{L"https://example.com/a"})
      << "the page at the address it showed";
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1],
            "[QOVA Velto] WebView2 browser process started again: 2 web views created again\n");
  runtime.source = L"https://example.com/a";
  EXPECT_TRUE((*page)->evaluate_script("1").has_value());

  // Again within a minute: left as it is, no loop.
  exit_on(2);
  exit_on(3);
  ParentWindow late_window;
  const auto late = platform::create_webview2_web_view(
      late_window.hwnd, page_web_view_settings("https://example.com/", proxy, 10), shared.lock());
  ASSERT_FALSE(late.has_value()) << "no view on an environment without a browser process";
  EXPECT_EQ(late.error(),
            "WebView2 error: the browser process ended and has not been started again");
  drain_messages();
  EXPECT_EQ(runtime.environment_starts, 2);
  EXPECT_EQ(runtime.views.size(), 4u);
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[2],
            "[QOVA Velto] WebView2 browser process exited again within a minute (unexpectedly, "
            "exit code 1): the web views are left as they are\n");
  EXPECT_FALSE((*page)->evaluate_script("1").has_value());
}

TEST_F(WebView2SequenceTest, EnvironmentRefusedForAQuickRelaunchIsTriedOnceMore) {
  struct Case {
    const char* name;
    std::vector<HRESULT> starts;       // immediate answers
    std::vector<HRESULT> completions;  // completion answers
    int environment_starts;
    HRESULT error;  // S_OK: created
  };
  const Case cases[] = {
      {"busy, then ready", {}, {HRESULT_FROM_WIN32(ERROR_BUSY)}, 2, S_OK},
      {"invalid state at once, then ready", {HRESULT_FROM_WIN32(ERROR_INVALID_STATE)}, {}, 2, S_OK},
      {"still busy",
       {},
       {HRESULT_FROM_WIN32(ERROR_BUSY), HRESULT_FROM_WIN32(ERROR_BUSY)},
       2,
       HRESULT_FROM_WIN32(ERROR_BUSY)},
      {"access denied is no relaunch", {}, {E_ACCESSDENIED}, 1, E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    Runtime runtime;
    runtime.start_results = c.starts;
    runtime.environment_results = c.completions;
    auto environment = platform::WebView2Environment::start(runtime.starter());
    EXPECT_EQ(runtime.environment_starts, c.environment_starts) << c.name;
    if (c.error == S_OK) {
      EXPECT_TRUE(environment.has_value()) << c.name;
    } else {
      ASSERT_FALSE(environment.has_value()) << c.name;
      char prefix[40];
      std::snprintf(prefix, sizeof prefix, "WebView2 error: 0x%08lX ",
                    static_cast<unsigned long>(c.error));
      EXPECT_TRUE(environment.error().starts_with(prefix)) << c.name << ": " << environment.error();
    }
  }
}

TEST_F(WebView2SequenceTest, ControllerRefusedForAQuickRelaunchIsAskedForOnceMore) {
  struct Case {
    const char* name;
    std::vector<HRESULT> answers;
    int requests;
    bool created;
  };
  const Case cases[] = {
      {"invalid state, then ready", {HRESULT_FROM_WIN32(ERROR_INVALID_STATE)}, 2, true},
      {"busy twice", {HRESULT_FROM_WIN32(ERROR_BUSY), HRESULT_FROM_WIN32(ERROR_BUSY)}, 2, false},
      {"out of memory is no relaunch", {E_OUTOFMEMORY}, 1, false},
  };
  for (const Case& c : cases) {
    Runtime runtime;
    runtime.controller_results = c.answers;
    const auto view = platform::create_webview2_web_view(
        parent.hwnd, page_web_view_settings("https://example.com/", proxy, 9), runtime.starter());
    EXPECT_EQ(view.has_value(), c.created) << c.name;
    EXPECT_EQ(runtime.controller_requests, c.requests) << c.name;
  }
}

}  // namespace
}  // namespace velto

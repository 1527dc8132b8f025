// A page closed while its capture is under way, through the real handler and the WebView2
// adapter over the fake runtime: the controller stays open, hidden, until the completion
// comes or the deadline passes.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"
#include "pages/event_handler.hpp"
#include "pages/handler_state.hpp"
#include "platform/windows/webview2_web_view.hpp"
#include "platform/windows/window.hpp"
#include "windows/webview2_fake_runtime.hpp"

namespace velto {
namespace {

using namespace testing::wv2fake;
using Strings = std::vector<std::string>;

// Real Win32 windows, and web views from the fake runtime.
class FakeRuntimeTarget final : public platform::WindowTarget {
 public:
  explicit FakeRuntimeTarget(Runtime& runtime) : runtime_(runtime) {}
  std::expected<std::unique_ptr<platform::Window>, std::string> create_window(
      const platform::WindowAttributes& attributes) override {
    auto window = platform::create_win32_window(attributes);
    if (!window) return std::unexpected(window.error());
    return std::unique_ptr<platform::Window>(std::move(*window));
  }
  std::expected<std::unique_ptr<platform::WebView>, std::string> create_web_view(
      platform::Window& parent, platform::WebViewSettings settings) override {
    auto& window = dynamic_cast<platform::Win32Window&>(parent);
    return platform::create_webview2_web_view(window.hwnd(), std::move(settings),
                                              runtime_.starter());
  }

 private:
  Runtime& runtime_;
};

class WebView2ClosingPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto shell_view = std::make_unique<testing::FakeWebView>(world, 1, platform::WebViewSettings{});
    shell = shell_view.get();
    state = std::make_unique<HandlerState>(
        HandlerState{platform::EventProxy(queue), std::move(shell_view), {}, 1, 1});
  }

  void handle(platform::LoopEvent event) {
    platform::ControlFlow flow;
    handle_loop_event(*state, std::move(event), target, flow);
  }
  void pump() {
    while (auto event = queue->pop()) handle(std::move(*event));
  }

  // Opens page 1, whose load starts a capture that the runtime holds.
  HWND open_page_with_a_capture() {
    handle(AppEvent{OpenPage{"https://example.com/a"}});
    runtime.source = L"https://example.com/a";
    handle(AppEvent{LoadFinished{1, "https://example.com/a"}});
    EXPECT_EQ(runtime.scripts.size(), 1u);
    return runtime.parent;
  }

  // The shell events raised so far, each the kind and its detail as script text.
  std::size_t shell_events_of(std::string_view kind) const {
    const std::string wanted = "\"kind\":\"" + std::string(kind) + "\"";
    return static_cast<std::size_t>(std::count_if(
        shell->scripts.begin(), shell->scripts.end(),
        [&](const std::string& script) { return script.find(wanted) != std::string::npos; }));
  }

  Runtime runtime;
  FakeRuntimeTarget target{runtime};
  std::shared_ptr<testing::FakeWorld> world = std::make_shared<testing::FakeWorld>();
  std::shared_ptr<testing::FakeQueue> queue = std::make_shared<testing::FakeQueue>();
  testing::FakeWebView* shell = nullptr;
  std::unique_ptr<HandlerState> state;
  testing::LogCapture log;
};

TEST_F(WebView2ClosingPageTest, CompletionAfterTheCloseStillReachesTheShell) {
  const HWND page_window = open_page_with_a_capture();
  handle(AppEvent{ClosePage{1}});
  EXPECT_EQ(shell_events_of("closed"), 1u);
  EXPECT_TRUE(IsWindow(page_window)) << "kept for the capture";
  EXPECT_FALSE(IsWindowVisible(page_window)) << "but off the screen";
  EXPECT_FALSE(runtime.closed);

  runtime.scripts[0].handler->Invoke(S_OK, L"\"<p>kept</p>\"");
  pump();
  ASSERT_EQ(shell_events_of("load"), 1u);
  EXPECT_NE(shell->scripts.back().find(R"("html":"<p>kept</p>")"), std::string::npos)
      << shell->scripts.back();
  // Released with the last capture: the controller closed while its window still existed.
  EXPECT_TRUE(runtime.closed);
  EXPECT_TRUE(runtime.parent_alive_at_close);
  EXPECT_FALSE(IsWindow(page_window));

  queue->elapse_timers();
  pump();
  EXPECT_EQ(shell_events_of("load"), 1u);
}

TEST_F(WebView2ClosingPageTest, CompletionThatNeverComesIsReleasedAtTheDeadline) {
  const HWND page_window = open_page_with_a_capture();
  // What a runtime would still call after Close, though the reference says it does not.
  const auto late = runtime.scripts[0].handler;
  handle(AppEvent{ClosePage{1}});
  log.lines.clear();
  ASSERT_EQ(queue->timers.size(), 1u);

  queue->elapse_timers();
  pump();
  EXPECT_TRUE(runtime.closed);
  EXPECT_TRUE(runtime.parent_alive_at_close);
  EXPECT_FALSE(IsWindow(page_window));
  EXPECT_FALSE(runtime.scripts[0].handler) << "the runtime let go of the completion handler";
  EXPECT_EQ(log.lines, Strings{"[QOVA Velto] capture dropped page 1: the page was closed before "
                               "its markup was read\n"});
  EXPECT_EQ(shell_events_of("load"), 0u) << "no empty load for a page closed too long";

  late->Invoke(S_OK, L"\"<p>late</p>\"");
  pump();
  EXPECT_TRUE(queue->events.empty());
  EXPECT_EQ(shell_events_of("load"), 0u);
}

}  // namespace
}  // namespace velto

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"
#include "pages/event_handler.hpp"
#include "pages/handler_state.hpp"

namespace velto::testing {

// The real event-loop handler over a fake shell web view, window target and queue.
class HandlerFixture : public ::testing::Test {
 protected:
  static constexpr platform::WindowId kShellWindow = 1;

  std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
  std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>();
  FakeWindowTarget target{world};
  FakeWebView* shell = nullptr;
  // The handler's clock; tests move it by hand.
  SteadyClock::time_point now{};
  HandlerState state = make_state();
  platform::ControlFlow flow;
  LogCapture log;

  HandlerState make_state() {
    auto view = std::make_unique<FakeWebView>(world, kShellWindow, platform::WebViewSettings{});
    shell = view.get();
    return HandlerState{platform::EventProxy(queue), std::move(view), {}, 1, kShellWindow,
                        [this] { return now; }};
  }

  void handle(platform::LoopEvent event) {
    handle_loop_event(state, std::move(event), target, flow);
  }
  // Delivers what the callbacks posted, as the loop would.
  void pump() {
    while (auto event = queue->pop()) handle(std::move(*event));
  }

  std::vector<std::string> take_scripts() { return std::exchange(shell->scripts, {}); }
  std::vector<std::string> take_lines() { return std::exchange(log.lines, {}); }

  FakeWebView& page_view(PageId id) {
    return static_cast<FakeWebView&>(*state.pages.at(id).webview);
  }
  platform::WindowId page_window(PageId id) { return state.pages.at(id).window->id(); }

  // Opens `url` and forgets the lines and scripts it produced.
  void open_quietly(const std::string& url) {
    handle(AppEvent{OpenPage{url}});
    take_scripts();
    take_lines();
  }
};

inline std::string event_script(std::string_view detail_text) {
  return "window.dispatchEvent(new CustomEvent(\"velto-page\",{detail:" + std::string(detail_text) +
         "}))";
}

inline std::string line(std::string_view message) {
  return "[QOVA Velto] " + std::string(message) + "\n";
}

}  // namespace velto::testing

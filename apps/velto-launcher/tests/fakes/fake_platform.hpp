#pragma once

// Fakes of the window shell and web view seams for unit tests: they record what the launcher
// asks of them and can be told to fail.

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/app_event.hpp"
#include "platform/event_loop.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

namespace velto::testing {

// The loop's queue: FIFO, and every post fails (handing the event back) once closed.
class FakeQueue final : public platform::EventQueue {
 public:
  std::expected<void, EventLoopClosed> post(AppEvent event) override {
    if (closed) return std::unexpected(EventLoopClosed{std::move(event)});
    events.push_back(std::move(event));
    return {};
  }
  void post_after(std::chrono::milliseconds delay, AppEvent event) override {
    if (!closed) timers.push_back({delay, std::move(event)});
  }
  std::optional<AppEvent> pop() {
    if (events.empty()) return std::nullopt;
    AppEvent event = std::move(events.front());
    events.pop_front();
    return event;
  }
  // Lets every timer started so far go off, in the order they were started.
  void elapse_timers() {
    for (auto& timer : std::exchange(timers, {})) (void)post(std::move(timer.event));
  }

  struct Timer {
    std::chrono::milliseconds delay;
    AppEvent event;
  };
  std::deque<AppEvent> events;
  std::vector<Timer> timers;  // started and not yet gone off
  bool closed = false;
};

// What happened to the fake windows and web views, in order ("window 2 destroyed", ...).
struct FakeWorld {
  std::vector<std::string> lifecycle;
};

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(std::shared_ptr<FakeWorld> world, platform::WindowId id,
             platform::WindowAttributes attributes)
      : world_(std::move(world)), id_(id), attributes(std::move(attributes)) {}
  ~FakeWindow() override {
    world_->lifecycle.push_back("window " + std::to_string(id_) + " destroyed");
  }
  platform::WindowId id() const override { return id_; }
  void focus() override {
    world_->lifecycle.push_back("window " + std::to_string(id_) + " focused");
  }
  void hide() override { world_->lifecycle.push_back("window " + std::to_string(id_) + " hidden"); }

 private:
  std::shared_ptr<FakeWorld> world_;
  platform::WindowId id_;

 public:
  platform::WindowAttributes attributes;
};

// A script evaluation waiting for its result.
struct PendingScript {
  std::string script;
  platform::ScriptResultCallback on_result;
};

class FakeWebView final : public platform::WebView {
 public:
  FakeWebView(std::shared_ptr<FakeWorld> world, platform::WindowId parent,
              platform::WebViewSettings settings)
      : world_(std::move(world)), parent(parent), settings(std::move(settings)) {}
  // As the backends do, evaluations still under way are dropped with the view, uncalled.
  ~FakeWebView() override {
    std::string entry = "webview in window " + std::to_string(parent) + " destroyed";
    if (!pending.empty()) entry += " (" + std::to_string(pending.size()) + " evaluations dropped)";
    world_->lifecycle.push_back(std::move(entry));
  }

  std::expected<void, std::string> evaluate_script(std::string script) override {
    if (refuse_scripts) return std::unexpected(*refuse_scripts);
    scripts.push_back(std::move(script));
    return {};
  }
  std::expected<void, std::string> evaluate_script(std::string script,
                                                   platform::ScriptResultCallback cb) override {
    if (refuse_scripts) return std::unexpected(*refuse_scripts);
    pending.push_back({std::move(script), std::move(cb)});
    return {};
  }
  std::expected<void, std::string> load_url(std::string url) override {
    if (refuse_scripts) return std::unexpected(*refuse_scripts);
    loaded_urls.push_back(url);
    settings.start_url = std::move(url);
    return {};
  }
  std::string start_url() const override { return settings.start_url; }
  bool can_dispatch_event() const override { return offers_events; }
  std::expected<void, std::string> dispatch_event(std::string name,
                                                  platform::EventDetail detail) override {
    if (!offers_events) return platform::WebView::dispatch_event(name, std::move(detail));
    if (refuse_scripts) return std::unexpected(*refuse_scripts);
    events.push_back({std::move(name), std::move(detail)});
    return {};
  }

 private:
  std::shared_ptr<FakeWorld> world_;

 public:
  platform::WindowId parent;
  platform::WebViewSettings settings;
  std::vector<std::string> scripts;
  std::vector<PendingScript> pending;
  std::vector<std::string> loaded_urls;       // every load_url, in order
  std::optional<std::string> refuse_scripts;  // the error text given for every script
  bool offers_events = false;                 // offers dispatch_event (values, not a script)
  std::vector<std::pair<std::string, platform::EventDetail>> events;  // each dispatch_event
};

// Creates fake windows (ids from 100) and web views; can fail the next creations. Keeps plain
// pointers to what it made so tests can reach them; they are valid while their owner keeps them.
class FakeWindowTarget final : public platform::WindowTarget {
 public:
  explicit FakeWindowTarget(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

  std::expected<std::unique_ptr<platform::Window>, std::string> create_window(
      const platform::WindowAttributes& attributes) override {
    window_attributes.push_back(attributes);
    if (before_create_window) before_create_window();
    if (fail_window) return std::unexpected(*fail_window);
    auto window = std::make_unique<FakeWindow>(world_, next_id_++, attributes);
    windows.push_back(window.get());
    return window;
  }
  std::expected<std::unique_ptr<platform::WebView>, std::string> create_web_view(
      platform::Window& parent, platform::WebViewSettings settings) override {
    web_view_settings.push_back(settings);
    if (fail_web_view) return std::unexpected(*fail_web_view);
    auto view = std::make_unique<FakeWebView>(world_, parent.id(), std::move(settings));
    web_views.push_back(view.get());
    return view;
  }

  std::optional<std::string> fail_window;
  std::optional<std::string> fail_web_view;
  std::function<void()> before_create_window;
  // Copies of every request, usable after the windows and web views are gone.
  std::vector<platform::WindowAttributes> window_attributes;
  std::vector<platform::WebViewSettings> web_view_settings;
  // Valid only while their owners keep them.
  std::vector<FakeWindow*> windows;
  std::vector<FakeWebView*> web_views;

 private:
  std::shared_ptr<FakeWorld> world_;
  platform::WindowId next_id_ = 100;
};

// Calls `before_run`, then runs the handler over the queued events and `user_events`, until a call
// sets exit or nothing is left; then releases the handler and closes the queue.
class FakeEventLoop final : public platform::EventLoop {
 public:
  FakeEventLoop() : world(std::make_shared<FakeWorld>()), target(world) {}

  platform::EventProxy create_proxy() override { return platform::EventProxy(queue); }
  platform::WindowTarget& window_target() override { return target; }
  int run(platform::LoopHandler handler) override {
    ran = true;
    if (before_run) before_run();
    platform::ControlFlow flow;
    while (!flow.exit_status()) {
      std::optional<platform::LoopEvent> next;
      if (auto app = queue->pop()) {
        next = std::move(*app);
      } else if (!user_events.empty()) {
        next = std::move(user_events.front());
        user_events.pop_front();
      } else {
        break;
      }
      delivered.push_back(*next);
      handler(std::move(*next), target, flow);
    }
    handler = nullptr;
    world->lifecycle.push_back("handler released");
    queue->closed = true;
    return flow.exit_status().value_or(-1);
  }

  std::shared_ptr<FakeWorld> world;
  std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>();
  FakeWindowTarget target;
  std::function<void()> before_run;
  std::deque<platform::LoopEvent> user_events;
  std::vector<platform::LoopEvent> delivered;
  bool ran = false;
};

// Hands a test's FakeEventLoop to code that takes ownership of its event loop, so the test can
// still look at the fake afterwards.
class BorrowedEventLoop final : public platform::EventLoop {
 public:
  explicit BorrowedEventLoop(FakeEventLoop& loop) : loop_(loop) {}
  platform::EventProxy create_proxy() override { return loop_.create_proxy(); }
  platform::WindowTarget& window_target() override { return loop_.window_target(); }
  int run(platform::LoopHandler handler) override { return loop_.run(std::move(handler)); }

 private:
  FakeEventLoop& loop_;
};

}  // namespace velto::testing

#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "bridge/app_event.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

namespace velto::platform {

// The user asked to close a window (e.g. its title-bar button); the window stays open.
struct CloseRequested {
  WindowId window = 0;
};
// Any other notification of the window shell (resize, focus, ...); the handler ignores it.
struct OtherWindowEvent {
  WindowId window = 0;
};

using LoopEvent = std::variant<AppEvent, CloseRequested, OtherWindowEvent>;

// The per-call control setting: wait for the next event, or exit with a status.
class ControlFlow {
 public:
  void set_wait() { exit_status_.reset(); }
  void set_exit(int status) { exit_status_ = status; }
  std::optional<int> exit_status() const { return exit_status_; }

 private:
  std::optional<int> exit_status_;
};

// The receiving end of a loop's queue, implemented by each backend; safe to call from any
// thread. FIFO; events posted before the loop runs are delivered first.
class EventQueue {
 public:
  virtual ~EventQueue() = default;
  virtual std::expected<void, EventLoopClosed> post(AppEvent event) = 0;
  // Posts `event` once `delay` has passed; on the UI thread only. A loop that ends before then
  // drops it.
  virtual void post_after(std::chrono::milliseconds delay, AppEvent event) = 0;
};

// A small copyable handle through which any poster sends events into the loop.
class EventProxy {
 public:
  explicit EventProxy(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}
  std::expected<void, EventLoopClosed> post(AppEvent event) const {
    return queue_->post(std::move(event));
  }
  void post_after(std::chrono::milliseconds delay, AppEvent event) const {
    queue_->post_after(delay, std::move(event));
  }

 private:
  std::shared_ptr<EventQueue> queue_;
};

// Creates native windows and the web views inside them; handed to the handler on every call.
class WindowTarget {
 public:
  virtual ~WindowTarget() = default;
  virtual std::expected<std::unique_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) = 0;
  // The web view fills `parent`. Its owner may release the window before the web view, which
  // must then let go of it without touching the destroyed window.
  virtual std::expected<std::unique_ptr<WebView>, std::string> create_web_view(
      Window& parent, WebViewSettings settings) = 0;
};

using LoopHandler = std::function<void(LoopEvent event, WindowTarget& target, ControlFlow& flow)>;

// The window shell's event loop, built on the main thread.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  virtual EventProxy create_proxy() = 0;
  virtual WindowTarget& window_target() = 0;
  // Runs until a handler call leaves the control setting at exit; releases the handler (and
  // all it owns) before returning that status. Every post after that fails.
  virtual int run(LoopHandler handler) = 0;
};

// The backend's event loop; the error describes why it cannot be built (no display, not the
// main thread, ...).
std::expected<std::unique_ptr<EventLoop>, std::string> create_event_loop();

}  // namespace velto::platform

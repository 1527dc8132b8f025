#include "platform/windows/event_loop.hpp"

#include <windows.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/windows/os_error.hpp"
#include "platform/windows/web_view.hpp"
#include "platform/windows/window.hpp"

namespace velto::platform {
namespace {

constexpr wchar_t kWakeWindowClass[] = L"QovaVeltoLoopWake";
constexpr UINT kWakeMessage = WM_APP + 1;

// Static initialisation runs on the process's main thread, before main.
const DWORD main_thread_id = GetCurrentThreadId();

// The queue behind every proxy. Posters on any thread append and make sure one wake message
// is on its way to the loop's message-only window; the UI thread takes the events in order.
class WakeQueue final : public EventQueue {
 public:
  explicit WakeQueue(HWND wake_window) : wake_window_(wake_window) {}

  std::expected<void, EventLoopClosed> post(AppEvent event) override {
    std::lock_guard lock(mutex_);
    if (wake_window_ == nullptr) return std::unexpected(EventLoopClosed{std::move(event)});
    events_.push_back(std::move(event));
    wake_locked();
    return {};
  }

  // A WM_TIMER of the wake window (UI thread only); close() stops the ones still waiting.
  void post_after(std::chrono::milliseconds delay, AppEvent event) override {
    {
      std::lock_guard lock(mutex_);
      if (wake_window_ == nullptr) return;
      const UINT_PTR id = next_timer_++;
      if (SetTimer(wake_window_, id, static_cast<UINT>(delay.count()), nullptr) != 0) {
        timers_.emplace(id, std::move(event));
        return;
      }
    }
    // No timer to be had: the event comes early rather than never (a closing page would be
    // held until exit).
    (void)post(std::move(event));
  }

  // The timer `id` went off: its event joins the queue.
  void timer_elapsed(UINT_PTR id) {
    std::optional<AppEvent> event;
    {
      std::lock_guard lock(mutex_);
      if (wake_window_ != nullptr) KillTimer(wake_window_, id);
      const auto found = timers_.find(id);
      if (found == timers_.end()) return;
      event = std::move(found->second);
      timers_.erase(found);
    }
    (void)post(std::move(*event));
  }

  // Called when a wake message arrives; posts from now on send a new one.
  void woke() {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
  }

  std::optional<AppEvent> pop() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    AppEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  // Sends a wake when events wait (or the caller has other work) and none is on its way.
  void rearm(bool other_work) {
    std::lock_guard lock(mutex_);
    if (other_work || !events_.empty()) wake_locked();
  }

  // From now on every post fails and hands its event back; waiting events are dropped.
  void close() {
    std::deque<AppEvent> dropped;
    std::map<UINT_PTR, AppEvent> dropped_timers;
    {
      std::lock_guard lock(mutex_);
      if (wake_window_ != nullptr) {
        for (const auto& [id, event] : timers_) KillTimer(wake_window_, id);
      }
      wake_window_ = nullptr;
      dropped.swap(events_);
      dropped_timers.swap(timers_);
    }
  }

 private:
  void wake_locked() {
    if (wake_pending_ || wake_window_ == nullptr) return;
    wake_pending_ = PostMessageW(wake_window_, kWakeMessage, 0, 0) != 0;
  }

  mutable std::mutex mutex_;
  std::deque<AppEvent> events_;
  HWND wake_window_;
  bool wake_pending_ = false;
  std::map<UINT_PTR, AppEvent> timers_;
  UINT_PTR next_timer_ = 1;
};

class Win32EventLoop;
Win32EventLoop* current_loop = nullptr;  // UI thread only

class Win32EventLoop final : public EventLoop, public WindowTarget {
 public:
  explicit Win32EventLoop(HWND wake_window)
      : wake_window_(wake_window), queue_(std::make_shared<WakeQueue>(wake_window)) {
    current_loop = this;
  }

  ~Win32EventLoop() override {
    queue_->close();
    handler_ = nullptr;
    current_loop = nullptr;
    DestroyWindow(wake_window_);
  }

  EventProxy create_proxy() override { return EventProxy(queue_); }
  WindowTarget& window_target() override { return *this; }

  int run(LoopHandler handler) override {
    if (!exit_status_) {
      handler_ = std::move(handler);
      deliver_waiting();  // events posted before the loop ran come first
      MSG message;
      while (!exit_status_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
          // Someone asked the thread's loop to end (PostQuitMessage); honour its code.
          exit_status_ = static_cast<int>(message.wParam);
        } else if (got == -1) {
          exit_status_ = 1;
        } else {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
      }
    }
    ended_ = true;
    queue_->close();
    waiting_window_events_.clear();
    // Releasing the handler releases its state and the windows it owns; their last
    // notifications arrive while `ended_` keeps them from the handler.
    LoopHandler released = std::move(handler_);
    handler_ = nullptr;
    released = nullptr;
    return *exit_status_;
  }

  std::expected<std::unique_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) override {
    auto window = create_win32_window(attributes);
    if (!window) return std::unexpected(std::move(window.error()));
    return std::unique_ptr<Window>(std::move(*window));
  }

  std::expected<std::unique_ptr<WebView>, std::string> create_web_view(
      Window& parent, WebViewSettings settings) override {
    auto* window = dynamic_cast<Win32Window*>(&parent);
    if (window == nullptr) return std::unexpected(std::string("not a window of this shell"));
    return create_windows_web_view(window->hwnd(), std::move(settings));
  }

  void on_timer(UINT_PTR id) { queue_->timer_elapsed(id); }

  void on_wake() {
    queue_->woke();
    deliver_waiting();
  }

  void on_window_event(LoopEvent event) {
    if (can_deliver() && waiting_window_events_.empty()) {
      call_handler(std::move(event));
      rearm();  // events posted while the handler ran
      return;
    }
    if (ended_ || !std::holds_alternative<CloseRequested>(event)) return;
    waiting_window_events_.push_back(std::move(event));
    rearm();
  }

  void hold() { ++holds_; }
  void release_hold() {
    if (--holds_ == 0) rearm();
  }

 private:
  bool can_deliver() const {
    return handler_ && !in_handler_ && holds_ == 0 && !exit_status_ && !ended_;
  }

  void rearm() {
    if (!exit_status_ && !ended_) queue_->rearm(!waiting_window_events_.empty());
  }

  void call_handler(LoopEvent event) {
    ControlFlow flow;
    in_handler_ = true;
    try {
      handler_(std::move(event), *this, flow);
    } catch (...) {
      // One event that failed must neither unwind through message dispatch nor keep every
      // later event and close request from the handler.
    }
    in_handler_ = false;
    if (flow.exit_status()) {
      exit_status_ = flow.exit_status();
      PostMessageW(wake_window_, WM_NULL, 0, 0);  // let GetMessageW return
    }
  }

  // Close requests that waited, then the application events queued so far; events posted
  // meanwhile get the next wake, so window messages are never starved.
  void deliver_waiting() {
    while (can_deliver() && !waiting_window_events_.empty()) {
      LoopEvent event = std::move(waiting_window_events_.front());
      waiting_window_events_.pop_front();
      call_handler(std::move(event));
    }
    for (std::size_t budget = queue_->size(); budget > 0 && can_deliver(); --budget) {
      std::optional<AppEvent> event = queue_->pop();
      if (!event) break;
      call_handler(LoopEvent(std::move(*event)));
    }
    // While held or inside the handler, waking again would only spin (and starve WM_TIMER and
    // WM_PAINT, which come after posted messages); the hold's end or the handler's return re-arms.
    if (can_deliver()) rearm();
  }

  HWND wake_window_;
  std::shared_ptr<WakeQueue> queue_;
  LoopHandler handler_;
  std::deque<LoopEvent> waiting_window_events_;
  std::optional<int> exit_status_;
  bool in_handler_ = false;
  bool ended_ = false;
  int holds_ = 0;
};

LRESULT CALLBACK wake_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWakeMessage) {
    if (current_loop != nullptr) current_loop->on_wake();
    return 0;
  }
  if (message == WM_TIMER) {
    if (current_loop != nullptr) current_loop->on_timer(static_cast<UINT_PTR>(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::expected<HWND, std::string> create_wake_window() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = wake_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWakeWindowClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return std::unexpected("RegisterClassExW: " + last_os_error_text());
  const HWND hwnd = CreateWindowExW(0, kWakeWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) return std::unexpected("CreateWindowExW: " + last_os_error_text());
  return hwnd;
}

}  // namespace

AppEventHold::AppEventHold() {
  if (current_loop != nullptr) current_loop->hold();
}

AppEventHold::~AppEventHold() {
  if (current_loop != nullptr) current_loop->release_hold();
}

bool pump_messages_until(const std::function<bool()>& done) {
  const AppEventHold hold;
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

void report_window_event(LoopEvent event) {
  if (current_loop != nullptr && GetCurrentThreadId() == main_thread_id) {
    current_loop->on_window_event(std::move(event));
  }
}

std::expected<std::unique_ptr<EventLoop>, std::string> create_event_loop() {
  if (GetCurrentThreadId() != main_thread_id) {
    return std::unexpected(std::string("the event loop must be created on the main thread"));
  }
  if (current_loop != nullptr) {
    return std::unexpected(std::string("an event loop already exists on this thread"));
  }
  static const bool dpi_aware = enable_per_monitor_dpi_awareness();  // failing is not fatal
  (void)dpi_aware;
  auto wake_window = create_wake_window();
  if (!wake_window) return std::unexpected(std::move(wake_window.error()));
  return std::make_unique<Win32EventLoop>(*wake_window);
}

}  // namespace velto::platform

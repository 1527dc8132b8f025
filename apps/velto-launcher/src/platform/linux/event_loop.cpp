#include "platform/event_loop.hpp"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <utility>

#include "platform/linux/event_queue.hpp"
#include "platform/linux/glib_log.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/web_view_gtk.hpp"
#include "platform/linux/window_gtk.hpp"
#include "platform/linux/window_module.hpp"

namespace velto::platform {
namespace {

using gtk::GLibEventQueue;

class GtkWindowTarget final : public WindowTarget {
 public:
  explicit GtkWindowTarget(std::shared_ptr<GLibEventQueue> queue) : queue_(std::move(queue)) {}

  std::expected<std::unique_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) override {
    auto sink = [queue = queue_](WindowId id) { queue->push(CloseRequested{id}); };
    auto window = gtk::GtkTopLevel::create(attributes, next_window_id_++, std::move(sink));
    if (!window) return std::unexpected(std::move(window.error()));
    return std::unique_ptr<Window>(std::move(*window));
  }

  std::expected<std::unique_ptr<WebView>, std::string> create_web_view(
      Window& parent, WebViewSettings settings) override {
    auto* top_level = dynamic_cast<gtk::GtkTopLevel*>(&parent);
    if (top_level == nullptr) {
      return std::unexpected(std::string("the parent is not a window of this event loop"));
    }
    // Views without a private scheme share one context, which has no such scheme at all.
    if (!shared_context_) shared_context_ = gtk::adopt(webkit_web_context_new());
    auto view = gtk::WebKitView::create(*top_level, std::move(settings), shared_context_.get());
    if (!view) return std::unexpected(std::move(view.error()));
    return std::unique_ptr<WebView>(std::move(*view));
  }

 private:
  std::shared_ptr<GLibEventQueue> queue_;
  WindowId next_window_id_ = 1;
  gtk::gobject_ptr<WebKitWebContext> shared_context_;
};

class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop() : queue_(std::make_shared<GLibEventQueue>()), target_(queue_) {}
  ~GtkEventLoop() override { queue_->close(); }

  EventProxy create_proxy() override { return EventProxy(queue_); }
  WindowTarget& window_target() override { return target_; }

  int run(LoopHandler handler) override {
    handler_ = std::move(handler);
    gtk::gmain_loop_ptr main_loop{g_main_loop_new(nullptr, FALSE)};
    main_loop_ = main_loop.get();
    queue_->attach([this] { deliver(); });
    g_main_loop_run(main_loop_);
    main_loop_ = nullptr;
    queue_->close();
    // Releasing the handler releases everything it owns (windows, web views) before returning.
    handler_ = nullptr;
    return exit_status_;
  }

 private:
  void deliver() {
    for (LoopEvent& event : queue_->take_all()) {
      if (exiting_) return;  // events after the exit request are dropped with the loop
      ControlFlow flow;
      try {
        handler_(std::move(event), target_, flow);
      } catch (...) {
        // One event that failed must not take the ones behind it down with it.
      }
      if (const auto status = flow.exit_status()) {
        exiting_ = true;
        exit_status_ = *status;
        g_main_loop_quit(main_loop_);
      }
    }
  }

  std::shared_ptr<GLibEventQueue> queue_;
  GtkWindowTarget target_;
  LoopHandler handler_;
  GMainLoop* main_loop_ = nullptr;
  bool exiting_ = false;
  int exit_status_ = 0;
};

std::string no_display_message() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  std::string message = "cannot open display";
  if (display != nullptr && *display != '\0') message += " DISPLAY='" + std::string(display) + "'";
  if (wayland != nullptr && *wayland != '\0') {
    message += " WAYLAND_DISPLAY='" + std::string(wayland) + "'";
  }
  return message;
}

}  // namespace

EventLoopResult gtk::create_gtk_event_loop() {
  if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) {
    return std::unexpected(std::string("the event loop must be created on the main thread"));
  }
  // From here on the toolkit's own messages are diagnostic lines too.
  gtk::route_glib_messages();
  g_set_prgname("velto-launcher");
  g_set_application_name("QOVA Velto");
  if (!gtk_init_check()) return std::unexpected(no_display_message());
  return std::unique_ptr<EventLoop>(std::make_unique<GtkEventLoop>());
}

}  // namespace velto::platform

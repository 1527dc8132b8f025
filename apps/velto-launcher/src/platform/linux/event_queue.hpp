#pragma once

#include <glib.h>

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <set>

#include "platform/event_loop.hpp"

namespace velto::platform::gtk {

// The loop's queue: a mutex-guarded deque drained by a GSource on the main context. Posting
// is safe from any thread and before the source is attached; once closed, posts fail and hand
// the event back.
class GLibEventQueue final : public EventQueue {
 public:
  GLibEventQueue();
  ~GLibEventQueue() override;
  GLibEventQueue(const GLibEventQueue&) = delete;
  GLibEventQueue& operator=(const GLibEventQueue&) = delete;

  std::expected<void, EventLoopClosed> post(AppEvent event) override;
  // A GLib timeout on the default main context; close() removes the ones still waiting.
  void post_after(std::chrono::milliseconds delay, AppEvent event) override;

  // Queues any loop event (window close requests too); false once closed.
  bool push(LoopEvent event);

  // Attaches the source to the default main context; `on_ready` runs on the main thread
  // whenever events are waiting.
  void attach(std::function<void()> on_ready);

  // Takes every waiting event, oldest first.
  std::deque<LoopEvent> take_all();

  // Fails every later post, drops what is still queued and detaches the source.
  void close();

 private:
  struct Source;
  struct Timer;
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  static gboolean on_timer(gpointer timer);

  std::mutex mutex_;
  std::deque<LoopEvent> events_;
  bool closed_ = false;
  GSource* source_ = nullptr;
  std::function<void()> on_ready_;
  std::set<guint> timers_;  // UI thread only
};

}  // namespace velto::platform::gtk

#include "platform/linux/event_queue.hpp"

#include <utility>

namespace velto::platform::gtk {

struct GLibEventQueue::Source {
  GSource base;
  GLibEventQueue* queue;
};

struct GLibEventQueue::Timer {
  GLibEventQueue* queue;
  AppEvent event;
  guint id = 0;
};

GLibEventQueue::GLibEventQueue() {
  // Posting sets the ready time to 0, which wakes the context; nothing else needs polling.
  static GSourceFuncs funcs = {nullptr, nullptr, &GLibEventQueue::dispatch,
                               nullptr, nullptr, nullptr};
  source_ = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source*>(source_)->queue = this;
  g_source_set_name(source_, "velto event queue");
}

GLibEventQueue::~GLibEventQueue() {
  close();
  g_source_unref(source_);
}

std::expected<void, EventLoopClosed> GLibEventQueue::post(AppEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      events_.emplace_back(std::move(event));
      g_source_set_ready_time(source_, 0);
      return {};
    }
  }
  return std::unexpected(EventLoopClosed{std::move(event)});
}

void GLibEventQueue::post_after(std::chrono::milliseconds delay, AppEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
  }
  auto* timer = new Timer{this, std::move(event)};
  timer->id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                 &GLibEventQueue::on_timer, timer,
                                 [](gpointer data) { delete static_cast<Timer*>(data); });
  timers_.insert(timer->id);
}

gboolean GLibEventQueue::on_timer(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  timer->queue->timers_.erase(timer->id);
  try {
    (void)timer->queue->post(std::move(timer->event));
  } catch (...) {
  }
  return G_SOURCE_REMOVE;  // the destroy notify frees the timer
}

bool GLibEventQueue::push(LoopEvent event) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  events_.push_back(std::move(event));
  g_source_set_ready_time(source_, 0);
  return true;
}

void GLibEventQueue::attach(std::function<void()> on_ready) {
  on_ready_ = std::move(on_ready);
  g_source_attach(source_, nullptr);
  std::lock_guard lock(mutex_);
  // Events posted before the loop ran wake it at once.
  if (!events_.empty()) g_source_set_ready_time(source_, 0);
}

std::deque<LoopEvent> GLibEventQueue::take_all() {
  std::lock_guard lock(mutex_);
  g_source_set_ready_time(source_, -1);
  return std::exchange(events_, {});
}

void GLibEventQueue::close() {
  std::deque<LoopEvent> dropped;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    dropped.swap(events_);
  }
  // Destroyed outside the lock: the events may own objects whose release posts again.
  for (const guint timer : std::exchange(timers_, {})) g_source_remove(timer);
  g_source_destroy(source_);
  on_ready_ = nullptr;
}

gboolean GLibEventQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* queue = reinterpret_cast<Source*>(source)->queue;
  try {
    if (queue->on_ready_) queue->on_ready_();
  } catch (...) {
    // A C callback never lets an exception escape; the event that threw is lost.
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace velto::platform::gtk

#include "platform/linux/event_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace velto::platform::gtk {
namespace {

// Runs the default main context until `done` or a generous deadline.
template <class Done>
void iterate_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<PageId> closed_ids(const std::vector<LoopEvent>& events) {
  std::vector<PageId> ids;
  for (const auto& event : events) {
    if (const auto* app = std::get_if<AppEvent>(&event)) {
      ids.push_back(std::get<ClosePage>(*app).page_id);
    }
  }
  return ids;
}

struct Drain {
  GLibEventQueue& queue;
  std::vector<LoopEvent>& received;
  void operator()() const {
    for (auto& event : queue.take_all()) received.push_back(std::move(event));
  }
};

TEST(GLibEventQueue, DeliversEventsPostedBeforeAndAfterAttachingInOrder) {
  GLibEventQueue queue;
  std::vector<LoopEvent> received;
  ASSERT_TRUE(queue.post(ClosePage{1}).has_value());
  ASSERT_TRUE(queue.push(CloseRequested{7}));
  ASSERT_TRUE(queue.post(ClosePage{2}).has_value());
  queue.attach(Drain{queue, received});
  ASSERT_TRUE(queue.post(ClosePage{3}).has_value());
  iterate_until([&] { return received.size() == 4; });

  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(std::get<CloseRequested>(received[1]).window, 7u);
  EXPECT_EQ(closed_ids(received), (std::vector<PageId>{1, 2, 3}));
}

TEST(GLibEventQueue, PostsFromAnotherThreadWakeTheLoopAndKeepTheirOrder) {
  GLibEventQueue queue;
  std::vector<LoopEvent> received;
  queue.attach(Drain{queue, received});
  constexpr PageId kCount = 2000;
  std::thread poster([&] {
    for (PageId id = 1; id <= kCount; ++id) ASSERT_TRUE(queue.post(ClosePage{id}).has_value());
  });
  iterate_until([&] { return received.size() == kCount; });
  poster.join();

  const auto ids = closed_ids(received);
  ASSERT_EQ(ids.size(), kCount);
  for (PageId i = 0; i < kCount; ++i) ASSERT_EQ(ids[i], i + 1);
}

TEST(GLibEventQueue, AfterCloseEveryPostFailsAndHandsTheEventBack) {
  GLibEventQueue queue;
  std::vector<LoopEvent> received;
  ASSERT_TRUE(queue.post(ClosePage{1}).has_value());
  queue.attach(Drain{queue, received});
  queue.close();

  const auto refused = queue.post(OpenPage{"https://example.com/a"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::get<OpenPage>(refused.error().event).url, "https://example.com/a");
  EXPECT_FALSE(queue.push(CloseRequested{3}));
  // What was still queued when the loop ended is dropped, never delivered later.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(received.empty());
}

// Timed posts join the queue once their delay has passed, in the order they go off; closing
// the queue removes the ones still waiting, which then never come.
TEST(GLibEventQueue, TimedPostsComeAfterTheirDelayAndGoWithTheQueue) {
  GLibEventQueue queue;
  std::vector<LoopEvent> received;
  queue.attach(Drain{queue, received});
  const auto started = std::chrono::steady_clock::now();
  queue.post_after(std::chrono::milliseconds(200), ClosePage{2});
  queue.post_after(std::chrono::milliseconds(50), ClosePage{1});
  queue.post_after(std::chrono::milliseconds(400), ClosePage{3});
  iterate_until([&] { return received.size() == 2; });
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_EQ(closed_ids(received), (std::vector<PageId>{1, 2}));

  queue.close();
  const auto after_close = std::chrono::steady_clock::now();
  iterate_until([&] {
    return std::chrono::steady_clock::now() - after_close > std::chrono::milliseconds(500);
  });
  EXPECT_EQ(closed_ids(received), (std::vector<PageId>{1, 2}));
  queue.post_after(std::chrono::milliseconds(1), ClosePage{4});  // after close: dropped
  // Well past its delay: had it been kept, it would have come by now.
  const auto posted_late = std::chrono::steady_clock::now();
  iterate_until([&] {
    return std::chrono::steady_clock::now() - posted_late > std::chrono::milliseconds(100);
  });
  EXPECT_EQ(received.size(), 2u);
}

}  // namespace
}  // namespace velto::platform::gtk

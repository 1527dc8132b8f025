#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/window.hpp"
#include "process.hpp"

namespace velto {
namespace {

using platform::CloseRequested;
using platform::ControlFlow;
using platform::LoopEvent;
using platform::WindowTarget;

std::string url_of(const LoopEvent& event) {
  const auto* app = std::get_if<AppEvent>(&event);
  const auto* open = app != nullptr ? std::get_if<OpenPage>(app) : nullptr;
  return open != nullptr ? open->url : std::string();
}

TEST(Win32EventLoop, DeliversPostsInOrderEarlyOnesFirstAndRefusesAfterTheEnd) {
  auto loop = platform::create_event_loop();
  ASSERT_TRUE(loop) << loop.error();
  const platform::EventProxy proxy = (*loop)->create_proxy();
  ASSERT_TRUE(proxy.post(OpenPage{"early-1"}));
  ASSERT_TRUE(proxy.post(OpenPage{"early-2"}));

  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::thread> posters;
  std::vector<std::string> seen;
  const int status = (*loop)->run([&](LoopEvent event, WindowTarget&, ControlFlow& flow) {
    flow.set_wait();
    const std::string url = url_of(event);
    if (url.empty()) return;
    seen.push_back(url);
    if (url == "early-2") {
      // Posters start only now, so the early events cannot have been overtaken.
      for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([proxy, t] {
          for (int i = 0; i < kPerThread; ++i) {
            (void)proxy.post(OpenPage{std::to_string(t) + ":" + std::to_string(i)});
          }
        });
      }
    }
    if (seen.size() == 2 + kThreads * kPerThread) flow.set_exit(7);
  });
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(status, 7) << "the handler's status is the loop's";
  ASSERT_EQ(seen.size(), 2u + kThreads * kPerThread);
  EXPECT_EQ(seen[0], "early-1");
  EXPECT_EQ(seen[1], "early-2");
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 2; i < seen.size(); ++i) {
    const int thread = std::stoi(seen[i].substr(0, seen[i].find(':')));
    const int index = std::stoi(seen[i].substr(seen[i].find(':') + 1));
    EXPECT_EQ(index, next[thread]++) << "each thread's posts arrive in the order posted";
  }

  const auto refused = proxy.post(ClosePage{42});
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<ClosePage>(refused.error().event).page_id, 42u);
}

// Timers post their events once their delay has passed, in the order they go off; the loop's
// end drops one still waiting.
TEST(Win32EventLoop, TimedPostsComeAfterTheirDelayAndDieWithTheLoop) {
  auto loop = platform::create_event_loop();
  ASSERT_TRUE(loop) << loop.error();
  const platform::EventProxy proxy = (*loop)->create_proxy();
  ASSERT_TRUE(proxy.post(OpenPage{"start"}));
  std::vector<std::string> seen;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::duration first_after{};
  const int status = (*loop)->run([&](LoopEvent event, WindowTarget&, ControlFlow& flow) {
    flow.set_wait();
    const std::string url = url_of(event);
    if (url.empty()) return;
    seen.push_back(url);
    if (url == "start") {
      started = std::chrono::steady_clock::now();
      proxy.post_after(std::chrono::milliseconds(300), OpenPage{"late"});
      proxy.post_after(std::chrono::milliseconds(100), OpenPage{"soon"});
      proxy.post_after(std::chrono::hours(1), OpenPage{"never"});
      (void)proxy.post(OpenPage{"now"});
    }
    if (url == "soon") first_after = std::chrono::steady_clock::now() - started;
    if (url == "late") flow.set_exit(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"start", "now", "soon", "late"}));
  EXPECT_GE(first_after, std::chrono::milliseconds(90));
}

TEST(Win32EventLoop, RefusedOffTheMainThreadAndWhileAnotherExists) {
  std::expected<std::unique_ptr<platform::EventLoop>, std::string> off_main =
      std::unexpected(std::string());
  std::thread([&] { off_main = platform::create_event_loop(); }).join();
  ASSERT_FALSE(off_main);
  EXPECT_EQ(off_main.error(), "the event loop must be created on the main thread");

  auto first = platform::create_event_loop();
  ASSERT_TRUE(first);
  EXPECT_FALSE(platform::create_event_loop());
  first->reset();
  EXPECT_TRUE(platform::create_event_loop()) << "a new loop once the old one is gone";
}

TEST(Win32EventLoop, HeldEventsWaitForTheNestedPumpAndKeepTheirOrder) {
  auto loop = platform::create_event_loop();
  ASSERT_TRUE(loop);
  const platform::EventProxy proxy = (*loop)->create_proxy();
  ASSERT_TRUE(proxy.post(OpenPage{"start"}));
  std::vector<std::string> seen;
  bool pumped = false;
  const int status = (*loop)->run([&](LoopEvent event, WindowTarget&, ControlFlow& flow) {
    flow.set_wait();
    const std::string url = url_of(event);
    if (url.empty()) return;
    seen.push_back(url);
    if (url == "start") {
      (void)proxy.post(OpenPage{"during-1"});
      (void)proxy.post(OpenPage{"during-2"});
      // A nested pump (as a web view waiting for its runtime) dispatches messages, the wake
      // messages included, yet the handler is not re-entered.
      int spins = 0;
      pumped = platform::pump_messages_until([&] {
        PostMessageW(nullptr, WM_NULL, 0, 0);
        return ++spins > 50;
      });
      seen.push_back("pump-done");
    }
    if (url == "during-2") flow.set_exit(0);
  });
  (void)proxy;
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(pumped);
  EXPECT_EQ(seen, (std::vector<std::string>{"start", "pump-done", "during-1", "during-2"}));
}

// Reached from a timer procedure, which cannot capture.
std::optional<platform::AppEventHold> held;
std::vector<std::string>* held_log = nullptr;

void CALLBACK end_hold(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  held_log->push_back("released");
  held.reset();
}

TEST(Win32EventLoop, HoldTakenInTheHandlerDefersDeliveryUntilReleased) {
  auto loop = platform::create_event_loop();
  ASSERT_TRUE(loop);
  const platform::EventProxy proxy = (*loop)->create_proxy();
  std::vector<std::string> seen;
  held_log = &seen;
  ASSERT_TRUE(proxy.post(OpenPage{"a"}));
  const int status = (*loop)->run([&](LoopEvent event, WindowTarget&, ControlFlow& flow) {
    flow.set_wait();
    const std::string url = url_of(event);
    if (url.empty()) return;
    seen.push_back(url);
    if (url == "a") {
      held.emplace();
      (void)proxy.post(OpenPage{"b"});
      (void)proxy.post(OpenPage{"c"});
      // The hold ends later, from a plain message of the outer loop, outside any handler call.
      SetTimer(nullptr, 0, 50, end_hold);
    }
    if (url == "c") flow.set_exit(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "released", "b", "c"}));
}

TEST(Win32EventLoop, HandlerThatThrowsLosesOnlyItsOwnEvent) {
  auto loop = platform::create_event_loop();
  ASSERT_TRUE(loop);
  const platform::EventProxy proxy = (*loop)->create_proxy();
  ASSERT_TRUE(proxy.post(OpenPage{"throws"}));
  ASSERT_TRUE(proxy.post(OpenPage{"after"}));
  std::vector<std::string> seen;
  std::unique_ptr<platform::Window> window;
  const int status = (*loop)->run([&](LoopEvent event, WindowTarget& target, ControlFlow& flow) {
    flow.set_wait();
    if (std::holds_alternative<CloseRequested>(event)) {
      seen.push_back("close");
      flow.set_exit(3);
      return;
    }
    const std::string url = url_of(event);
    if (url.empty()) return;
    seen.push_back(url);
    if (url == "throws") throw std::bad_alloc();
    if (url == "after") {
      // Close requests still reach the handler after an event that threw.
      auto created = target.create_window({"guard", 200, 100});
      ASSERT_TRUE(created) << created.error();
      window = std::move(*created);
      auto* win32 = dynamic_cast<platform::Win32Window*>(window.get());
      ASSERT_NE(win32, nullptr);
      (void)proxy.post(OpenPage{"throws"});  // a second failure on the way
      PostMessageW(win32->hwnd(), WM_CLOSE, 0, 0);
    }
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"throws", "after", "throws", "close"}));
}

TEST(Win32Window, ClientAreaIsTheLogicalSizeAtTheSystemScale) {
  auto window = platform::create_win32_window({"Size check", 1440, 900});
  ASSERT_TRUE(window) << window.error();
  RECT client{};
  ASSERT_TRUE(GetClientRect((*window)->hwnd(), &client));
  const UINT dpi = GetDpiForSystem();
  EXPECT_EQ(client.right - client.left, MulDiv(1440, dpi, 96));
  EXPECT_EQ(client.bottom - client.top, MulDiv(900, dpi, 96));
  wchar_t title[64];
  GetWindowTextW((*window)->hwnd(), title, 64);
  EXPECT_EQ(std::wstring(title), L"Size check");
  EXPECT_TRUE(IsWindowVisible((*window)->hwnd()));

  const HWND hwnd = (*window)->hwnd();
  ShowWindow(hwnd, SW_MINIMIZE);
  (*window)->focus();
  EXPECT_FALSE(IsIconic(hwnd)) << "focusing restores a minimised window";
  window->reset();
  EXPECT_FALSE(IsWindow(hwnd)) << "releasing the window destroys it";
}

TEST(Win32Window, CloseRequestIsVetoedAndTheHandlerStatusEndsTheProcess) {
  const auto result =
      testing::run_process(testing::this_executable(), L"child", testing::child_mode(L"window"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->standard_output, "vetoed;still-open");
  EXPECT_EQ(result->exit_code, 0u);
}

}  // namespace
}  // namespace velto

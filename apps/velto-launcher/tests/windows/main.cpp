// The Windows test program. Started with VELTO_WINDOWS_TEST_CHILD set, it plays the child of
// a test instead (see the modes below) and never runs GoogleTest.

#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <variant>

#include "common/diagnostics.hpp"
#include "platform/event_loop.hpp"
#include "platform/instance_channel.hpp"
#include "platform/os.hpp"
#include "platform/windows/wide_text.hpp"
#include "process.hpp"

namespace {

void write_output(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

// Prints the arguments the OS services read from this process's command line, as JSON.
int print_arguments(int argc, char** argv) {
  const auto os = velto::platform::make_os_services(argc, argv);
  write_output(nlohmann::json(os->arguments()).dump());
  return 0;
}

// Writes two diagnostic lines through the real standard-error writer.
int write_diagnostics() {
  velto::log_line("first line");
  velto::log_line("second line \xC3\xA9");
  return 0;
}

// A window whose first close request is vetoed and whose second ends the loop with status 0;
// the process's exit code is the loop's.
int close_window_twice() {
  using namespace velto::platform;
  auto loop = create_event_loop();
  if (!loop) return 10;
  auto window = (*loop)->window_target().create_window({"Close me", 320, 200});
  if (!window) return 11;
  const WindowId id = (*window)->id();
  HWND hwnd = FindWindowW(nullptr, L"Close me");
  if (hwnd == nullptr) return 12;
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  int close_requests = 0;
  const int status = (*loop)->run([&](LoopEvent event, WindowTarget&, ControlFlow& flow) {
    flow.set_wait();
    const auto* close = std::get_if<CloseRequested>(&event);
    if (close == nullptr || close->window != id) return;
    if (++close_requests == 1) {
      write_output(IsWindow(hwnd) && IsWindowVisible(hwnd) ? "vetoed;" : "destroyed;");
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
    } else {
      flow.set_exit(0);
    }
  });
  write_output(IsWindow(hwnd) ? "still-open" : "gone");
  return status == 0 ? 0 : 13;
}

// Holds the launcher channel as a running launcher would: answers the first hand-over, then
// prints its process id and the message and ends. With `forever`, answers nothing and waits to
// be terminated.
int serve_channel(bool forever) {
  using namespace velto::platform;
  auto claim = claim_instance_channel("unused", std::chrono::milliseconds(2000));
  auto* claimed = std::get_if<ChannelClaimed>(&claim);
  if (claimed == nullptr) return 21;
  if (forever) Sleep(INFINITE);
  HANDLE received = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string message;
  int messages = 0;
  claimed->listener->start([&](std::string text) {
    if (++messages == 1) {
      message = std::move(text);
      SetEvent(received);
    }
    return "accepted " + std::to_string(current_process_id());
  });
  if (WaitForSingleObject(received, 20'000) != WAIT_OBJECT_0) return 22;
  // The listener answers one start at a time: once a hand-over of our own is answered, the
  // first answer has been written and its pipe closed, so ending now loses nothing.
  ChannelClaim own;
  std::thread([&] {
    own = claim_instance_channel("{}", std::chrono::milliseconds(20'000));
  }).join();
  if (!std::holds_alternative<LaunchHandedOver>(own)) return 23;
  write_output(std::to_string(current_process_id()) + "\n" + message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  wchar_t mode[32] = {};
  if (GetEnvironmentVariableW(velto::testing::kChildModeVariable, mode, 32) > 0) {
    const std::wstring which(mode);
    if (which == L"args") return print_arguments(argc, argv);
    if (which == L"stderr") return write_diagnostics();
    if (which == L"window") return close_window_twice();
    if (which == L"serve") return serve_channel(false);
    if (which == L"hold") return serve_channel(true);
    return 20;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/webview2_api.hpp"
#include "platform/windows/webview2_com.hpp"
#include "platform/windows/webview2_runtime.hpp"

namespace velto::platform {

// A web view built on the environment, as the environment sees it: when the browser process
// ends, every such view loses its controller and is built again on the new environment.
class EnvironmentClient {
 public:
  // The runtime closed the view's controller along with the browser process.
  virtual void browser_process_lost() = 0;
  // Builds the view again, on the same window, from `environment`.
  virtual std::expected<void, std::string> rebuild(wv2::ICoreWebView2Environment& environment) = 0;

 protected:
  ~EnvironmentClient() = default;
};

// One WebView2 environment (one browser process, one runtime version) for every web view of the
// program, with the thread's COM apartment it needs. Lives as long as the views that share it.
class WebView2Environment : public std::enable_shared_from_this<WebView2Environment> {
 public:
  // Starts the environment through `start`, pumping the UI thread's messages until the
  // runtime answers. A start refused with one of the answers a quick relaunch gets (the old
  // browser process still holds the user-data folder) is tried once more after a short wait.
  static std::expected<std::shared_ptr<WebView2Environment>, std::string> start(
      EnvironmentStarter start);

  ~WebView2Environment();
  WebView2Environment(const WebView2Environment&) = delete;
  WebView2Environment& operator=(const WebView2Environment&) = delete;

  wv2::ICoreWebView2Environment* get() const { return environment_.get(); }
  // Counts browser processes: a view's handlers tell which one they were installed under.
  std::uint64_t generation() const { return generation_; }

  void attach(EnvironmentClient& client);
  void detach(EnvironmentClient& client);

  // A view heard that the browser process of `generation` ended (every view hears it; the
  // first report counts). `reason` describes it for the line.
  void browser_process_exited(std::uint64_t generation, const std::string& reason);

 private:
  struct Apartment;
  WebView2Environment(std::unique_ptr<Apartment> apartment, EnvironmentStarter start);
  void recover();

  std::unique_ptr<Apartment> apartment_;  // released last
  EnvironmentStarter start_;
  wv2::com_ptr<wv2::ICoreWebView2Environment> environment_;
  std::vector<EnvironmentClient*> clients_;
  std::uint64_t generation_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_exit_;
};

// How long after a recovery another failure of the same kind leaves things as they are.
inline constexpr std::chrono::minutes kRecoveryWindow{1};

// The answers a relaunch gets while the previous browser process still holds the user-data
// folder (ERROR_BUSY, ERROR_INVALID_STATE), from the environment's start or from a
// controller's creation; they pass within moments, so the step is tried once more after
// kTransientRetryDelay.
bool transient_start_failure(HRESULT result);
inline constexpr std::chrono::milliseconds kTransientRetryDelay{500};

// Waits while pumping the UI thread's messages (without delivering application events).
void pump_messages_for(std::chrono::milliseconds wait);

// Runs `work` on the UI thread once it next dispatches its messages: after the runtime's
// event handler that asked for it has returned.
void run_on_ui_thread_soon(std::function<void()> work);

}  // namespace velto::platform

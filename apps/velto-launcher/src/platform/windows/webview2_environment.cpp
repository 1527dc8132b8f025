#include "platform/windows/webview2_environment.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "common/diagnostics.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/webview2_error.hpp"
#include "platform/windows/webview2_web_view.hpp"

namespace velto::platform {

using namespace wv2;

namespace {

// The options the loader reads when it starts the environment.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give_cotask_string(std::wstring(kWebView2BrowserArguments), value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return give_cotask_string(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  // The oldest runtime that offers every interface the adapter requires.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give_cotask_string(std::wstring(kWebView2MinimumRuntime), value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

 private:
  ~EnvironmentOptions() override = default;
};

struct Started {
  HRESULT result = S_OK;
  com_ptr<ICoreWebView2Environment> environment;
};

Started start_once(const EnvironmentStarter& start) {
  struct Completion {
    bool done = false;
    HRESULT result = E_PENDING;
    com_ptr<ICoreWebView2Environment> value;
  };
  // Shared with the handler, which may outlive the wait when the wait ends early.
  auto completion = std::make_shared<Completion>();
  const auto options = com_ptr<ICoreWebView2EnvironmentOptions>::attach(new EnvironmentOptions);
  const auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [completion](HRESULT result, ICoreWebView2Environment* created) -> HRESULT {
        completion->result = result;
        completion->value = com_ptr<ICoreWebView2Environment>::copy(created);
        completion->done = true;
        return S_OK;
      });
  if (const HRESULT asked = start(options.get(), handler.get()); FAILED(asked)) return {asked, {}};
  if (!pump_messages_until([completion] { return completion->done; })) {
    return {HRESULT_FROM_WIN32(ERROR_CANCELLED), {}};
  }
  if (FAILED(completion->result)) return {completion->result, {}};
  if (!completion->value) return {E_POINTER, {}};
  return {S_OK, std::move(completion->value)};
}

std::expected<com_ptr<ICoreWebView2Environment>, std::string> start_environment(
    const EnvironmentStarter& start) {
  Started started = start_once(start);
  if (transient_start_failure(started.result)) {
    pump_messages_for(kTransientRetryDelay);
    started = start_once(start);
  }
  if (FAILED(started.result)) return std::unexpected(webview2_error_text(started.result));
  // The installed runtime's own entry hands over its object without the loader's checks: only
  // an object that answers for ICoreWebView2Environment may be called as one.
  com_ptr<ICoreWebView2Environment> answered;
  const HRESULT asked = started.environment->QueryInterface(
      ICoreWebView2Environment::kIid, reinterpret_cast<void**>(answered.put()));
  if (FAILED(asked) || !answered) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX",
                  static_cast<unsigned long>(FAILED(asked) ? asked : E_NOINTERFACE));
    return std::unexpected(std::string("WebView2 error: the environment the runtime returned "
                                       "does not answer for ICoreWebView2Environment (") +
                           code + ")");
  }
  return answered;
}

}  // namespace

// Joins the thread to a single-threaded apartment, as the runtime requires, for as long as
// the environment lives.
struct WebView2Environment::Apartment {
  Apartment() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~Apartment() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT result;
};

WebView2Environment::WebView2Environment(std::unique_ptr<Apartment> apartment,
                                         EnvironmentStarter start)
    : apartment_(std::move(apartment)), start_(std::move(start)) {}

WebView2Environment::~WebView2Environment() {
  environment_.reset();  // before the apartment goes
}

std::expected<std::shared_ptr<WebView2Environment>, std::string> WebView2Environment::start(
    EnvironmentStarter start) {
  auto apartment = std::make_unique<Apartment>();
  if (FAILED(apartment->result)) return std::unexpected(webview2_error_text(apartment->result));
  std::shared_ptr<WebView2Environment> made(
      new WebView2Environment(std::move(apartment), std::move(start)));
  auto environment = start_environment(made->start_);
  if (!environment) return std::unexpected(std::move(environment.error()));
  made->environment_ = std::move(*environment);
  return made;
}

void WebView2Environment::attach(EnvironmentClient& client) {
  clients_.push_back(&client);
}

void WebView2Environment::detach(EnvironmentClient& client) {
  std::erase(clients_, &client);
}

void WebView2Environment::browser_process_exited(std::uint64_t generation,
                                                 const std::string& reason) {
  if (generation != generation_) return;  // another view's report of the same exit
  ++generation_;
  environment_.reset();
  for (EnvironmentClient* client : std::vector(clients_)) client->browser_process_lost();

  const auto now = std::chrono::steady_clock::now();
  const bool again = last_exit_ && now - *last_exit_ < kRecoveryWindow;
  last_exit_ = now;
  if (again) {
    log_line("WebView2 browser process exited again within a minute (" + reason +
             "): the web views are left as they are");
    return;
  }
  log_line("WebView2 browser process exited (" + reason + "): creating the web views again");
  // Not from inside the runtime's event handler: the views are rebuilt once it has returned.
  run_on_ui_thread_soon([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->recover();
  });
}

void WebView2Environment::recover() {
  auto environment = start_environment(start_);
  if (!environment) {
    log_line("WebView2 web views not created again: " + environment.error());
    return;
  }
  environment_ = std::move(*environment);
  std::size_t rebuilt = 0;
  std::string failures;
  // A copy: a view released while another one is built leaves the list.
  for (EnvironmentClient* client : std::vector(clients_)) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) continue;
    if (auto built = client->rebuild(*environment_.get()); built) {
      ++rebuilt;
    } else if (failures.empty()) {
      failures = built.error();
    }
  }
  std::string line = "WebView2 browser process started again: " + std::to_string(rebuilt) +
                     " web view" + (rebuilt == 1 ? "" : "s") + " created again";
  if (!failures.empty()) line += " (another failed: " + failures + ")";
  log_line(line);
}

bool transient_start_failure(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_BUSY) ||
         result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

void pump_messages_for(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  // A thread timer wakes the pump when the wait is over.
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(wait.count()), nullptr);
  pump_messages_until([until] { return std::chrono::steady_clock::now() >= until; });
  if (timer != 0) KillTimer(nullptr, timer);
}

void run_on_ui_thread_soon(std::function<void()> work) {
  static std::map<UINT_PTR, std::function<void()>> waiting;
  const UINT_PTR timer = SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const auto found = waiting.find(id);
    if (found == waiting.end()) return;
    std::function<void()> due = std::move(found->second);
    waiting.erase(found);
    due();
  });
  if (timer != 0) waiting[timer] = std::move(work);
}

}  // namespace velto::platform

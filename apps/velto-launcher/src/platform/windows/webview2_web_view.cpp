#include "platform/windows/webview2_web_view.hpp"

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/windows/event_loop.hpp"
#include "platform/windows/webview2_api.hpp"
#include "platform/windows/webview2_com.hpp"
#include "platform/windows/webview2_error.hpp"
#include "platform/windows/webview2_scheme.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

const std::wstring_view kIpcBootstrapScript =
    L"(function () {"
    L"  var channel = window.chrome && window.chrome.webview;"
    L"  if (!channel) return;"
    L"  var ipc = Object.freeze({ postMessage: function (s) { channel.postMessage(s); } });"
    L"  Object.defineProperty(window, 'ipc',"
    L"      { value: ipc, writable: false, enumerable: false, configurable: false });"
    L"})();";

namespace {

using namespace wv2;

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
  // The oldest runtime that offers every interface used here (the first stable release).
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give_cotask_string(L"86.0.616.0", value);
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

// Joins the thread to a single-threaded apartment, as the runtime requires, for as long as the
// web view lives.
class Apartment {
 public:
  Apartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~Apartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// One asynchronous answer of the runtime. Shared with the handler, which may outlive the wait
// when the wait ends early.
template <class T>
struct Completion {
  bool done = false;
  HRESULT result = E_PENDING;
  com_ptr<T> value;
};

std::expected<void, std::string> wait_until(const std::function<bool()>& done) {
  if (!pump_messages_until(done)) {
    return std::unexpected(webview2_error_text(HRESULT_FROM_WIN32(ERROR_CANCELLED)));
  }
  return {};
}

std::expected<void, std::string> check(HRESULT result) {
  if (FAILED(result)) return std::unexpected(webview2_error_text(result));
  return {};
}

// What the web view's event handlers reach. Shared with every handler, so an event that
// arrives while the web view is being torn down still finds it.
struct EventState {
  WebViewSettings settings;
  std::string scheme_origin;  // empty when no private scheme is served
  com_ptr<ICoreWebView2Environment> environment;
  std::set<UINT64> cancelled_navigations;
  // Top-level navigations under way: the address each asked for (the last one redirected to).
  std::map<UINT64, std::string> navigations;
  // Navigations that turned into a download, which was refused: the old document stays.
  std::set<UINT64> became_downloads;
  std::optional<std::chrono::steady_clock::time_point> last_renderer_failure;
};

bool from_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// The address as the launcher knows it: documents of a served scheme are "{scheme}://localhost/…",
// never the substitute origin they are loaded from.
std::string launcher_uri(const EventState& state, std::string uri) {
  if (state.scheme_origin.empty()) return uri;
  if (auto mapped = to_scheme_uri(uri, state.settings.scheme->name)) return std::move(*mapped);
  return uri;
}

HRESULT on_web_message(EventState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!state.scheme_origin.empty()) {
    // Only the shell's own documents speak for the shell.
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    if (!from_origin(take_cotask_string(source), state.scheme_origin)) return S_OK;
  }
  LPWSTR text = nullptr;
  // The host takes only what was posted as a string. Anything else is handed on as no text at
  // all, which no command matches, so the message handler rejects it with its usual line.
  std::string message;
  if (SUCCEEDED(args->TryGetWebMessageAsString(&text))) message = take_cotask_string(text);
  state.settings.on_message(std::move(message));
  return S_OK;
}

HRESULT on_navigation_starting(EventState& state, ICoreWebView2NavigationStartingEventArgs* args) {
  // The runtime raises this for the top-level document only (frames have an event of their
  // own, which is not handled), so the rule never blocks a page's iframes.
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return S_OK;
  const std::string uri = launcher_uri(state, take_cotask_string(raw));
  UINT64 id = 0;
  const bool has_id = SUCCEEDED(args->get_NavigationId(&id));
  const NavigationDecision decision =
      state.settings.on_navigation ? state.settings.on_navigation(uri) : NavigationDecision::allow;
  if (decision == NavigationDecision::cancel) {
    args->put_Cancel(TRUE);
    // A cancelled navigation still completes (unsuccessfully); that is no page load.
    if (has_id) {
      state.cancelled_navigations.insert(id);
      state.navigations.erase(id);
    }
    return S_OK;
  }
  if (has_id) state.navigations[id] = uri;  // a redirect keeps the id and names the new address
  if (state.settings.on_page_load) state.settings.on_page_load(LoadPhase::started, uri);
  return S_OK;
}

// Whether a navigation left the old document in place (no load) rather than replacing it,
// possibly with the engine's error page. The runtime reports the engine's "aborted" (window.stop(),
// a navigation replaced by another one or turned into a download) as OperationCanceled; a 204 or
// 205 answer has no document whatever the runtime calls it.
bool left_document_in_place(ICoreWebView2NavigationCompletedEventArgs* args, bool success,
                            bool became_download) {
  int status = 0;
  if (!success && (became_download || (SUCCEEDED(args->get_WebErrorStatus(&status)) &&
                                       status == kWebErrorStatusOperationCanceled))) {
    return true;
  }
  com_ptr<ICoreWebView2NavigationCompletedEventArgs2> with_status;
  int http_status = 0;
  return SUCCEEDED(args->QueryInterface(ICoreWebView2NavigationCompletedEventArgs2::kIid,
                                        reinterpret_cast<void**>(with_status.put()))) &&
         with_status && SUCCEEDED(with_status->get_HttpStatusCode(&http_status)) &&
         (http_status == 204 || http_status == 205);
}

HRESULT on_navigation_completed(EventState& state, ICoreWebView2* sender,
                                ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  std::string asked;
  bool became_download = false;
  if (args != nullptr && SUCCEEDED(args->get_NavigationId(&id))) {
    if (state.cancelled_navigations.erase(id) != 0) return S_OK;
    if (const auto found = state.navigations.find(id); found != state.navigations.end()) {
      asked = std::move(found->second);
      state.navigations.erase(found);
    }
    became_download = state.became_downloads.erase(id) != 0;
  }
  BOOL success = TRUE;
  if (args != nullptr) {
    if (FAILED(args->get_IsSuccess(&success))) success = TRUE;
    if (left_document_in_place(args, success != FALSE, became_download)) return S_OK;
  }

  std::string url;
  if (!success && !asked.empty()) {
    url = std::move(asked);  // the engine's error page stands for the address asked for
  } else {
    LPWSTR source = nullptr;
    if (FAILED(sender->get_Source(&source))) return S_OK;
    url = launcher_uri(state, take_cotask_string(source));
  }
  state.settings.on_page_load(LoadPhase::finished, std::move(url));
  return S_OK;
}

HRESULT on_new_window(EventState& state, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a new window: the runtime opens nothing of its own, in any web view.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return S_OK;
  std::string uri = launcher_uri(state, take_cotask_string(raw));
  if (state.settings.on_new_window) state.settings.on_new_window(std::move(uri));
  return S_OK;
}

HRESULT on_download_starting(EventState& state, ICoreWebView2DownloadStartingEventArgs* args) {
  // Refused before the runtime writes anything: no file, no dialog; the page stays as it was.
  args->put_Cancel(TRUE);
  args->put_Handled(TRUE);
  // A top-level navigation under way that became this download ends without a new document.
  for (const auto& [id, uri] : state.navigations) state.became_downloads.insert(id);
  if (!state.settings.on_download_refused) return S_OK;
  std::string url;
  com_ptr<ICoreWebView2DownloadOperation> operation;
  LPWSTR raw = nullptr;
  if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation &&
      SUCCEEDED(operation->get_Uri(&raw))) {
    url = take_cotask_string(raw);
  }
  state.settings.on_download_refused(std::move(url));
  return S_OK;
}

std::string process_failure_reason(int kind, ICoreWebView2ProcessFailedEventArgs* args) {
  std::string reason = kind == kRenderProcessUnresponsive ? "renderer not responding"
                       : kind == kBrowserProcessExited    ? "browser process ended"
                                                          : "renderer ended";
  com_ptr<ICoreWebView2ProcessFailedEventArgs2> detailed;
  int why = -1;
  if (SUCCEEDED(args->QueryInterface(ICoreWebView2ProcessFailedEventArgs2::kIid,
                                     reinterpret_cast<void**>(detailed.put()))) &&
      detailed && SUCCEEDED(detailed->get_Reason(&why))) {
    static constexpr std::string_view kReasons[] = {
        "unexpectedly",     "unresponsive",  "terminated",     "crashed",
        "failed to launch", "out of memory", "profile deleted"};
    if (why >= 0 && why < static_cast<int>(std::size(kReasons))) {
      reason += ": ";
      reason += kReasons[why];
    }
  }
  return reason;
}

// How long after a recovery another failure leaves the page as it is.
constexpr std::chrono::minutes kRecoveryWindow{1};

HRESULT on_process_failed(EventState& state, ICoreWebView2* sender,
                          ICoreWebView2ProcessFailedEventArgs* args) {
  int kind = -1;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  // Only the processes that hold this view's document; the runtime restarts the others itself.
  if (kind != kRenderProcessExited && kind != kRenderProcessUnresponsive &&
      kind != kBrowserProcessExited) {
    return S_OK;
  }
  const auto now = std::chrono::steady_clock::now();
  // A reload brings a renderer back (a new load, a new capture); a view whose browser process
  // is gone cannot be, and a page that fails again soon after is not reloaded in a loop.
  const bool reload =
      kind != kBrowserProcessExited &&
      (!state.last_renderer_failure || now - *state.last_renderer_failure >= kRecoveryWindow);
  state.last_renderer_failure = now;
  if (state.settings.on_process_failed) {
    state.settings.on_process_failed(process_failure_reason(kind, args), reload);
  }
  if (reload) sender->Reload();
  return S_OK;
}

HRESULT on_title_changed(EventState& state, ICoreWebView2* sender) {
  LPWSTR title = nullptr;
  if (FAILED(sender->get_DocumentTitle(&title))) return S_OK;
  state.settings.on_document_title(take_cotask_string(title));
  return S_OK;
}

com_ptr<IStream> memory_stream(const std::string& bytes) {
  com_ptr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return nullptr;
  if (!bytes.empty()) {
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
        written != bytes.size()) {
      return nullptr;
    }
  }
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

HRESULT on_resource_requested(EventState& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  com_ptr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(request->get_Uri(&raw))) return S_OK;
  const auto uri = to_scheme_uri(take_cotask_string(raw), state.settings.scheme->name);
  if (!uri) return S_OK;

  const SchemeResponse answer = state.settings.scheme->handler(*uri);
  const com_ptr<IStream> body = memory_stream(answer.body);
  if (!body) return E_OUTOFMEMORY;
  com_ptr<ICoreWebView2WebResourceResponse> response;
  const HRESULT created = state.environment->CreateWebResourceResponse(
      body.get(), answer.status, to_wide(reason_phrase(answer.status)).c_str(),
      to_wide(response_header_block(answer)).c_str(), response.put());
  if (FAILED(created)) return created;
  return args->put_Response(response.get());
}

class WebView2WebView final : public WebView {
 public:
  WebView2WebView(HWND parent, std::unique_ptr<Apartment> apartment,
                  com_ptr<ICoreWebView2Controller> controller)
      : parent_(parent), apartment_(std::move(apartment)), controller_(std::move(controller)) {}

  ~WebView2WebView() override { close(); }
  WebView2WebView(const WebView2WebView&) = delete;
  WebView2WebView& operator=(const WebView2WebView&) = delete;

  std::expected<void, std::string> set_up(WebViewSettings settings,
                                          com_ptr<ICoreWebView2Environment> environment);

  std::expected<void, std::string> evaluate_script(std::string script) override {
    if (!webview_) return std::unexpected(webview2_error_text(kClosed));
    const auto ignore = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
    return check(webview_->ExecuteScript(to_wide(script).c_str(), ignore.get()));
  }

  std::expected<void, std::string> evaluate_script(std::string script,
                                                   ScriptResultCallback on_result) override {
    if (!webview_) return std::unexpected(webview2_error_text(kClosed));
    auto pending = std::make_shared<ScriptResultCallback>(std::move(on_result));
    const auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [pending](HRESULT result, LPCWSTR json) -> HRESULT {
          if (!*pending) return S_OK;
          ScriptResultCallback callback = std::exchange(*pending, nullptr);
          if (FAILED(result)) {
            callback({ScriptResult::Form::failed, webview2_error_text(result)});
          } else {
            // WebView2 hands every value as JSON text.
            callback({ScriptResult::Form::json, json != nullptr ? from_wide(json) : std::string()});
          }
          return S_OK;
        });
    return check(webview_->ExecuteScript(to_wide(script).c_str(), handler.get()));
  }

  std::expected<void, std::string> load_url(std::string url) override {
    if (!webview_ || !state_) return std::unexpected(webview2_error_text(kClosed));
    std::string target = url;
    if (const auto& scheme = state_->settings.scheme) {
      if (!url.starts_with(scheme->name + "://")) {
        return std::unexpected(std::string("not an address of the view's own scheme"));
      }
      target = to_substitute_url(url, scheme->name);
    }
    state_->settings.start_url = std::move(url);
    return check(webview_->Navigate(to_wide(target).c_str()));
  }

 private:
  static constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

  // Closes the controller (which ends the view's renderer) while its parent window still
  // exists, as the runtime asks; once closed, nothing reaches the runtime any more.
  void close() {
    stop_following_parent();
    webview_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
  }

  void fit_to_parent() {
    RECT client{};
    if (controller_ && GetClientRect(parent_, &client)) controller_->put_Bounds(client);
  }

  void set_visible(bool visible) {
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
  }

  void take_focus() {
    if (controller_) controller_->MoveFocus(kMoveFocusReasonProgrammatic);
  }

  void notify_moved() {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }

  // Each view subclasses its parent under its own id, so views never share or undo another's.
  UINT_PTR subclass_id() const { return reinterpret_cast<UINT_PTR>(this); }

  // The views that follow a window now (UI thread only).
  static std::set<const WebView2WebView*>& following_views() {
    static std::set<const WebView2WebView*> views;
    return views;
  }

  void follow_parent() {
    following_ = SetWindowSubclass(parent_, &WebView2WebView::parent_procedure, subclass_id(),
                                   reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    if (following_) following_views().insert(this);
  }

  void stop_following_parent() {
    if (!following_) return;
    following_ = false;
    following_views().erase(this);
    if (IsWindow(parent_)) {
      RemoveWindowSubclass(parent_, &WebView2WebView::parent_procedure, subclass_id());
    }
  }

  // The view still following `hwnd` under `id`, if any: what ran in between may have
  // released it.
  static WebView2WebView* following(HWND hwnd, UINT_PTR id) {
    auto* view = reinterpret_cast<WebView2WebView*>(id);
    if (!following_views().contains(view) || view->parent_ != hwnd) return nullptr;
    return view;
  }

  static LRESULT CALLBACK parent_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                           UINT_PTR id, DWORD_PTR data) {
    auto* self = reinterpret_cast<WebView2WebView*>(data);
    // Work before the window's own procedure runs: it may report to the loop's handler, which
    // may release this view.
    switch (message) {
      case WM_DESTROY:
      case WM_NCDESTROY:
        self->close();
        break;
      case WM_MOVE:
      case WM_MOVING:
        self->notify_moved();
        break;
      case WM_SIZE:
        if (wparam == SIZE_MINIMIZED) {
          self->set_visible(false);
        } else {
          self->set_visible(true);
          self->fit_to_parent();
        }
        break;
      case WM_SETFOCUS:
        self->take_focus();
        break;
      default:
        break;
    }
    const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
    // Activation hands the focus to the window itself; the web view takes it from there, if it
    // is still there to take it.
    if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) {
      if (WebView2WebView* still = following(hwnd, id)) still->take_focus();
    }
    return result;
  }

  HWND parent_;
  std::unique_ptr<Apartment> apartment_;  // released last
  com_ptr<ICoreWebView2Controller> controller_;
  com_ptr<ICoreWebView2> webview_;
  std::shared_ptr<EventState> state_;
  bool following_ = false;
};

std::expected<void, std::string> WebView2WebView::set_up(
    WebViewSettings settings, com_ptr<ICoreWebView2Environment> environment) {
  if (auto got = check(controller_->get_CoreWebView2(webview_.put())); !got) return got;
  if (!webview_) return std::unexpected(webview2_error_text(E_POINTER));

  com_ptr<ICoreWebView2Settings> options;
  if (auto got = check(webview_->get_Settings(options.put())); !got) return got;
  if (auto set = check(options->put_AreDevToolsEnabled(settings.developer_tools ? TRUE : FALSE));
      !set) {
    return set;
  }

  if (settings.scheme) {
    // Dropping a link or file on the shell would navigate it away from the shell.
    com_ptr<ICoreWebView2Controller4> drops;
    if (SUCCEEDED(controller_->QueryInterface(ICoreWebView2Controller4::kIid,
                                              reinterpret_cast<void**>(drops.put()))) &&
        drops) {
      drops->put_AllowExternalDrop(FALSE);
    }
  }

  controller_->put_IsVisible(TRUE);
  fit_to_parent();
  follow_parent();

  auto state = std::make_shared<EventState>();
  const std::string start_url = settings.scheme
                                    ? to_substitute_url(settings.start_url, settings.scheme->name)
                                    : settings.start_url;
  if (settings.scheme) state->scheme_origin = substitute_origin(settings.scheme->name);
  state->environment = std::move(environment);
  state->settings = std::move(settings);
  state_ = state;
  const WebViewSettings& wanted = state->settings;
  EventToken token;

  if (wanted.on_message) {
    auto added = std::make_shared<Completion<IUnknown>>();
    const auto handler =
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [added](HRESULT result, LPCWSTR) -> HRESULT {
              added->result = result;
              added->done = true;
              return S_OK;
            });
    if (auto sent = check(webview_->AddScriptToExecuteOnDocumentCreated(
            std::wstring(kIpcBootstrapScript).c_str(), handler.get()));
        !sent) {
      return sent;
    }
    // The script must be in place before the first document starts.
    if (auto waited = wait_until([added] { return added->done; }); !waited) return waited;
    if (auto done = check(added->result); !done) return done;

    const auto on_message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
          return args != nullptr ? on_web_message(*state, args) : S_OK;
        });
    if (auto added_handler = check(webview_->add_WebMessageReceived(on_message.get(), &token));
        !added_handler) {
      return added_handler;
    }
  }

  if (wanted.on_document_title) {
    const auto handler = make_handler<ICoreWebView2DocumentTitleChangedEventHandler>(
        [state](ICoreWebView2* sender, IUnknown*) -> HRESULT {
          return sender != nullptr ? on_title_changed(*state, sender) : S_OK;
        });
    if (auto added = check(webview_->add_DocumentTitleChanged(handler.get(), &token)); !added) {
      return added;
    }
  }

  if (wanted.on_navigation || wanted.on_page_load) {
    const auto handler = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          return args != nullptr ? on_navigation_starting(*state, args) : S_OK;
        });
    if (auto added = check(webview_->add_NavigationStarting(handler.get(), &token)); !added) {
      return added;
    }
  }

  if (wanted.on_page_load) {
    const auto handler = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        [state](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
          return sender != nullptr ? on_navigation_completed(*state, sender, args) : S_OK;
        });
    if (auto added = check(webview_->add_NavigationCompleted(handler.get(), &token)); !added) {
      return added;
    }
  }

  {
    // Always: without a handler the runtime would open a browser window of its own.
    const auto handler = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
          return args != nullptr ? on_new_window(*state, args) : S_OK;
        });
    if (auto added = check(webview_->add_NewWindowRequested(handler.get(), &token)); !added) {
      return added;
    }
  }

  {
    // Always: without a handler the runtime saves downloads into the user's Downloads folder.
    com_ptr<ICoreWebView2_4> with_downloads;
    if (FAILED(webview_->QueryInterface(ICoreWebView2_4::kIid,
                                        reinterpret_cast<void**>(with_downloads.put()))) ||
        !with_downloads) {
      if (wanted.on_download_refused) {
        return std::unexpected(std::string(
            "WebView2 error: this runtime cannot refuse downloads (ICoreWebView2_4 missing)"));
      }
    } else {
      const auto handler = make_handler<ICoreWebView2DownloadStartingEventHandler>(
          [state](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
            return args != nullptr ? on_download_starting(*state, args) : S_OK;
          });
      if (auto added = check(with_downloads->add_DownloadStarting(handler.get(), &token)); !added) {
        return added;
      }
    }
  }

  if (wanted.on_process_failed) {
    const auto handler = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        [state](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
          return sender != nullptr && args != nullptr ? on_process_failed(*state, sender, args)
                                                      : S_OK;
        });
    if (auto added = check(webview_->add_ProcessFailed(handler.get(), &token)); !added) {
      return added;
    }
  }

  if (wanted.scheme) {
    const std::wstring filter = to_wide(state->scheme_origin + "/*");
    if (auto added =
            check(webview_->AddWebResourceRequestedFilter(filter.c_str(), kWebResourceContextAll));
        !added) {
      return added;
    }
    const auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
          return args != nullptr ? on_resource_requested(*state, args) : S_OK;
        });
    if (auto added = check(webview_->add_WebResourceRequested(handler.get(), &token)); !added) {
      return added;
    }
  }

  return check(webview_->Navigate(to_wide(start_url).c_str()));
}

}  // namespace

std::expected<std::unique_ptr<WebView>, std::string> create_webview2_web_view(
    HWND parent, WebViewSettings settings, const EnvironmentStarter& start_environment) {
  auto apartment = std::make_unique<Apartment>();
  if (FAILED(apartment->result())) return std::unexpected(webview2_error_text(apartment->result()));

  auto environment = std::make_shared<Completion<ICoreWebView2Environment>>();
  {
    const auto options = com_ptr<ICoreWebView2EnvironmentOptions>::attach(new EnvironmentOptions);
    const auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [environment](HRESULT result, ICoreWebView2Environment* created) -> HRESULT {
          environment->result = result;
          environment->value = com_ptr<ICoreWebView2Environment>::copy(created);
          environment->done = true;
          return S_OK;
        });
    if (auto started = check(start_environment(options.get(), handler.get())); !started) {
      return std::unexpected(started.error());
    }
  }
  if (auto waited = wait_until([environment] { return environment->done; }); !waited) {
    return std::unexpected(waited.error());
  }
  if (FAILED(environment->result)) return std::unexpected(webview2_error_text(environment->result));
  if (!environment->value) return std::unexpected(webview2_error_text(E_POINTER));
  {
    // The installed runtime's own entry hands over its object without the loader's checks:
    // only an object that answers for ICoreWebView2Environment may be called as one.
    com_ptr<ICoreWebView2Environment> answered;
    const HRESULT asked = environment->value->QueryInterface(
        ICoreWebView2Environment::kIid, reinterpret_cast<void**>(answered.put()));
    if (FAILED(asked) || !answered) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX",
                    static_cast<unsigned long>(FAILED(asked) ? asked : E_NOINTERFACE));
      return std::unexpected(std::string("WebView2 error: the environment the runtime returned "
                                         "does not answer for ICoreWebView2Environment (") +
                             code + ")");
    }
    environment->value = std::move(answered);
  }

  auto controller = std::make_shared<Completion<ICoreWebView2Controller>>();
  {
    const auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [controller](HRESULT result, ICoreWebView2Controller* created) -> HRESULT {
          controller->result = result;
          controller->value = com_ptr<ICoreWebView2Controller>::copy(created);
          controller->done = true;
          return S_OK;
        });
    if (auto started =
            check(environment->value->CreateCoreWebView2Controller(parent, handler.get()));
        !started) {
      return std::unexpected(started.error());
    }
  }
  if (auto waited = wait_until([controller] { return controller->done; }); !waited) {
    return std::unexpected(waited.error());
  }
  if (FAILED(controller->result)) return std::unexpected(webview2_error_text(controller->result));
  if (!controller->value) return std::unexpected(webview2_error_text(E_POINTER));

  auto view =
      std::make_unique<WebView2WebView>(parent, std::move(apartment), std::move(controller->value));
  if (auto ready = view->set_up(std::move(settings), environment->value); !ready) {
    return std::unexpected(ready.error());
  }
  return view;
}

}  // namespace velto::platform

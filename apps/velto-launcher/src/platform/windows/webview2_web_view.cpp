#include "platform/windows/webview2_web_view.hpp"

#include <commctrl.h>

#include <set>
#include <utility>

#include "platform/windows/event_loop.hpp"
#include "platform/windows/webview2_api.hpp"
#include "platform/windows/webview2_com.hpp"
#include "platform/windows/webview2_environment.hpp"
#include "platform/windows/webview2_error.hpp"
#include "platform/windows/webview2_handlers.hpp"
#include "platform/windows/webview2_scheme.hpp"
#include "platform/windows/webview2_script.hpp"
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

constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Asks `environment` for a controller on `parent` and waits for it, once.
std::expected<com_ptr<ICoreWebView2Controller>, HRESULT> create_controller_once(
    ICoreWebView2Environment& environment, HWND parent) {
  struct Completion {
    bool done = false;
    HRESULT result = E_PENDING;
    com_ptr<ICoreWebView2Controller> value;
  };
  // Shared with the handler, which may outlive the wait when the wait ends early.
  auto completion = std::make_shared<Completion>();
  const auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [completion](HRESULT result, ICoreWebView2Controller* created) -> HRESULT {
        completion->result = result;
        completion->value = com_ptr<ICoreWebView2Controller>::copy(created);
        completion->done = true;
        return S_OK;
      });
  if (const HRESULT asked = environment.CreateCoreWebView2Controller(parent, handler.get());
      FAILED(asked)) {
    return std::unexpected(asked);
  }
  if (!pump_messages_until([completion] { return completion->done; })) {
    return std::unexpected(HRESULT_FROM_WIN32(ERROR_CANCELLED));
  }
  if (FAILED(completion->result)) return std::unexpected(completion->result);
  if (!completion->value) return std::unexpected(E_POINTER);
  return std::move(completion->value);
}

// The same, tried once more after a short wait when the runtime gives an answer a quick
// relaunch gets (#2495, #2446 report them from controller creation).
std::expected<com_ptr<ICoreWebView2Controller>, std::string> create_controller(
    ICoreWebView2Environment& environment, HWND parent) {
  auto created = create_controller_once(environment, parent);
  if (!created && transient_start_failure(created.error())) {
    pump_messages_for(kTransientRetryDelay);
    created = create_controller_once(environment, parent);
  }
  if (!created) return std::unexpected(webview2_error_text(created.error()));
  return std::move(*created);
}

// One web view: a controller on its parent window, following the window's size, moves,
// visibility and focus, and built again when the browser process ends.
class WebView2WebView final : public WebView, private EnvironmentClient {
 public:
  WebView2WebView(HWND parent, std::shared_ptr<WebView2Environment> environment)
      : parent_(parent), environment_(std::move(environment)) {
    environment_->attach(*this);
  }

  ~WebView2WebView() override {
    close();
    environment_->detach(*this);
  }
  WebView2WebView(const WebView2WebView&) = delete;
  WebView2WebView& operator=(const WebView2WebView&) = delete;

  std::expected<void, std::string> set_up(WebViewSettings settings) {
    auto state = std::make_shared<ViewState>();
    if (settings.scheme) state->scheme_origin = substitute_origin(settings.scheme->name);
    state->current_url = settings.start_url;
    state->settings = std::move(settings);
    state_ = std::move(state);
    if (environment_->get() == nullptr) {
      // Between a browser-process exit and the environment's new start, or after a second
      // exit left every view as it was.
      return std::unexpected(
          std::string("WebView2 error: the browser process ended and has not been started again"));
    }
    if (auto built = build(*environment_->get()); !built) return built;
    follow_parent();
    return navigate_to(state_->settings.start_url);
  }

  std::expected<void, std::string> evaluate_script(std::string script) override {
    if (auto ready = check_open(); !ready) return ready;
    return start_script(state_, *webview_.get(), script, nullptr);
  }

  std::expected<void, std::string> evaluate_script(std::string script,
                                                   ScriptResultCallback on_result) override {
    if (auto ready = check_open(); !ready) return ready;
    return start_script(state_, *webview_.get(), script, std::move(on_result));
  }

  std::string start_url() const override { return state_->settings.start_url; }
  std::expected<void, std::string> load_url(std::string url) override {
    if (!state_ || (!webview_ && !rebuilding_)) {
      return std::unexpected(webview2_error_text(kClosed));
    }
    if (const auto& scheme = state_->settings.scheme) {
      if (!url.starts_with(scheme->name + "://")) {
        return std::unexpected(std::string("not an address of the view's own scheme"));
      }
    }
    state_->settings.start_url = url;
    // A view being built again goes to the new start URL once it is there.
    if (!webview_) return {};
    return navigate_to(url);
  }

 private:
  std::expected<void, std::string> check_open() const {
    if (webview_) return {};
    if (rebuilding_) {
      return std::unexpected(
          std::string("the WebView2 browser process ended; the web view is being created again"));
    }
    return std::unexpected(webview2_error_text(kClosed));
  }

  std::expected<void, std::string> navigate_to(const std::string& url) {
    const std::string target =
        state_->settings.scheme ? to_substitute_url(url, state_->settings.scheme->name) : url;
    const HRESULT navigated = webview_->Navigate(to_wide(target).c_str());
    if (FAILED(navigated)) return std::unexpected(webview2_error_text(navigated));
    return {};
  }

  // A controller from `environment` on the parent window, with every handler in place.
  std::expected<void, std::string> build(ICoreWebView2Environment& environment) {
    auto controller = create_controller(environment, parent_);
    if (!controller) return std::unexpected(std::move(controller.error()));
    controller_ = std::move(*controller);
    com_ptr<ICoreWebView2> webview;
    if (const HRESULT got = controller_->get_CoreWebView2(webview.put()); FAILED(got) || !webview) {
      return std::unexpected(webview2_error_text(FAILED(got) ? got : E_POINTER));
    }
    state_->environment = com_ptr<ICoreWebView2Environment>::copy(&environment);
    HandlerContext context{state_, environment_, environment_->generation()};
    if (auto installed = install_handlers(*controller_.get(), *webview.get(), context);
        !installed) {
      return installed;
    }
    webview_ = std::move(webview);
    controller_->put_IsVisible(IsIconic(parent_) ? FALSE : TRUE);
    fit_to_parent();
    return {};
  }

  void browser_process_lost() override {
    // The runtime closed the controller with its browser process: nothing to close here.
    webview_.reset();
    controller_.reset();
    rebuilding_ = true;
    if (!state_) return;
    state_->navigations.clear();
    state_->cancelled_navigations.clear();
    state_->unresponsive = false;
    // Their completions went with the browser process: each ends now, as a failure.
    for (const auto& pending : std::exchange(state_->pending_results, {})) {
      if (const auto callback = pending.lock(); callback && *callback) {
        std::exchange(*callback,
                      nullptr)({ScriptResult::Form::failed, "the WebView2 browser process ended"});
      }
    }
  }

  std::expected<void, std::string> rebuild(ICoreWebView2Environment& environment) override {
    if (!IsWindow(parent_)) return std::unexpected(webview2_error_text(kClosed));
    if (auto built = build(environment); !built) {
      webview_.reset();
      controller_.reset();
      return built;
    }
    rebuilding_ = false;
    // The shell at its latest start URL, a page at the address it showed.
    return navigate_to(state_->settings.scheme ? state_->settings.start_url : state_->current_url);
  }

  // Closes the controller (which ends the view's renderer) while its parent window still
  // exists, as the runtime asks; once closed, nothing reaches the runtime any more.
  void close() {
    stop_following_parent();
    rebuilding_ = false;
    if (state_) {
      // What the view still had under way is dropped: its callbacks go now, uncalled.
      state_->closed = true;
      for (const auto& pending : std::exchange(state_->pending_results, {})) {
        if (const auto callback = pending.lock()) *callback = nullptr;
      }
    }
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
  std::shared_ptr<WebView2Environment> environment_;  // released last
  com_ptr<ICoreWebView2Controller> controller_;
  com_ptr<ICoreWebView2> webview_;
  std::shared_ptr<ViewState> state_;
  bool following_ = false;
  bool rebuilding_ = false;  // the browser process ended; the view waits to be built again
};

}  // namespace

std::expected<std::unique_ptr<WebView>, std::string> create_webview2_web_view(
    HWND parent, WebViewSettings settings, std::shared_ptr<WebView2Environment> environment) {
  auto view = std::make_unique<WebView2WebView>(parent, std::move(environment));
  if (auto ready = view->set_up(std::move(settings)); !ready) {
    return std::unexpected(ready.error());
  }
  return view;
}

std::expected<std::unique_ptr<WebView>, std::string> create_webview2_web_view(
    HWND parent, WebViewSettings settings, const EnvironmentStarter& start_environment) {
  auto environment = WebView2Environment::start(start_environment);
  if (!environment) return std::unexpected(std::move(environment.error()));
  return create_webview2_web_view(parent, std::move(settings), std::move(*environment));
}

}  // namespace velto::platform

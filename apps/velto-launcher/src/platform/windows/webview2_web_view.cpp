#include "platform/windows/webview2_web_view.hpp"

#include <atomic>
#include <functional>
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
};

bool from_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

HRESULT on_web_message(EventState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!state.scheme_origin.empty()) {
    // Only the shell's own documents speak for the shell.
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    if (!from_origin(take_cotask_string(source), state.scheme_origin)) return S_OK;
  }
  LPWSTR text = nullptr;
  std::string message;
  if (SUCCEEDED(args->TryGetWebMessageAsString(&text))) {
    message = take_cotask_string(text);
  } else if (SUCCEEDED(args->get_WebMessageAsJson(&text))) {
    message = take_cotask_string(text);  // not a string: its JSON text, which the parser judges
  } else {
    return S_OK;
  }
  state.settings.on_message(std::move(message));
  return S_OK;
}

HRESULT on_navigation_starting(EventState& state, ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return S_OK;
  const std::string uri = take_cotask_string(raw);
  if (state.settings.on_navigation &&
      state.settings.on_navigation(uri) == NavigationDecision::cancel) {
    args->put_Cancel(TRUE);
    UINT64 id = 0;
    // A cancelled navigation still completes (unsuccessfully); that is no page load.
    if (SUCCEEDED(args->get_NavigationId(&id))) state.cancelled_navigations.insert(id);
    return S_OK;
  }
  if (state.settings.on_page_load) state.settings.on_page_load(LoadPhase::started, uri);
  return S_OK;
}

HRESULT on_navigation_completed(EventState& state, ICoreWebView2* sender,
                                ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  if (args != nullptr && SUCCEEDED(args->get_NavigationId(&id)) &&
      state.cancelled_navigations.erase(id) != 0) {
    return S_OK;
  }
  LPWSTR source = nullptr;
  if (FAILED(sender->get_Source(&source))) return S_OK;
  state.settings.on_page_load(LoadPhase::finished, take_cotask_string(source));
  return S_OK;
}

HRESULT on_new_window(EventState& state, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a new window: the runtime opens nothing of its own.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return S_OK;
  state.settings.on_new_window(take_cotask_string(raw));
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

constexpr wchar_t kWebViewProperty[] = L"QovaVeltoWebView2";

class WebView2WebView final : public WebView {
 public:
  WebView2WebView(HWND parent, std::unique_ptr<Apartment> apartment,
                  com_ptr<ICoreWebView2Controller> controller)
      : parent_(parent), apartment_(std::move(apartment)), controller_(std::move(controller)) {}

  ~WebView2WebView() override {
    stop_following_parent();
    webview_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
  }
  WebView2WebView(const WebView2WebView&) = delete;
  WebView2WebView& operator=(const WebView2WebView&) = delete;

  std::expected<void, std::string> set_up(WebViewSettings settings,
                                          com_ptr<ICoreWebView2Environment> environment);

  std::expected<void, std::string> evaluate_script(std::string script) override {
    const auto ignore = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
    return check(webview_->ExecuteScript(to_wide(script).c_str(), ignore.get()));
  }

  std::expected<void, std::string> evaluate_script(std::string script,
                                                   ScriptResultCallback on_result) override {
    auto pending = std::make_shared<ScriptResultCallback>(std::move(on_result));
    const auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [pending](HRESULT result, LPCWSTR json) -> HRESULT {
          if (!*pending) return S_OK;
          ScriptResultCallback callback = std::exchange(*pending, nullptr);
          callback(SUCCEEDED(result), json != nullptr ? from_wide(json) : std::string());
          return S_OK;
        });
    return check(webview_->ExecuteScript(to_wide(script).c_str(), handler.get()));
  }

 private:
  void fit_to_parent() {
    RECT client{};
    if (GetClientRect(parent_, &client)) controller_->put_Bounds(client);
  }

  // The parent's window procedure is wrapped so that the web view follows every WM_SIZE.
  void follow_parent() {
    SetPropW(parent_, kWebViewProperty, this);
    previous_procedure_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WebView2WebView::parent_procedure)));
  }

  void stop_following_parent() {
    if (previous_procedure_ == nullptr || !IsWindow(parent_)) return;
    if (GetPropW(parent_, kWebViewProperty) == this) {
      SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_procedure_));
      RemovePropW(parent_, kWebViewProperty);
    }
    previous_procedure_ = nullptr;
  }

  static LRESULT CALLBACK parent_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = static_cast<WebView2WebView*>(GetPropW(hwnd, kWebViewProperty));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    const WNDPROC previous = self->previous_procedure_;
    if (message == WM_NCDESTROY) {
      // The window goes first: unhook so that nothing reaches this object through it.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      RemovePropW(hwnd, kWebViewProperty);
      self->previous_procedure_ = nullptr;
      return CallWindowProcW(previous, hwnd, message, wparam, lparam);
    }
    const LRESULT result = CallWindowProcW(previous, hwnd, message, wparam, lparam);
    if (message == WM_SIZE && wparam != SIZE_MINIMIZED) self->fit_to_parent();
    return result;
  }

  HWND parent_;
  std::unique_ptr<Apartment> apartment_;  // released last
  com_ptr<ICoreWebView2Controller> controller_;
  com_ptr<ICoreWebView2> webview_;
  WNDPROC previous_procedure_ = nullptr;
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

  if (wanted.on_new_window) {
    const auto handler = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
          return args != nullptr ? on_new_window(*state, args) : S_OK;
        });
    if (auto added = check(webview_->add_NewWindowRequested(handler.get(), &token)); !added) {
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

#pragma once

// A fake WebView2 runtime: COM objects implementing the declared interfaces, driven by the
// tests. Completions arrive later on the UI thread (through a thread timer), as the real
// runtime's do, so creation has to pump messages to see them.

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/webview2_api.hpp"
#include "platform/windows/webview2_com.hpp"
#include "platform/windows/webview2_runtime.hpp"

namespace velto::testing::wv2fake {

using namespace velto::platform::wv2;

// Runs `work` on this thread the next time it dispatches messages.
inline void run_later(std::function<void()> work) {
  static std::map<UINT_PTR, std::function<void()>> waiting;
  const UINT_PTR timer = SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const auto found = waiting.find(id);
    if (found == waiting.end()) return;
    std::function<void()> due = std::move(found->second);
    waiting.erase(found);
    due();
  });
  waiting[timer] = std::move(work);
}

// Dispatches this thread's messages until none is left (timers included).
inline void drain_messages() {
  for (int round = 0; round < 20; ++round) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(1);
  }
}

inline std::wstring copy_of(LPCWSTR text) {
  return text != nullptr ? text : L"";
}

// Reference counting and QueryInterface for one fake object: the adapter's own.
template <class Interface, class... Extended>
using Fake = ComObject<Interface, Extended...>;

#define VELTO_FAKE_UNUSED(name, ...)                     \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
    return E_NOTIMPL;                                    \
  }

// What the adapter did to the runtime, and how the runtime should answer.
struct Runtime {
  // Answers.
  HRESULT start_result = S_OK;        // the starter's immediate answer
  HRESULT environment_result = S_OK;  // the environment completion
  HRESULT controller_result = S_OK;   // the controller completion
  HRESULT execute_script_result = S_OK;
  std::function<void()> on_start;   // runs when the environment is asked for
  bool environment_answers = true;  // whether the environment answers for its interface
  std::wstring source = L"about:blank";
  std::wstring title;

  // Observations.
  std::wstring browser_arguments;
  std::vector<std::string> calls;  // in order: "AddScriptToExecuteOnDocumentCreated", ...
  std::vector<std::wstring> document_scripts;
  std::optional<BOOL> dev_tools;
  std::vector<RECT> bounds;
  std::wstring navigated;
  std::vector<std::wstring> filters;
  bool closed = false;
  HWND parent = nullptr;               // the window the controller was made for
  bool parent_alive_at_close = false;  // whether it still existed when Close came
  std::vector<BOOL> visibility;        // every put_IsVisible, in order
  int focus_moves = 0;                 // MoveFocus calls
  int position_notices = 0;            // NotifyParentWindowPositionChanged calls
  std::optional<BOOL> external_drop;   // put_AllowExternalDrop
  int reloads = 0;
  struct Script {
    std::wstring text;
    com_ptr<ICoreWebView2ExecuteScriptCompletedHandler> handler;
  };
  std::vector<Script> scripts;
  struct Response {
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::string body;
  };
  std::vector<Response> responses;

  // Handlers the adapter installed.
  com_ptr<ICoreWebView2WebMessageReceivedEventHandler> message_handler;
  com_ptr<ICoreWebView2DocumentTitleChangedEventHandler> title_handler;
  com_ptr<ICoreWebView2NavigationStartingEventHandler> starting_handler;
  com_ptr<ICoreWebView2NavigationCompletedEventHandler> completed_handler;
  com_ptr<ICoreWebView2NewWindowRequestedEventHandler> new_window_handler;
  com_ptr<ICoreWebView2WebResourceRequestedEventHandler> resource_handler;
  com_ptr<ICoreWebView2DownloadStartingEventHandler> download_handler;
  com_ptr<ICoreWebView2ProcessFailedEventHandler> process_failed_handler;
  ICoreWebView2* webview = nullptr;  // the sender of events; owned by the controller

  platform::EnvironmentStarter starter();
};

class Settings final : public Fake<ICoreWebView2Settings> {
 public:
  explicit Settings(Runtime& runtime) : runtime_(runtime) {}
  VELTO_FAKE_UNUSED(get_IsScriptEnabled, BOOL*)
  VELTO_FAKE_UNUSED(put_IsScriptEnabled, BOOL)
  VELTO_FAKE_UNUSED(get_IsWebMessageEnabled, BOOL*)
  VELTO_FAKE_UNUSED(put_IsWebMessageEnabled, BOOL)
  VELTO_FAKE_UNUSED(get_AreDefaultScriptDialogsEnabled, BOOL*)
  VELTO_FAKE_UNUSED(put_AreDefaultScriptDialogsEnabled, BOOL)
  VELTO_FAKE_UNUSED(get_IsStatusBarEnabled, BOOL*)
  VELTO_FAKE_UNUSED(put_IsStatusBarEnabled, BOOL)
  VELTO_FAKE_UNUSED(get_AreDevToolsEnabled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    runtime_.dev_tools = value;
    return S_OK;
  }

 private:
  Runtime& runtime_;
};

class WebView final
    : public Fake<ICoreWebView2_4, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3> {
 public:
  explicit WebView(Runtime& runtime) : runtime_(runtime) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings(runtime_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    return give_cotask_string(runtime_.source, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    runtime_.calls.push_back("Navigate");
    runtime_.navigated = copy_of(uri);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(NavigateToString, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventToken*) override {
    runtime_.starting_handler = com_ptr<ICoreWebView2NavigationStartingEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_NavigationStarting, EventToken)
  VELTO_FAKE_UNUSED(add_ContentLoading, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_ContentLoading, EventToken)
  VELTO_FAKE_UNUSED(add_SourceChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_SourceChanged, EventToken)
  VELTO_FAKE_UNUSED(add_HistoryChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_HistoryChanged, EventToken)
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventToken*) override {
    runtime_.completed_handler = com_ptr<ICoreWebView2NavigationCompletedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_NavigationCompleted, EventToken)
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown*, EventToken*) override {
    runtime_.calls.push_back("add_FrameNavigationStarting");
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_FrameNavigationStarting, EventToken)
  VELTO_FAKE_UNUSED(add_FrameNavigationCompleted, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_FrameNavigationCompleted, EventToken)
  VELTO_FAKE_UNUSED(add_ScriptDialogOpening, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_ScriptDialogOpening, EventToken)
  VELTO_FAKE_UNUSED(add_PermissionRequested, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_PermissionRequested, EventToken)
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventToken*) override {
    runtime_.process_failed_handler = com_ptr<ICoreWebView2ProcessFailedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_ProcessFailed, EventToken)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    runtime_.calls.push_back("AddScriptToExecuteOnDocumentCreated");
    runtime_.document_scripts.push_back(copy_of(script));
    auto held =
        com_ptr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::copy(handler);
    run_later([held] { held->Invoke(S_OK, L"script-1"); });
    return S_OK;
  }
  VELTO_FAKE_UNUSED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* h) override {
    if (FAILED(runtime_.execute_script_result)) return runtime_.execute_script_result;
    runtime_.scripts.push_back(
        {copy_of(script), com_ptr<ICoreWebView2ExecuteScriptCompletedHandler>::copy(h)});
    return S_OK;
  }
  VELTO_FAKE_UNUSED(CapturePreview, int, IStream*, IUnknown*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    ++runtime_.reloads;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(PostWebMessageAsJson, LPCWSTR)
  VELTO_FAKE_UNUSED(PostWebMessageAsString, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventToken*) override {
    runtime_.message_handler = com_ptr<ICoreWebView2WebMessageReceivedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_WebMessageReceived, EventToken)
  VELTO_FAKE_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
  VELTO_FAKE_UNUSED(get_BrowserProcessId, UINT32*)
  VELTO_FAKE_UNUSED(get_CanGoBack, BOOL*)
  VELTO_FAKE_UNUSED(get_CanGoForward, BOOL*)
  VELTO_FAKE_UNUSED(GoBack)
  VELTO_FAKE_UNUSED(GoForward)
  VELTO_FAKE_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
  VELTO_FAKE_UNUSED(Stop)
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventToken*) override {
    runtime_.new_window_handler = com_ptr<ICoreWebView2NewWindowRequestedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_NewWindowRequested, EventToken)
  HRESULT STDMETHODCALLTYPE
  add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h, EventToken*) override {
    runtime_.title_handler = com_ptr<ICoreWebView2DocumentTitleChangedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_DocumentTitleChanged, EventToken)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    return give_cotask_string(runtime_.title, title);
  }
  VELTO_FAKE_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  VELTO_FAKE_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
  VELTO_FAKE_UNUSED(OpenDevToolsWindow)
  VELTO_FAKE_UNUSED(add_ContainsFullScreenElementChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_ContainsFullScreenElementChanged, EventToken)
  VELTO_FAKE_UNUSED(get_ContainsFullScreenElement, BOOL*)
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventToken*) override {
    runtime_.resource_handler = com_ptr<ICoreWebView2WebResourceRequestedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_WebResourceRequested, EventToken)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          WebResourceContext) override {
    runtime_.filters.push_back(copy_of(uri));
    return S_OK;
  }
  VELTO_FAKE_UNUSED(RemoveWebResourceRequestedFilter, LPCWSTR, WebResourceContext)
  VELTO_FAKE_UNUSED(add_WindowCloseRequested, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_WindowCloseRequested, EventToken)
  VELTO_FAKE_UNUSED(add_WebResourceResponseReceived, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_WebResourceResponseReceived, EventToken)
  VELTO_FAKE_UNUSED(NavigateWithWebResourceRequest, IUnknown*)
  VELTO_FAKE_UNUSED(add_DOMContentLoaded, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_DOMContentLoaded, EventToken)
  VELTO_FAKE_UNUSED(get_CookieManager, IUnknown**)
  VELTO_FAKE_UNUSED(get_Environment, ICoreWebView2Environment**)
  VELTO_FAKE_UNUSED(TrySuspend, IUnknown*)
  VELTO_FAKE_UNUSED(Resume)
  VELTO_FAKE_UNUSED(get_IsSuspended, BOOL*)
  VELTO_FAKE_UNUSED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, int)
  VELTO_FAKE_UNUSED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  VELTO_FAKE_UNUSED(add_FrameCreated, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_FrameCreated, EventToken)
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventToken*) override {
    runtime_.download_handler = com_ptr<ICoreWebView2DownloadStartingEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_DownloadStarting, EventToken)

 private:
  Runtime& runtime_;
};

class Controller final : public Fake<ICoreWebView2Controller4, ICoreWebView2Controller> {
 public:
  explicit Controller(Runtime& runtime)
      : runtime_(runtime), webview_(com_ptr<ICoreWebView2>::attach(new WebView(runtime))) {
    runtime_.webview = webview_.get();
  }
  VELTO_FAKE_UNUSED(get_IsVisible, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    runtime_.visibility.push_back(visible);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    runtime_.bounds.push_back(bounds);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_ZoomFactor, double*)
  VELTO_FAKE_UNUSED(put_ZoomFactor, double)
  VELTO_FAKE_UNUSED(add_ZoomFactorChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_ZoomFactorChanged, EventToken)
  VELTO_FAKE_UNUSED(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override {
    ++runtime_.focus_moves;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(add_MoveFocusRequested, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_MoveFocusRequested, EventToken)
  VELTO_FAKE_UNUSED(add_GotFocus, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_GotFocus, EventToken)
  VELTO_FAKE_UNUSED(add_LostFocus, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_LostFocus, EventToken)
  VELTO_FAKE_UNUSED(add_AcceleratorKeyPressed, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_AcceleratorKeyPressed, EventToken)
  VELTO_FAKE_UNUSED(get_ParentWindow, HWND*)
  VELTO_FAKE_UNUSED(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++runtime_.position_notices;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    runtime_.parent_alive_at_close = IsWindow(runtime_.parent) != FALSE;
    runtime_.closed = true;
    runtime_.webview = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    *webview = webview_.get();
    webview_->AddRef();
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_DefaultBackgroundColor, UINT32*)
  VELTO_FAKE_UNUSED(put_DefaultBackgroundColor, UINT32)
  VELTO_FAKE_UNUSED(get_RasterizationScale, double*)
  VELTO_FAKE_UNUSED(put_RasterizationScale, double)
  VELTO_FAKE_UNUSED(get_ShouldDetectMonitorScaleChanges, BOOL*)
  VELTO_FAKE_UNUSED(put_ShouldDetectMonitorScaleChanges, BOOL)
  VELTO_FAKE_UNUSED(add_RasterizationScaleChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_RasterizationScaleChanged, EventToken)
  VELTO_FAKE_UNUSED(get_BoundsMode, int*)
  VELTO_FAKE_UNUSED(put_BoundsMode, int)
  VELTO_FAKE_UNUSED(get_AllowExternalDrop, BOOL*)
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    runtime_.external_drop = value;
    return S_OK;
  }

 private:
  Runtime& runtime_;
  com_ptr<ICoreWebView2> webview_;
};

class Environment final : public Fake<ICoreWebView2Environment> {
 public:
  explicit Environment(Runtime& runtime) : runtime_(runtime) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!runtime_.environment_answers && IsEqualIID(iid, ICoreWebView2Environment::kIid)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject<ICoreWebView2Environment>::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    runtime_.parent = parent;
    auto held = com_ptr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::copy(handler);
    Runtime* runtime = &runtime_;
    run_later([held, runtime] {
      if (FAILED(runtime->controller_result)) {
        held->Invoke(runtime->controller_result, nullptr);
        return;
      }
      const auto controller = com_ptr<ICoreWebView2Controller>::attach(new Controller(*runtime));
      held->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    Runtime::Response made{status, copy_of(reason), copy_of(headers), {}};
    char buffer[256];
    ULONG read = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
      made.body.append(buffer, read);
    }
    runtime_.responses.push_back(std::move(made));
    *response = new Fake<ICoreWebView2WebResourceResponse>();
    return S_OK;
  }

 private:
  Runtime& runtime_;
};

inline platform::EnvironmentStarter Runtime::starter() {
  return [this](ICoreWebView2EnvironmentOptions* options,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) -> HRESULT {
    LPWSTR arguments = nullptr;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments))) {
      browser_arguments = copy_of(arguments);
      CoTaskMemFree(arguments);
    }
    if (on_start) on_start();
    if (FAILED(start_result)) return start_result;
    auto held = com_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::copy(handler);
    run_later([this, held] {
      if (FAILED(environment_result)) {
        held->Invoke(environment_result, nullptr);
        return;
      }
      const auto environment = com_ptr<ICoreWebView2Environment>::attach(new Environment(*this));
      held->Invoke(S_OK, environment.get());
    });
    return S_OK;
  };
}

// ---- Event arguments the tests raise ----

class NavigationStartingArgs final : public Fake<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_cotask_string(uri_, uri); }
  VELTO_FAKE_UNUSED(get_IsUserInitiated, BOOL*)
  VELTO_FAKE_UNUSED(get_IsRedirected, BOOL*)
  VELTO_FAKE_UNUSED(get_RequestHeaders, IUnknown**)
  VELTO_FAKE_UNUSED(get_Cancel, BOOL*)
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
  UINT64 id_;
};

class NavigationCompletedArgs final : public Fake<ICoreWebView2NavigationCompletedEventArgs2,
                                                  ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, BOOL success, int error_status = 0, int http_status = 200)
      : id_(id), success_(success), error_status_(error_status), http_status_(http_status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) override {
    *status = error_status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
    *status = http_status_;
    return S_OK;
  }

 private:
  UINT64 id_;
  BOOL success_;
  int error_status_;
  int http_status_;
};

class DownloadOperation final : public Fake<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
  VELTO_FAKE_UNUSED(add_BytesReceivedChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_BytesReceivedChanged, EventToken)
  VELTO_FAKE_UNUSED(add_EstimatedEndTimeChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_EstimatedEndTimeChanged, EventToken)
  VELTO_FAKE_UNUSED(add_StateChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_StateChanged, EventToken)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_cotask_string(uri_, uri); }

 private:
  std::wstring uri_;
};

class DownloadStartingArgs final : public Fake<ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadStartingArgs(std::wstring uri)
      : operation_(com_ptr<ICoreWebView2DownloadOperation>::attach(
            new DownloadOperation(std::move(uri)))) {}
  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    *operation = operation_.get();
    operation_->AddRef();
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_Cancel, BOOL*)
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_ResultFilePath, LPWSTR*)
  VELTO_FAKE_UNUSED(put_ResultFilePath, LPCWSTR)
  VELTO_FAKE_UNUSED(get_Handled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL cancelled = FALSE;
  BOOL handled = FALSE;

 private:
  com_ptr<ICoreWebView2DownloadOperation> operation_;
};

class ProcessFailedArgs final
    : public Fake<ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs> {
 public:
  ProcessFailedArgs(int kind, int reason) : kind_(kind), reason_(reason) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(int* reason) override {
    *reason = reason_;
    return S_OK;
  }

 private:
  int kind_;
  int reason_;
};

class WebMessageArgs final : public Fake<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::optional<std::wstring> text, std::wstring json)
      : source_(std::move(source)), text_(std::move(text)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return give_cotask_string(source_, source);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return give_cotask_string(json_, json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!text_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    return give_cotask_string(*text_, text);
  }

 private:
  std::wstring source_;
  std::optional<std::wstring> text_;
  std::wstring json_;
};

class NewWindowArgs final : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_cotask_string(uri_, uri); }
  VELTO_FAKE_UNUSED(put_NewWindow, ICoreWebView2*)
  VELTO_FAKE_UNUSED(get_NewWindow, ICoreWebView2**)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  std::wstring uri_;
};

class ResourceRequest final : public Fake<ICoreWebView2WebResourceRequest> {
 public:
  explicit ResourceRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_cotask_string(uri_, uri); }

 private:
  std::wstring uri_;
};

class ResourceRequestedArgs final : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(std::wstring uri)
      : request_(
            com_ptr<ICoreWebView2WebResourceRequest>::attach(new ResourceRequest(std::move(uri)))) {
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = request_.get();
    request_->AddRef();
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_Response, ICoreWebView2WebResourceResponse**)
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    answered = response != nullptr;
    return S_OK;
  }
  bool answered = false;

 private:
  com_ptr<ICoreWebView2WebResourceRequest> request_;
};

#undef VELTO_FAKE_UNUSED

}  // namespace velto::testing::wv2fake

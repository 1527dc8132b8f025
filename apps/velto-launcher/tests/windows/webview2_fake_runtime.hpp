#pragma once

// A fake WebView2 runtime: COM objects implementing the declared interfaces, driven by the
// tests. Completions arrive later on the UI thread (through a thread timer), as the real
// runtime's do, so creation has to pump messages to see them.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Dispatches this thread's messages for a few rounds: room for work that must not come (a
// wrong second start); a wait for work that must come uses pump_until.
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

// Dispatches this thread's messages until `done` holds (true) or `timeout_ms` has passed.
inline bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = 30'000) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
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
  // Answers for the next starts, one per start, before `start_result` and
  // `environment_result` apply.
  std::vector<HRESULT> start_results;
  std::vector<HRESULT> environment_results;
  std::vector<HRESULT> controller_results;  // likewise before `controller_result`
  int controller_requests = 0;
  std::wstring source = L"about:blank";
  std::wstring title;

  // Observations.
  int environment_starts = 0;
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
  // Settings as the adapter left them (unset: never written).
  std::optional<BOOL> context_menus;      // AreDefaultContextMenusEnabled
  std::optional<BOOL> browser_keys;       // AreBrowserAcceleratorKeysEnabled
  std::optional<BOOL> general_autofill;   // IsGeneralAutofillEnabled
  std::optional<BOOL> password_autosave;  // IsPasswordAutosaveEnabled
  std::optional<int> hidden_pdf_items;    // HiddenPdfToolbarItems
  // Interfaces an older runtime lacks: the fake answers E_NOINTERFACE for them.
  bool has_settings3 = true;
  bool has_settings4 = true;
  bool has_settings7 = true;
  bool has_webview11 = true;  // ContextMenuRequested
  bool has_webview14 = true;  // ServerCertificateErrorDetected
  bool has_webview18 = true;  // LaunchingExternalUriScheme
  bool has_webview27 = true;  // ScreenCaptureStarting
  BOOL contains_fullscreen = FALSE;
  int reloads = 0;
  struct Script {
    std::wstring text;
    // Released when its view's controller closes ("After running Close, all methods fail and
    // event handlers stop running": CoreWebView2Controller.Close reference).
    com_ptr<ICoreWebView2ExecuteScriptCompletedHandler> handler;
    ICoreWebView2* view = nullptr;  // the view it was started in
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
  com_ptr<ICoreWebView2ContentLoadingEventHandler> loading_handler;
  com_ptr<ICoreWebView2PermissionRequestedEventHandler> permission_handler;
  com_ptr<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_handler;
  com_ptr<ICoreWebView2NavigationStartingEventHandler> frame_starting_handler;
  com_ptr<ICoreWebView2LaunchingExternalUriSchemeEventHandler> external_scheme_handler;
  com_ptr<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_handler;
  com_ptr<ICoreWebView2ScreenCaptureStartingEventHandler> screen_capture_handler;
  com_ptr<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_handler;
  ICoreWebView2* webview = nullptr;  // the sender of events; owned by the controller

  // Every controller made, in order: the fields above always belong to the latest one.
  struct View {
    HWND parent = nullptr;
    ICoreWebView2* webview = nullptr;  // null once the controller is closed
    std::vector<std::wstring> navigations;
    com_ptr<ICoreWebView2ProcessFailedEventHandler> process_failed_handler;
    com_ptr<ICoreWebView2NavigationStartingEventHandler> starting_handler;
    com_ptr<ICoreWebView2ContentLoadingEventHandler> loading_handler;
    com_ptr<ICoreWebView2NavigationCompletedEventHandler> completed_handler;
  };
  std::vector<std::unique_ptr<View>> views;

  platform::EnvironmentStarter starter();
};

class Settings final
    : public Fake<ICoreWebView2Settings7, ICoreWebView2Settings, ICoreWebView2Settings2,
                  ICoreWebView2Settings3, ICoreWebView2Settings4, ICoreWebView2Settings5,
                  ICoreWebView2Settings6> {
  using FakeBase = Fake<ICoreWebView2Settings7, ICoreWebView2Settings, ICoreWebView2Settings2,
                        ICoreWebView2Settings3, ICoreWebView2Settings4, ICoreWebView2Settings5,
                        ICoreWebView2Settings6>;

 public:
  explicit Settings(Runtime& runtime) : runtime_(runtime) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if ((!runtime_.has_settings3 && IsEqualIID(iid, ICoreWebView2Settings3::kIid)) ||
        (!(runtime_.has_settings3 && runtime_.has_settings4) &&
         IsEqualIID(iid, ICoreWebView2Settings4::kIid)) ||
        (!(runtime_.has_settings3 && runtime_.has_settings4 && runtime_.has_settings7) &&
         (IsEqualIID(iid, ICoreWebView2Settings5::kIid) ||
          IsEqualIID(iid, ICoreWebView2Settings6::kIid) ||
          IsEqualIID(iid, ICoreWebView2Settings7::kIid)))) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return FakeBase::QueryInterface(iid, object);
  }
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
  VELTO_FAKE_UNUSED(get_AreDefaultContextMenusEnabled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    runtime_.context_menus = value;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_AreHostObjectsAllowed, BOOL*)
  VELTO_FAKE_UNUSED(put_AreHostObjectsAllowed, BOOL)
  VELTO_FAKE_UNUSED(get_IsZoomControlEnabled, BOOL*)
  VELTO_FAKE_UNUSED(put_IsZoomControlEnabled, BOOL)
  VELTO_FAKE_UNUSED(get_IsBuiltInErrorPageEnabled, BOOL*)
  VELTO_FAKE_UNUSED(put_IsBuiltInErrorPageEnabled, BOOL)
  VELTO_FAKE_UNUSED(get_UserAgent, LPWSTR*)
  VELTO_FAKE_UNUSED(put_UserAgent, LPCWSTR)
  VELTO_FAKE_UNUSED(get_AreBrowserAcceleratorKeysEnabled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    runtime_.browser_keys = value;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_IsPasswordAutosaveEnabled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) override {
    runtime_.password_autosave = value;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_IsGeneralAutofillEnabled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override {
    runtime_.general_autofill = value;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(get_IsPinchZoomEnabled, BOOL*)
  VELTO_FAKE_UNUSED(put_IsPinchZoomEnabled, BOOL)
  VELTO_FAKE_UNUSED(get_IsSwipeNavigationEnabled, BOOL*)
  VELTO_FAKE_UNUSED(put_IsSwipeNavigationEnabled, BOOL)
  VELTO_FAKE_UNUSED(get_HiddenPdfToolbarItems, int*)
  HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(int items) override {
    runtime_.hidden_pdf_items = items;
    return S_OK;
  }

 private:
  Runtime& runtime_;
};

class WebView final
    : public Fake<ICoreWebView2_27, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3,
                  ICoreWebView2_4, ICoreWebView2_5, ICoreWebView2_6, ICoreWebView2_7,
                  ICoreWebView2_8, ICoreWebView2_9, ICoreWebView2_10, ICoreWebView2_11,
                  ICoreWebView2_12, ICoreWebView2_13, ICoreWebView2_14, ICoreWebView2_15,
                  ICoreWebView2_16, ICoreWebView2_17, ICoreWebView2_18> {
  using FakeBase =
      Fake<ICoreWebView2_27, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4,
           ICoreWebView2_5, ICoreWebView2_6, ICoreWebView2_7, ICoreWebView2_8, ICoreWebView2_9,
           ICoreWebView2_10, ICoreWebView2_11, ICoreWebView2_12, ICoreWebView2_13, ICoreWebView2_14,
           ICoreWebView2_15, ICoreWebView2_16, ICoreWebView2_17, ICoreWebView2_18>;

 public:
  WebView(Runtime& runtime, Runtime::View& view) : runtime_(runtime), view_(view) {}
  // An older runtime answers for none of the interfaces after the newest one it has.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    const GUID* newer[] = {
        &ICoreWebView2_11::kIid, &ICoreWebView2_12::kIid, &ICoreWebView2_13::kIid,
        &ICoreWebView2_14::kIid, &ICoreWebView2_15::kIid, &ICoreWebView2_16::kIid,
        &ICoreWebView2_17::kIid, &ICoreWebView2_18::kIid, &ICoreWebView2_27::kIid};
    const std::size_t answered = !runtime_.has_webview11   ? 0
                                 : !runtime_.has_webview14 ? 3
                                 : !runtime_.has_webview18 ? 7
                                 : !runtime_.has_webview27 ? 8
                                                           : 9;
    for (std::size_t index = answered; index < std::size(newer); ++index) {
      if (IsEqualIID(iid, *newer[index])) {
        *object = nullptr;
        return E_NOINTERFACE;
      }
    }
    return FakeBase::QueryInterface(iid, object);
  }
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
    view_.navigations.push_back(copy_of(uri));
    return S_OK;
  }
  VELTO_FAKE_UNUSED(NavigateToString, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventToken*) override {
    runtime_.starting_handler = com_ptr<ICoreWebView2NavigationStartingEventHandler>::copy(h);
    view_.starting_handler = runtime_.starting_handler;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_NavigationStarting, EventToken)
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventToken*) override {
    runtime_.loading_handler = com_ptr<ICoreWebView2ContentLoadingEventHandler>::copy(h);
    view_.loading_handler = runtime_.loading_handler;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_ContentLoading, EventToken)
  VELTO_FAKE_UNUSED(add_SourceChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_SourceChanged, EventToken)
  VELTO_FAKE_UNUSED(add_HistoryChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_HistoryChanged, EventToken)
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventToken*) override {
    runtime_.completed_handler = com_ptr<ICoreWebView2NavigationCompletedEventHandler>::copy(h);
    view_.completed_handler = runtime_.completed_handler;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_NavigationCompleted, EventToken)
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventToken*) override {
    runtime_.frame_starting_handler = com_ptr<ICoreWebView2NavigationStartingEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_FrameNavigationStarting, EventToken)
  VELTO_FAKE_UNUSED(add_FrameNavigationCompleted, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_FrameNavigationCompleted, EventToken)
  VELTO_FAKE_UNUSED(add_ScriptDialogOpening, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_ScriptDialogOpening, EventToken)
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventToken*) override {
    runtime_.permission_handler = com_ptr<ICoreWebView2PermissionRequestedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_PermissionRequested, EventToken)
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventToken*) override {
    runtime_.process_failed_handler = com_ptr<ICoreWebView2ProcessFailedEventHandler>::copy(h);
    view_.process_failed_handler = runtime_.process_failed_handler;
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
    runtime_.scripts.push_back({copy_of(script),
                                com_ptr<ICoreWebView2ExecuteScriptCompletedHandler>::copy(h),
                                view_.webview});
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
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventToken*) override {
    runtime_.fullscreen_handler =
        com_ptr<ICoreWebView2ContainsFullScreenElementChangedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_ContainsFullScreenElementChanged, EventToken)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    *value = runtime_.contains_fullscreen;
    return S_OK;
  }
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
  VELTO_FAKE_UNUSED(add_ClientCertificateRequested, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_ClientCertificateRequested, EventToken)
  VELTO_FAKE_UNUSED(OpenTaskManagerWindow)
  VELTO_FAKE_UNUSED(PrintToPdf, LPCWSTR, IUnknown*, IUnknown*)
  VELTO_FAKE_UNUSED(add_IsMutedChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_IsMutedChanged, EventToken)
  VELTO_FAKE_UNUSED(get_IsMuted, BOOL*)
  VELTO_FAKE_UNUSED(put_IsMuted, BOOL)
  VELTO_FAKE_UNUSED(add_IsDocumentPlayingAudioChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_IsDocumentPlayingAudioChanged, EventToken)
  VELTO_FAKE_UNUSED(get_IsDocumentPlayingAudio, BOOL*)
  VELTO_FAKE_UNUSED(add_IsDefaultDownloadDialogOpenChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_IsDefaultDownloadDialogOpenChanged, EventToken)
  VELTO_FAKE_UNUSED(get_IsDefaultDownloadDialogOpen, BOOL*)
  VELTO_FAKE_UNUSED(OpenDefaultDownloadDialog)
  VELTO_FAKE_UNUSED(CloseDefaultDownloadDialog)
  VELTO_FAKE_UNUSED(get_DefaultDownloadDialogCornerAlignment, int*)
  VELTO_FAKE_UNUSED(put_DefaultDownloadDialogCornerAlignment, int)
  VELTO_FAKE_UNUSED(get_DefaultDownloadDialogMargin, POINT*)
  VELTO_FAKE_UNUSED(put_DefaultDownloadDialogMargin, POINT)
  VELTO_FAKE_UNUSED(add_BasicAuthenticationRequested, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_BasicAuthenticationRequested, EventToken)
  VELTO_FAKE_UNUSED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR, IUnknown*)
  HRESULT STDMETHODCALLTYPE
  add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* h, EventToken*) override {
    runtime_.context_menu_handler = com_ptr<ICoreWebView2ContextMenuRequestedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_ContextMenuRequested, EventToken)
  VELTO_FAKE_UNUSED(add_StatusBarTextChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_StatusBarTextChanged, EventToken)
  VELTO_FAKE_UNUSED(get_StatusBarText, LPWSTR*)
  VELTO_FAKE_UNUSED(get_Profile, IUnknown**)
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* h, EventToken*) override {
    runtime_.certificate_handler =
        com_ptr<ICoreWebView2ServerCertificateErrorDetectedEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_ServerCertificateErrorDetected, EventToken)
  VELTO_FAKE_UNUSED(ClearServerCertificateErrorActions, IUnknown*)
  VELTO_FAKE_UNUSED(add_FaviconChanged, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_FaviconChanged, EventToken)
  VELTO_FAKE_UNUSED(get_FaviconUri, LPWSTR*)
  VELTO_FAKE_UNUSED(GetFavicon, int, IUnknown*)
  VELTO_FAKE_UNUSED(Print, IUnknown*, IUnknown*)
  VELTO_FAKE_UNUSED(ShowPrintUI, int)
  VELTO_FAKE_UNUSED(PrintToPdfStream, IUnknown*, IUnknown*)
  VELTO_FAKE_UNUSED(PostSharedBufferToScript, IUnknown*, int, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(
      ICoreWebView2LaunchingExternalUriSchemeEventHandler* h, EventToken*) override {
    runtime_.external_scheme_handler =
        com_ptr<ICoreWebView2LaunchingExternalUriSchemeEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_LaunchingExternalUriScheme, EventToken)
  VELTO_FAKE_UNUSED(get_MemoryUsageTargetLevel, int*)
  VELTO_FAKE_UNUSED(put_MemoryUsageTargetLevel, int)
  VELTO_FAKE_UNUSED(get_FrameId, UINT32*)
  VELTO_FAKE_UNUSED(ExecuteScriptWithResult, LPCWSTR, IUnknown*)
  VELTO_FAKE_UNUSED(AddWebResourceRequestedFilterWithRequestSourceKinds, LPCWSTR, int, int)
  VELTO_FAKE_UNUSED(RemoveWebResourceRequestedFilterWithRequestSourceKinds, LPCWSTR, int, int)
  VELTO_FAKE_UNUSED(PostWebMessageAsJsonWithAdditionalObjects, LPCWSTR, IUnknown*)
  VELTO_FAKE_UNUSED(add_NotificationReceived, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_NotificationReceived, EventToken)
  VELTO_FAKE_UNUSED(add_SaveAsUIShowing, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_SaveAsUIShowing, EventToken)
  VELTO_FAKE_UNUSED(ShowSaveAsUI, IUnknown*)
  VELTO_FAKE_UNUSED(add_SaveFileSecurityCheckStarting, IUnknown*, EventToken*)
  VELTO_FAKE_UNUSED(remove_SaveFileSecurityCheckStarting, EventToken)
  HRESULT STDMETHODCALLTYPE add_ScreenCaptureStarting(
      ICoreWebView2ScreenCaptureStartingEventHandler* h, EventToken*) override {
    runtime_.screen_capture_handler =
        com_ptr<ICoreWebView2ScreenCaptureStartingEventHandler>::copy(h);
    return S_OK;
  }
  VELTO_FAKE_UNUSED(remove_ScreenCaptureStarting, EventToken)

 private:
  Runtime& runtime_;
  Runtime::View& view_;
};

class Controller final : public Fake<ICoreWebView2Controller4, ICoreWebView2Controller> {
 public:
  Controller(Runtime& runtime, Runtime::View& view)
      : runtime_(runtime),
        view_(view),
        webview_(com_ptr<ICoreWebView2>::attach(new WebView(runtime, view))) {
    runtime_.webview = webview_.get();
    view_.webview = webview_.get();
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
    // The view lets go of its handlers: completions under way never come.
    for (auto& script : runtime_.scripts) {
      if (script.view == view_.webview) script.handler = nullptr;
    }
    if (runtime_.webview == view_.webview) runtime_.webview = nullptr;
    view_.webview = nullptr;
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
  Runtime::View& view_;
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
    ++runtime_.controller_requests;
    auto held = com_ptr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::copy(handler);
    Runtime* runtime = &runtime_;
    HRESULT answer = runtime_.controller_result;
    if (!runtime_.controller_results.empty()) {
      answer = runtime_.controller_results.front();
      runtime_.controller_results.erase(runtime_.controller_results.begin());
    }
    run_later([held, runtime, answer] {
      if (FAILED(answer)) {
        held->Invoke(answer, nullptr);
        return;
      }
      runtime->views.push_back(std::make_unique<Runtime::View>());
      Runtime::View& view = *runtime->views.back();
      view.parent = runtime->parent;
      const auto controller =
          com_ptr<ICoreWebView2Controller>::attach(new Controller(*runtime, view));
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
    ++environment_starts;
    if (on_start) on_start();
    if (!start_results.empty()) {
      const HRESULT answer = start_results.front();
      start_results.erase(start_results.begin());
      if (FAILED(answer)) return answer;
    } else if (FAILED(start_result)) {
      return start_result;
    }
    auto held = com_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::copy(handler);
    HRESULT completion = environment_result;
    if (!environment_results.empty()) {
      completion = environment_results.front();
      environment_results.erase(environment_results.begin());
    }
    run_later([this, held, completion] {
      if (FAILED(completion)) {
        held->Invoke(completion, nullptr);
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
  ProcessFailedArgs(int kind, int reason, int exit_code = 0)
      : kind_(kind), reason_(reason), exit_code_(exit_code) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(int* reason) override {
    *reason = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) override {
    *exit_code = exit_code_;
    return S_OK;
  }

 private:
  int kind_;
  int reason_;
  int exit_code_;
};

class ContentLoadingArgs final : public Fake<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(UINT64 id, BOOL error_page) : id_(id), error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override {
    *error_page = error_page_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  BOOL error_page_;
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

// A PermissionRequested ask; `extended` says whether the runtime has the newer args
// interfaces (Handled, SavesInProfile).
class PermissionArgs final : public Fake<ICoreWebView2PermissionRequestedEventArgs3,
                                         ICoreWebView2PermissionRequestedEventArgs,
                                         ICoreWebView2PermissionRequestedEventArgs2> {
  using FakeBase =
      Fake<ICoreWebView2PermissionRequestedEventArgs3, ICoreWebView2PermissionRequestedEventArgs,
           ICoreWebView2PermissionRequestedEventArgs2>;

 public:
  PermissionArgs(int kind, std::wstring uri, bool extended = true)
      : kind_(kind), uri_(std::move(uri)), extended_(extended) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!extended_ && (IsEqualIID(iid, ICoreWebView2PermissionRequestedEventArgs2::kIid) ||
                       IsEqualIID(iid, ICoreWebView2PermissionRequestedEventArgs3::kIid))) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return FakeBase::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_cotask_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(int* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(int value) override {
    state = value;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(GetDeferral, IUnknown**)
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override {
    *value = saves_in_profile;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    saves_in_profile = value;
    return S_OK;
  }
  int state = 0;         // COREWEBVIEW2_PERMISSION_STATE_DEFAULT until answered
  BOOL handled = FALSE;  // the documented defaults
  BOOL saves_in_profile = TRUE;

 private:
  int kind_;
  std::wstring uri_;
  bool extended_;
};

class CertificateErrorArgs final
    : public Fake<ICoreWebView2ServerCertificateErrorDetectedEventArgs> {
 public:
  CertificateErrorArgs(std::wstring uri, int status) : uri_(std::move(uri)), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(int* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) override {
    return give_cotask_string(uri_, uri);
  }
  VELTO_FAKE_UNUSED(get_ServerCertificate, IUnknown**)
  HRESULT STDMETHODCALLTYPE get_Action(int* value) override {
    *value = action;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Action(int value) override {
    action = value;
    return S_OK;
  }
  VELTO_FAKE_UNUSED(GetDeferral, IUnknown**)
  int action = kCertificateErrorDefault;  // the documented default: the interstitial page

 private:
  std::wstring uri_;
  int status_;
};

class ExternalSchemeArgs final : public Fake<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
 public:
  explicit ExternalSchemeArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_cotask_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* origin) override {
    return give_cotask_string(L"https://example.com", origin);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancelled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
};

class ScreenCaptureArgs final : public Fake<ICoreWebView2ScreenCaptureStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancelled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL cancelled = FALSE;
  BOOL handled = FALSE;
};

class MenuItem final : public Fake<ICoreWebView2ContextMenuItem> {
 public:
  explicit MenuItem(std::wstring name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
    return give_cotask_string(name_, name);
  }

 private:
  std::wstring name_;
};

// The runtime's menu for the ask: its entries by their unlocalised names, which the handler
// may remove.
class ContextMenuArgs final : public Fake<ICoreWebView2ContextMenuRequestedEventArgs> {
  class Items final : public Fake<ICoreWebView2ContextMenuItemCollection> {
   public:
    explicit Items(std::vector<std::wstring>& names) : names_(names) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
      *count = static_cast<UINT32>(names_.size());
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                              ICoreWebView2ContextMenuItem** item) override {
      if (index >= names_.size()) return E_INVALIDARG;
      *item = new MenuItem(names_[index]);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
      if (index >= names_.size()) return E_INVALIDARG;
      names_.erase(names_.begin() + index);
      return S_OK;
    }

   private:
    std::vector<std::wstring>& names_;
  };

 public:
  explicit ContextMenuArgs(std::vector<std::wstring> entries) : names(std::move(entries)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
    *items = new Items(names);
    return S_OK;
  }
  std::vector<std::wstring> names;  // what the menu shows once the handler returns
};

#undef VELTO_FAKE_UNUSED

// ---- The runtime's documented event sequences ----
//
// What the real runtime raises, in its order, for what a page does. Each row names where the
// order comes from; a row whose order no source confirms says so, and its other plausible
// order is a row of its own. "Navigation events" is the reference page "Navigation events for
// WebView2 apps"; "#N" is MicrosoftEdge/WebView2Feedback issue N.

enum class Raise {
  starting,         // NavigationStarting (id, uri)
  loading,          // ContentLoading (id, error_page): the navigation committed a document
  completed,        // NavigationCompleted (id, success, web_error, http_status)
  download,         // DownloadStarting (uri)
  new_window,       // NewWindowRequested (uri)
  process_failed,   // ProcessFailed (kind, reason, exit_code)
  script_result,    // the oldest unanswered ExecuteScript completes (json)
  permission,       // PermissionRequested (kind, uri = the asking origin, extended)
  certificate,      // ServerCertificateErrorDetected (uri, web_error)
  frame_starting,   // FrameNavigationStarting (uri)
  external_scheme,  // LaunchingExternalUriScheme (uri)
  screen_capture,   // ScreenCaptureStarting
  mark,             // the test acts here (starts a capture, say)
};

struct Step {
  Raise raise = Raise::mark;
  UINT64 id = 0;
  std::wstring uri;
  BOOL success = TRUE;
  int web_error = 0;  // COREWEBVIEW2_WEB_ERROR_STATUS
  int http_status = 200;
  BOOL error_page = FALSE;
  int kind = 0;
  int reason = 0;  // COREWEBVIEW2_PROCESS_FAILED_REASON
  int exit_code = 0;
  std::wstring json;
  bool extended = true;  // the permission args answer for their newer interfaces
};

struct Sequence {
  const char* name;
  const char* source;
  std::vector<Step> steps;
};

inline Step step_of(Raise raise, UINT64 id = 0, std::wstring uri = {}) {
  Step step;
  step.raise = raise;
  step.id = id;
  step.uri = std::move(uri);
  return step;
}
inline Step starting(UINT64 id, std::wstring uri) {
  return step_of(Raise::starting, id, std::move(uri));
}
inline Step loading(UINT64 id, BOOL error_page = FALSE) {
  Step step = step_of(Raise::loading, id);
  step.error_page = error_page;
  return step;
}
inline Step completed(UINT64 id, BOOL success, int web_error = 0, int http_status = 200) {
  Step step = step_of(Raise::completed, id);
  step.success = success;
  step.web_error = web_error;
  step.http_status = http_status;
  return step;
}
inline Step download(std::wstring uri) {
  return step_of(Raise::download, 0, std::move(uri));
}
inline Step new_window(std::wstring uri) {
  return step_of(Raise::new_window, 0, std::move(uri));
}
inline Step process_failed(int kind, int reason, int exit_code) {
  Step step = step_of(Raise::process_failed);
  step.kind = kind;
  step.reason = reason;
  step.exit_code = exit_code;
  return step;
}
inline Step script_result(std::wstring json) {
  Step step = step_of(Raise::script_result);
  step.json = std::move(json);
  return step;
}
inline Step mark() {
  return step_of(Raise::mark);
}
inline Step permission(int kind, std::wstring origin, bool extended = true) {
  Step step = step_of(Raise::permission, 0, std::move(origin));
  step.kind = kind;
  step.extended = extended;
  return step;
}
inline Step certificate(std::wstring uri, int web_error) {
  Step step = step_of(Raise::certificate, 0, std::move(uri));
  step.web_error = web_error;
  return step;
}
inline Step frame_starting(std::wstring uri) {
  return step_of(Raise::frame_starting, 0, std::move(uri));
}
inline Step external_scheme(std::wstring uri) {
  return step_of(Raise::external_scheme, 0, std::move(uri));
}
inline Step screen_capture() {
  return step_of(Raise::screen_capture);
}

// COREWEBVIEW2_WEB_ERROR_STATUS values the rows use (reference page
// "COREWEBVIEW2_WEB_ERROR_STATUS").
inline constexpr int kCertificateIsInvalid = 5;
inline constexpr int kConnectionAborted = 9;
inline constexpr int kHostNameNotResolved = 13;
inline constexpr int kOperationCanceled = 14;

inline const std::vector<Sequence>& documented_sequences() {
  static const std::vector<Sequence> rows = {
      {"ordinary load",
       "Navigation events: NavigationStarting, SourceChanged, ContentLoading, HistoryChanged, "
       "NavigationCompleted",
       {starting(1, L"https://example.com/a"), loading(1), completed(1, TRUE)}},
      {"redirect",
       "ICoreWebView2NavigationStartingEventArgs: a redirect raises NavigationStarting again "
       "with IsRedirected and the same NavigationId",
       {starting(1, L"https://example.com/old"), starting(1, L"https://example.com/new"),
        loading(1), completed(1, TRUE)}},
      {"404 page",
       "ICoreWebView2NavigationCompletedEventArgs: IsSuccess FALSE for an HTTP error answer; the "
       "server's page is the document (WebErrorStatus for it unconfirmed: UNKNOWN here)",
       {starting(1, L"https://example.com/missing"), loading(1), completed(1, FALSE, 0, 404)}},
      {"DNS error page",
       "ICoreWebView2ContentLoadingEventArgs: IsErrorPage for the engine's error page; "
       "WebErrorStatus HOST_NAME_NOT_RESOLVED",
       {starting(1, L"https://nowhere.invalid/"), loading(1, TRUE),
        completed(1, FALSE, kHostNameNotResolved, 0)}},
      {"204 reported as a failure",
       "unconfirmed (no source says how a 204 completes): no ContentLoading, IsSuccess FALSE",
       {starting(1, L"https://example.com/204"), completed(1, FALSE, 0, 204)}},
      {"204 reported as a success",
       "unconfirmed, the other plausible order: no ContentLoading, IsSuccess TRUE",
       {starting(1, L"https://example.com/204"), completed(1, TRUE, 0, 204)}},
      {"download, completion first",
       "#5172, #2180: NavigationCompleted before DownloadStarting, IsSuccess FALSE, "
       "HttpStatusCode 0; #2163: WebErrorStatus CONNECTION_ABORTED",
       {starting(1, L"https://example.com/f.zip"), completed(1, FALSE, kConnectionAborted, 0),
        download(L"https://example.com/f.zip")}},
      {"download, DownloadStarting first",
       "unconfirmed (the order older runtimes were assumed to keep)",
       {starting(1, L"https://example.com/f.zip"), download(L"https://example.com/f.zip"),
        completed(1, FALSE, kConnectionAborted, 0)}},
      {"cancelled navigation",
       "ICoreWebView2NavigationStartingEventArgs::put_Cancel; #1853: NavigationCompleted "
       "follows a cancelled navigation (OPERATION_CANCELED)",
       {starting(1, L"file:///C:/Windows/win.ini"), completed(1, FALSE, kOperationCanceled, 0)}},
      {"stopped load",
       "COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: the navigation was aborted "
       "(window.stop(), or replaced by another one)",
       {starting(1, L"https://example.com/slow"), completed(1, FALSE, kOperationCanceled, 0)}},
      {"fragment or pushState, no navigation events",
       "ContentLoading reference: not raised for fragment or history.pushState navigations; "
       "Navigation events: such a navigation raises SourceChanged (not handled) without a "
       "network request",
       {}},
      {"fragment or pushState, with NavigationStarting and NavigationCompleted",
       "unconfirmed, the other plausible order: start and completion, still no ContentLoading",
       {starting(1, L"https://example.com/a#part"), completed(1, TRUE)}},
      {"window.open handled",
       "ICoreWebView2NewWindowRequestedEventArgs: Handled TRUE opens no window and navigates "
       "nothing",
       {new_window(L"https://example.org/")}},
      {"script started after NavigationStarting, result after ContentLoading",
       "ICoreWebView2::ExecuteScript: started after NavigationStarting it runs in the new "
       "document around ContentLoading; #1853, #3708",
       {starting(2, L"https://example.com/b"), mark(), loading(2), script_result(L"\"<b/>\""),
        completed(2, TRUE)}},
      {"script started after NavigationStarting, result before ContentLoading",
       "unconfirmed, the other plausible order (\"around the time ContentLoading is run\")",
       {starting(2, L"https://example.com/b"), mark(), script_result(L"\"<b/>\""), loading(2),
        completed(2, TRUE)}},
      {"script started before a navigation that commits",
       "#3708: a script started before NavigationStarting runs in the current document",
       {mark(), starting(2, L"https://example.com/b"), loading(2), script_result(L"\"<a/>\""),
        completed(2, TRUE)}},
      {"script started after NavigationStarting of a download",
       "#1853: ExecuteScript waits for the NavigationCompleted of a navigation that commits "
       "nothing, then runs in the document that stayed",
       {starting(2, L"https://example.com/f.zip"), mark(),
        completed(2, FALSE, kConnectionAborted, 0), download(L"https://example.com/f.zip"),
        script_result(L"\"<a/>\"")}},
      {"renderer crash",
       "CoreWebView2ProcessFailedKind RenderProcessExited: a new renderer shows an error page, "
       "Reload recovers; reason CRASHED",
       {process_failed(1 /* RENDER_PROCESS_EXITED */, 3 /* CRASHED */, -1073741819)}},
      {"renderer crash, error page committed",
       "unconfirmed, the other plausible order: the runtime's error page raises ContentLoading "
       "(IsErrorPage) before the host's reload",
       {process_failed(1, 3, -1073741819), loading(90, TRUE)}},
      {"browser process exit",
       "CoreWebView2ProcessFailedKind BrowserProcessExited: every WebView2 is closed and must "
       "be created again; raised on every view of the process (Process-related events); reason "
       "always UNEXPECTED and exit code 1 (ICoreWebView2ProcessFailedEventArgs2)",
       {process_failed(0 /* BROWSER_PROCESS_EXITED */, 0 /* UNEXPECTED */, 1)}},
      {"renderer unresponsive",
       "CoreWebView2.ProcessFailed: RenderProcessUnresponsive is raised every few seconds until "
       "the renderer answers; reason UNRESPONSIVE, exit code STILL_ACTIVE (259)",
       {process_failed(2, 1, 259), process_failed(2, 1, 259), process_failed(2, 1, 259)}},
      {"every permission kind asked",
       "ICoreWebView2::add_PermissionRequested: raised for each ask, with "
       "COREWEBVIEW2_PERMISSION_KIND 0-12 (UNKNOWN_PERMISSION to WINDOW_MANAGEMENT); left at "
       "State DEFAULT the runtime shows its prompt, and SavesInProfile (TRUE by default, "
       "ICoreWebView2PermissionRequestedEventArgs3) keeps the answer; a newer runtime may name "
       "a kind beyond them (99 here)",
       {permission(0, L"https://example.com"), permission(1, L"https://example.com"),
        permission(2, L"https://example.com"), permission(3, L"https://example.com"),
        permission(4, L"https://example.com"), permission(5, L"https://example.com"),
        permission(6, L"https://example.com"), permission(7, L"https://example.com"),
        permission(8, L"https://example.com"), permission(9, L"https://example.com"),
        permission(10, L"https://example.com"), permission(11, L"https://example.com"),
        permission(12, L"https://example.com"), permission(99, L"https://example.com")}},
      {"permission asked by a frame of another origin",
       "ICoreWebView2PermissionRequestedEventArgs::get_Uri is the asking content's origin; a "
       "frame's ask reaches the CoreWebView2's handlers too unless a CoreWebView2Frame handler "
       "sets Handled (ICoreWebView2PermissionRequestedEventArgs2)",
       {starting(1, L"https://example.com/a"), loading(1), completed(1, TRUE),
        permission(2 /* CAMERA */, L"https://ads.example.net")}},
      {"permission asked on a runtime without the newer args",
       "ICoreWebView2PermissionRequestedEventArgs2 came with 1.0.1185.39 and "
       "ICoreWebView2PermissionRequestedEventArgs3 with 1.0.1661.34: older args answer for "
       "neither",
       {permission(3 /* GEOLOCATION */, L"https://example.com", false)}},
      {"certificate error on a navigation",
       "ICoreWebView2_14::add_ServerCertificateErrorDetected: before it the runtime raises "
       "NavigationCompleted with IsSuccess FALSE and a certificate WebErrorStatus; unhandled, "
       "the default TLS interstitial page is shown",
       {starting(1, L"https://expired.example/login"),
        completed(1, FALSE, kCertificateIsInvalid, 0),
        certificate(L"https://expired.example/login", kCertificateIsInvalid)}},
      {"certificate errors of a document's resources",
       "ICoreWebView2_14::add_ServerCertificateErrorDetected: raised for all web resources, "
       "after WebResourceRequested; for a resource that is no navigation the request is "
       "cancelled",
       {certificate(L"https://cdn.expired.example/a.js", kCertificateIsInvalid),
        certificate(L"https://cdn.expired.example/b.css", kCertificateIsInvalid),
        certificate(L"https://cdn.expired.example:8443/c.png", kCertificateIsInvalid)}},
      {"frame navigations",
       "ICoreWebView2::add_FrameNavigationStarting: raised for a frame's navigation with "
       "NavigationStartingEventArgs, Cancel stops it (NavigationStarting stays the top "
       "level's)",
       {frame_starting(L"https://example.com/frame"), frame_starting(L"about:blank"),
        frame_starting(L"data:text/html,x"), frame_starting(L"blob:https://example.com/1"),
        frame_starting(L"mailto:someone@example.com"), frame_starting(L"tel:+15550100"),
        frame_starting(L"ms-settings:privacy"), frame_starting(L"file:///C:/Windows/win.ini"),
        frame_starting(L"steam://run/1")}},
      {"external scheme launch",
       "ICoreWebView2_18::add_LaunchingExternalUriScheme: raised when a navigation is made to "
       "a scheme registered with the OS; Cancel TRUE launches nothing and shows no dialog "
       "(whether it follows a cancelled frame navigation is unconfirmed: raised here on its "
       "own)",
       {external_scheme(L"ms-settings:privacy"), external_scheme(L"mailto:someone@example.com")}},
      {"screen capture asked",
       "ICoreWebView2_27::add_ScreenCaptureStarting: raised when getDisplayMedia() is called, "
       "before the runtime's picker; Cancel TRUE shows none (the document's call fails)",
       {screen_capture(), screen_capture()}},
  };
  return rows;
}

inline const Sequence& documented(std::string_view name) {
  for (const Sequence& row : documented_sequences()) {
    if (name == row.name) return row;
  }
  static const Sequence none{"(missing)", "", {}};  // never matches a test's row name
  return none;
}

// Raises a row's events on the runtime's latest view, keeping the source the runtime would
// report: a committed document's address from ContentLoading on.
class Player {
 public:
  explicit Player(Runtime& runtime) : runtime_(runtime) {}
  std::function<void()> on_mark;
  std::vector<BOOL> cancelled;  // put_Cancel of each NavigationStarting, in order
  // How the adapter answered each permission ask, certificate error, frame navigation and
  // external scheme launch, in order.
  struct Permission {
    int state = 0;
    BOOL handled = FALSE;
    BOOL saves_in_profile = TRUE;
  };
  std::vector<Permission> permissions;
  std::vector<int> certificate_actions;
  std::vector<BOOL> frames_cancelled;
  std::vector<BOOL> schemes_cancelled;
  std::vector<BOOL> captures_cancelled;

  void play(const Sequence& row) {
    for (const Step& step : row.steps) raise(step);
  }

  void raise(const Step& step) {
    ICoreWebView2* sender = runtime_.webview;
    switch (step.raise) {
      case Raise::starting: {
        asked_[step.id] = step.uri;
        const auto args =
            com_ptr<NavigationStartingArgs>::attach(new NavigationStartingArgs(step.uri, step.id));
        runtime_.starting_handler->Invoke(sender, args.get());
        cancelled.push_back(args->cancelled);
        break;
      }
      case Raise::loading: {
        if (const auto found = asked_.find(step.id); found != asked_.end()) {
          runtime_.source = found->second;
        }
        const auto args = com_ptr<ICoreWebView2ContentLoadingEventArgs>::attach(
            new ContentLoadingArgs(step.id, step.error_page));
        runtime_.loading_handler->Invoke(sender, args.get());
        break;
      }
      case Raise::completed: {
        const auto args = com_ptr<ICoreWebView2NavigationCompletedEventArgs>::attach(
            new NavigationCompletedArgs(step.id, step.success, step.web_error, step.http_status));
        runtime_.completed_handler->Invoke(sender, args.get());
        break;
      }
      case Raise::download: {
        const auto args = com_ptr<DownloadStartingArgs>::attach(new DownloadStartingArgs(step.uri));
        runtime_.download_handler->Invoke(sender, args.get());
        break;
      }
      case Raise::new_window: {
        const auto args = com_ptr<NewWindowArgs>::attach(new NewWindowArgs(step.uri));
        runtime_.new_window_handler->Invoke(sender, args.get());
        break;
      }
      case Raise::process_failed: {
        const auto args = com_ptr<ICoreWebView2ProcessFailedEventArgs>::attach(
            new ProcessFailedArgs(step.kind, step.reason, step.exit_code));
        runtime_.process_failed_handler->Invoke(sender, args.get());
        break;
      }
      case Raise::script_result: {
        if (answered_ < runtime_.scripts.size()) {
          runtime_.scripts[answered_++].handler->Invoke(S_OK, step.json.c_str());
        }
        break;
      }
      case Raise::permission: {
        const auto args =
            com_ptr<PermissionArgs>::attach(new PermissionArgs(step.kind, step.uri, step.extended));
        if (!runtime_.permission_handler) {
          ADD_FAILURE() << "no PermissionRequested handler: the runtime shows its prompt";
          break;
        }
        runtime_.permission_handler->Invoke(sender, args.get());
        permissions.push_back({args->state, args->handled, args->saves_in_profile});
        break;
      }
      case Raise::certificate: {
        const auto args = com_ptr<CertificateErrorArgs>::attach(
            new CertificateErrorArgs(step.uri, step.web_error));
        if (!runtime_.certificate_handler) {
          ADD_FAILURE() << "no ServerCertificateErrorDetected handler: the interstitial shows";
          break;
        }
        runtime_.certificate_handler->Invoke(sender, args.get());
        certificate_actions.push_back(args->action);
        break;
      }
      case Raise::frame_starting: {
        const auto args =
            com_ptr<NavigationStartingArgs>::attach(new NavigationStartingArgs(step.uri, 1000));
        if (!runtime_.frame_starting_handler) {
          ADD_FAILURE() << "no FrameNavigationStarting handler: every frame navigates";
          break;
        }
        runtime_.frame_starting_handler->Invoke(sender, args.get());
        frames_cancelled.push_back(args->cancelled);
        break;
      }
      case Raise::external_scheme: {
        const auto args = com_ptr<ExternalSchemeArgs>::attach(new ExternalSchemeArgs(step.uri));
        if (runtime_.external_scheme_handler) {
          runtime_.external_scheme_handler->Invoke(sender, args.get());
        }
        schemes_cancelled.push_back(args->cancelled);
        break;
      }
      case Raise::screen_capture: {
        const auto args = com_ptr<ScreenCaptureArgs>::attach(new ScreenCaptureArgs());
        if (runtime_.screen_capture_handler) {
          runtime_.screen_capture_handler->Invoke(sender, args.get());
        }
        captures_cancelled.push_back(args->cancelled);
        break;
      }
      case Raise::mark:
        if (on_mark) on_mark();
        break;
    }
  }

 private:
  Runtime& runtime_;
  std::map<UINT64, std::wstring> asked_;
  std::size_t answered_ = 0;
};

}  // namespace velto::testing::wv2fake

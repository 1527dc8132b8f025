#pragma once

// The few WebView2 COM interfaces this program uses, declared here because no SDK header is
// available. Each interface lists its methods in ABI (vtable) order up to the last one called;
// the slot index of each method is noted (0-2 are IUnknown). Member sets, signatures and IIDs
// follow the WebView2 Win32 reference page named above each interface; the order is the
// interface's declaration order.

#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace velto::platform::wv2 {

// EventRegistrationToken: one 64-bit value, passed by value.
struct EventToken {
  std::int64_t value = 0;
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT (reference page "ICoreWebView2").
enum WebResourceContext : int { kWebResourceContextAll = 0 };

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;

// ---- Handlers this program implements (Invoke is slot 3 in each) ----

// Reference page: ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  static constexpr GUID kIid{
      0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code,
                                           ICoreWebView2Environment* environment) = 0;  // 3
};

// Reference page: ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr GUID kIid{
      0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code,
                                           ICoreWebView2Controller* controller) = 0;  // 3
};

struct ICoreWebView2NavigationStartingEventArgs;
// Reference page: ICoreWebView2NavigationStartingEventHandler.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  static constexpr GUID kIid{
      0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender,
         ICoreWebView2NavigationStartingEventArgs* args) = 0;  // 3
};

// Reference page: ICoreWebView2NavigationCompletedEventHandler.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender,
         ICoreWebView2NavigationCompletedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2WebMessageReceivedEventArgs;
// Reference page: ICoreWebView2WebMessageReceivedEventHandler.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender,
         ICoreWebView2WebMessageReceivedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2ContentLoadingEventArgs;
// Reference page: ICoreWebView2ContentLoadingEventHandler.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  static constexpr GUID kIid{
      0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;  // 3
};

struct ICoreWebView2NewWindowRequestedEventArgs;
// Reference page: ICoreWebView2NewWindowRequestedEventHandler.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender,
         ICoreWebView2NewWindowRequestedEventArgs* args) = 0;  // 3
};

// Reference page: ICoreWebView2DocumentTitleChangedEventHandler.
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;  // 3
};

struct ICoreWebView2WebResourceRequestedEventArgs;
// Reference page: ICoreWebView2WebResourceRequestedEventHandler.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender,
         ICoreWebView2WebResourceRequestedEventArgs* args) = 0;  // 3
};

// Reference page: ICoreWebView2ExecuteScriptCompletedHandler.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  static constexpr GUID kIid{
      0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR result_json) = 0;  // 3
};

// Reference page: ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  static constexpr GUID kIid{
      0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR id) = 0;  // 3
};

// ---- Implemented by this program, read by the loader ----

// Reference page: ICoreWebView2EnvironmentOptions (every method, since the loader calls them).
struct ICoreWebView2EnvironmentOptions : IUnknown {
  static constexpr GUID kIid{
      0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;      // 3
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;      // 4
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;                        // 5
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;                        // 6
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE
  get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE
  put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;  // 10
};

// ---- Runtime objects this program calls ----

// Reference page: ICoreWebView2Environment.
struct ICoreWebView2Environment : IUnknown {
  static constexpr GUID kIid{
      0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR headers,
      ICoreWebView2WebResourceResponse** response) = 0;  // 4
};

// Reference page: ICoreWebView2Controller.
struct ICoreWebView2Controller : IUnknown {
  static constexpr GUID kIid{
      0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* is_visible) = 0;      // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL is_visible) = 0;       // 4
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;             // 5
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;              // 6
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom_factor) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom_factor) = 0;   // 8
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler,
                                                          EventToken* token) = 0;    // 9
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken token) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds,
                                                           double zoom_factor) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;                       // 12
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler,
                                                           EventToken* token) = 0;            // 13
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken token) = 0;          // 14
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler, EventToken* token) = 0;   // 15
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken token) = 0;                    // 16
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler, EventToken* token) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken token) = 0;                   // 18
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler,
                                                              EventToken* token) = 0;    // 19
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken token) = 0;  // 20
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent_window) = 0;           // 21
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent_window) = 0;            // 22
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;             // 23
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                         // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core_webview) = 0;  // 25
};

// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC (reference page "ICoreWebView2Controller").
inline constexpr int kMoveFocusReasonProgrammatic = 0;

// Reference page: ICoreWebView2Controller4 (runtime 1.0.1185 and later). Slots 26-35 belong to
// ICoreWebView2Controller2 and ICoreWebView2Controller3, which it extends; none is called here.
struct ICoreWebView2Controller4 : ICoreWebView2Controller {
  static constexpr GUID kIid{
      0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(UINT32* color) = 0;         // 26
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(UINT32 color) = 0;          // 27
  virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;             // 28
  virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;              // 29
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) = 0;  // 30
  virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) = 0;   // 31
  virtual HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(IUnknown* handler,
                                                                  EventToken* token) = 0;    // 32
  virtual HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventToken token) = 0;  // 33
  virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(int* mode) = 0;                           // 34
  virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(int mode) = 0;                            // 35
  virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) = 0;                  // 36
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) = 0;                   // 37
};

// Reference page: ICoreWebView2Settings.
struct ICoreWebView2Settings : IUnknown {
  static constexpr GUID kIid{
      0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;                 // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;                  // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;             // 5
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;              // 6
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;   // 8
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;              // 9
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;               // 10
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;              // 11
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;               // 12
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;   // 13
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;    // 14
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;           // 15
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;            // 16
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;            // 17
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;             // 18
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;       // 19
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;        // 20
};

// Reference page: ICoreWebView2Settings2 (nothing of it is called; it fixes the slots after it).
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  static constexpr GUID kIid{
      0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;  // 22
};

// Reference page: ICoreWebView2Settings3 (runtime 1.0.864 and later).
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  static constexpr GUID kIid{
      0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;   // 24
};

// Reference page: ICoreWebView2Settings4 (runtime 1.0.902 and later).
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  static constexpr GUID kIid{
      0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
  virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;  // 25
  virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;   // 26
  virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;   // 27
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;    // 28
};

// Reference pages ICoreWebView2Settings5 and ICoreWebView2Settings6 (only fix slots).
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  static constexpr GUID kIid{
      0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
  virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) = 0;  // 29
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;   // 30
};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  static constexpr GUID kIid{
      0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
  virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) = 0;  // 31
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;   // 32
};

// COREWEBVIEW2_PDF_TOOLBAR_ITEMS flags this program hides (reference page
// "ICoreWebView2Settings7").
enum PdfToolbarItems : int {
  kPdfToolbarSave = 0x1,
  kPdfToolbarPrint = 0x2,
  kPdfToolbarSaveAs = 0x4,
  kPdfToolbarFullScreen = 0x800,
  kPdfToolbarMoreSettings = 0x1000,
};

// Reference page: ICoreWebView2Settings7 (runtime 1.0.1185 and later).
struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
  static constexpr GUID kIid{
      0x488dc902, 0x35ef, 0x42d2, {0xbc, 0x7d, 0x94, 0xb6, 0x5c, 0x4b, 0xc4, 0x9c}};
  virtual HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(int* items) = 0;  // 33
  virtual HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(int items) = 0;   // 34
};

struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;

// Reference page: ICoreWebView2.
struct ICoreWebView2 : IUnknown {
  static constexpr GUID kIid{
      0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                         // 4
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 5
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html_content) = 0;          // 6
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;   // 7
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken token) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE
  add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler, EventToken* token) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken token) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler,
                                                      EventToken* token) = 0;    // 11
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken token) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler,
                                                       EventToken* token) = 0;    // 13
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken token) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventToken* token) = 0;   // 15
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) = 0;  // 16
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;        // 17
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken token) = 0;  // 18
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler,
                                                                 EventToken* token) = 0;    // 19
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken token) = 0;  // 20
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler,
                                                            EventToken* token) = 0;    // 21
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken token) = 0;  // 22
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2PermissionRequestedEventHandler* handler, EventToken* token) = 0;   // 23
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken token) = 0;  // 24
  virtual HRESULT STDMETHODCALLTYPE
  add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventToken* token) = 0;  // 25
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) = 0;               // 26
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR java_script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;        // 27
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;  // 28
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(
      LPCWSTR java_script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 29
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int image_format, IStream* image_stream,
                                                   IUnknown* handler) = 0;           // 30
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;                                    // 31
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message_json) = 0;  // 32
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) = 0;     // 33
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token) = 0;   // 34
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) = 0;  // 35
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method_name,
                                                               LPCWSTR parameters_json,
                                                               IUnknown* handler) = 0;  // 36
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;            // 37
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can_go_back) = 0;               // 38
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can_go_forward) = 0;         // 39
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;                                       // 40
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;                                    // 41
  virtual HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR event_name, IUnknown** receiver) = 0;  // 42
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                                   // 43
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventToken* token) = 0;   // 44
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken token) = 0;  // 45
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
      ICoreWebView2DocumentTitleChangedEventHandler* handler, EventToken* token) = 0;          // 46
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventToken token) = 0;         // 47
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;                      // 48
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;  // 49
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;              // 50
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;                                  // 51
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
      EventToken* token) = 0;  // 52
  virtual HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventToken token) = 0;                     // 53
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;  // 54
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventToken* token) = 0;   // 55
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken token) = 0;  // 56
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext resource_context) = 0;  // 57
  virtual HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext resource_context) = 0;  // 58
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(IUnknown* handler,
                                                             EventToken* token) = 0;    // 59
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventToken token) = 0;  // 60
};

// Reference page: ICoreWebView2_2 (nothing of it is called; it fixes the slots after it).
struct ICoreWebView2_2 : ICoreWebView2 {
  static constexpr GUID kIid{
      0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(IUnknown* handler,
                                                                    EventToken* token) = 0;    // 61
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventToken token) = 0;  // 62
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(IUnknown* request) = 0;     // 63
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(IUnknown* handler,
                                                         EventToken* token) = 0;            // 64
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventToken token) = 0;          // 65
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(IUnknown** cookie_manager) = 0;       // 66
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** value) = 0;  // 67
};

// Reference page: ICoreWebView2_3 (likewise only fixes slots).
struct ICoreWebView2_3 : ICoreWebView2_2 {
  static constexpr GUID kIid{
      0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
  virtual HRESULT STDMETHODCALLTYPE TrySuspend(IUnknown* handler) = 0;        // 68
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;                             // 69
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* is_suspended) = 0;  // 70
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR host_name,
                                                                      LPCWSTR folder_path,
                                                                      int access_kind) = 0;  // 71
  virtual HRESULT STDMETHODCALLTYPE
  ClearVirtualHostNameToFolderMapping(LPCWSTR host_name) = 0;  // 72
};

struct ICoreWebView2DownloadStartingEventHandler;
// Reference page: ICoreWebView2_4 (runtime 1.0.902 and later).
struct ICoreWebView2_4 : ICoreWebView2_3 {
  static constexpr GUID kIid{
      0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(IUnknown* handler,
                                                     EventToken* token) = 0;    // 73
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventToken token) = 0;  // 74
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
      ICoreWebView2DownloadStartingEventHandler* handler, EventToken* token) = 0;   // 75
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventToken token) = 0;  // 76
};

// Reference pages ICoreWebView2_5 to ICoreWebView2_10: nothing of them is called; they fix the
// slots of the interfaces after them.
struct ICoreWebView2_5 : ICoreWebView2_4 {
  static constexpr GUID kIid{
      0xbedb11b8, 0xd63c, 0x11eb, {0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
  virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(IUnknown* handler,
                                                                   EventToken* token) = 0;    // 77
  virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventToken token) = 0;  // 78
};
struct ICoreWebView2_6 : ICoreWebView2_5 {
  static constexpr GUID kIid{
      0x499aadac, 0xd92c, 0x4589, {0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16, 0x77, 0x95}};
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;  // 79
};
struct ICoreWebView2_7 : ICoreWebView2_6 {
  static constexpr GUID kIid{
      0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}};
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR path, IUnknown* settings,
                                               IUnknown* handler) = 0;  // 80
};
struct ICoreWebView2_8 : ICoreWebView2_7 {
  static constexpr GUID kIid{
      0xe9632730, 0x6e1e, 0x43ab, {0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94}};
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(IUnknown* handler,
                                                       EventToken* token) = 0;    // 81
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventToken token) = 0;  // 82
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) = 0;                 // 83
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) = 0;                  // 84
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(IUnknown* handler,
                                                                      EventToken* token) = 0;  // 85
  virtual HRESULT STDMETHODCALLTYPE
  remove_IsDocumentPlayingAudioChanged(EventToken token) = 0;                     // 86
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) = 0;  // 87
};
struct ICoreWebView2_9 : ICoreWebView2_8 {
  static constexpr GUID kIid{
      0x4d7b2eab, 0x9fdc, 0x468d, {0xb9, 0x98, 0xa9, 0x26, 0x0b, 0x5e, 0xd6, 0x51}};
  virtual HRESULT STDMETHODCALLTYPE
  add_IsDefaultDownloadDialogOpenChanged(IUnknown* handler,
                                         EventToken* token) = 0;  // 88
  virtual HRESULT STDMETHODCALLTYPE
  remove_IsDefaultDownloadDialogOpenChanged(EventToken token) = 0;                             // 89
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) = 0;          // 90
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;                           // 91
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;                          // 92
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(int* value) = 0;  // 93
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(int value) = 0;   // 94
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) = 0;         // 95
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT value) = 0;          // 96
};
struct ICoreWebView2_10 : ICoreWebView2_9 {
  static constexpr GUID kIid{
      0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(IUnknown* handler,
                                                                     EventToken* token) = 0;  // 97
  virtual HRESULT STDMETHODCALLTYPE
  remove_BasicAuthenticationRequested(EventToken token) = 0;  // 98
};

struct ICoreWebView2ContextMenuRequestedEventHandler;
// Reference page: ICoreWebView2_11 (runtime 1.0.1185 and later).
struct ICoreWebView2_11 : ICoreWebView2_10 {
  static constexpr GUID kIid{
      0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR session_id, LPCWSTR method_name, LPCWSTR parameters_json,
      IUnknown* handler) = 0;  // 99
  virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
      ICoreWebView2ContextMenuRequestedEventHandler* handler, EventToken* token) = 0;   // 100
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventToken token) = 0;  // 101
};

// Reference pages ICoreWebView2_12 and ICoreWebView2_13 (only fix slots).
struct ICoreWebView2_12 : ICoreWebView2_11 {
  static constexpr GUID kIid{
      0x35d69927, 0xbcfa, 0x4566, {0x93, 0x49, 0x6b, 0x3e, 0x0d, 0x15, 0x4c, 0xac}};
  virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(IUnknown* handler,
                                                             EventToken* token) = 0;    // 102
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventToken token) = 0;  // 103
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) = 0;               // 104
};
struct ICoreWebView2_13 : ICoreWebView2_12 {
  static constexpr GUID kIid{
      0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}};
  virtual HRESULT STDMETHODCALLTYPE get_Profile(IUnknown** value) = 0;  // 105
};

struct ICoreWebView2ServerCertificateErrorDetectedEventHandler;
// Reference page: ICoreWebView2_14 (runtime 1.0.1245.22 and later).
struct ICoreWebView2_14 : ICoreWebView2_13 {
  static constexpr GUID kIid{
      0x6daa4f10, 0x4a90, 0x4753, {0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53, 0x41, 0x65}};
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler,
      EventToken* token) = 0;  // 106
  virtual HRESULT STDMETHODCALLTYPE
  remove_ServerCertificateErrorDetected(EventToken token) = 0;  // 107
  virtual HRESULT STDMETHODCALLTYPE
  ClearServerCertificateErrorActions(IUnknown* handler) = 0;  // 108
};

// Reference pages ICoreWebView2_15 to ICoreWebView2_17 (only fix slots).
struct ICoreWebView2_15 : ICoreWebView2_14 {
  static constexpr GUID kIid{
      0x517b2d1d, 0x7dae, 0x4a66, {0xa4, 0xf4, 0x10, 0x35, 0x2f, 0xfb, 0x95, 0x18}};
  virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged(IUnknown* handler,
                                                       EventToken* token) = 0;      // 109
  virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventToken token) = 0;    // 110
  virtual HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* value) = 0;              // 111
  virtual HRESULT STDMETHODCALLTYPE GetFavicon(int format, IUnknown* handler) = 0;  // 112
};
struct ICoreWebView2_16 : ICoreWebView2_15 {
  static constexpr GUID kIid{
      0x0eb34dc9, 0x9f91, 0x41e1, {0x86, 0x39, 0x95, 0xcd, 0x59, 0x43, 0x90, 0x6b}};
  virtual HRESULT STDMETHODCALLTYPE Print(IUnknown* settings, IUnknown* handler) = 0;  // 113
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI(int kind) = 0;                         // 114
  virtual HRESULT STDMETHODCALLTYPE PrintToPdfStream(IUnknown* settings,
                                                     IUnknown* handler) = 0;  // 115
};
struct ICoreWebView2_17 : ICoreWebView2_16 {
  static constexpr GUID kIid{
      0x702e75d4, 0xfd44, 0x434d, {0x9d, 0x70, 0x1a, 0x68, 0xa6, 0xb1, 0x19, 0x2a}};
  virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(IUnknown* buffer, int access,
                                                             LPCWSTR additional_data) = 0;  // 116
};

struct ICoreWebView2LaunchingExternalUriSchemeEventHandler;
// Reference page: ICoreWebView2_18 (runtime 1.0.1823.32 and later).
struct ICoreWebView2_18 : ICoreWebView2_17 {
  static constexpr GUID kIid{
      0x7a626017, 0x28be, 0x49b2, {0xb8, 0x65, 0x3b, 0xa2, 0xb3, 0x52, 0x2d, 0x90}};
  virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(
      ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler, EventToken* token) = 0;   // 117
  virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventToken token) = 0;  // 118
};

struct ICoreWebView2ScreenCaptureStartingEventHandler;
// Reference page: ICoreWebView2_27 (runtime 1.0.2903.40 and later). Slots 119-132 belong to
// ICoreWebView2_19 to ICoreWebView2_26, which it extends; none of them is called here.
struct ICoreWebView2_27 : ICoreWebView2_18 {
  static constexpr GUID kIid{
      0x00fbe33b, 0x8c07, 0x517c, {0xaa, 0x23, 0x0d, 0xdd, 0x4b, 0x5f, 0x6f, 0xa0}};
  virtual HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(int* level) = 0;  // 119
  virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(int level) = 0;   // 120
  virtual HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) = 0;                 // 121
  virtual HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(LPCWSTR script,
                                                            IUnknown* handler) = 0;  // 122
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, int context, int kinds) = 0;  // 123
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, int context, int kinds) = 0;  // 124
  virtual HRESULT STDMETHODCALLTYPE
  PostWebMessageAsJsonWithAdditionalObjects(LPCWSTR json, IUnknown* objects) = 0;  // 125
  virtual HRESULT STDMETHODCALLTYPE add_NotificationReceived(IUnknown* handler,
                                                             EventToken* token) = 0;    // 126
  virtual HRESULT STDMETHODCALLTYPE remove_NotificationReceived(EventToken token) = 0;  // 127
  virtual HRESULT STDMETHODCALLTYPE add_SaveAsUIShowing(IUnknown* handler,
                                                        EventToken* token) = 0;    // 128
  virtual HRESULT STDMETHODCALLTYPE remove_SaveAsUIShowing(EventToken token) = 0;  // 129
  virtual HRESULT STDMETHODCALLTYPE ShowSaveAsUI(IUnknown* handler) = 0;           // 130
  virtual HRESULT STDMETHODCALLTYPE
  add_SaveFileSecurityCheckStarting(IUnknown* handler,
                                    EventToken* token) = 0;  // 131
  virtual HRESULT STDMETHODCALLTYPE
  remove_SaveFileSecurityCheckStarting(EventToken token) = 0;  // 132
  virtual HRESULT STDMETHODCALLTYPE add_ScreenCaptureStarting(
      ICoreWebView2ScreenCaptureStartingEventHandler* handler, EventToken* token) = 0;   // 133
  virtual HRESULT STDMETHODCALLTYPE remove_ScreenCaptureStarting(EventToken token) = 0;  // 134
};

// Reference page: ICoreWebView2ScreenCaptureStartingEventArgs.
struct ICoreWebView2ScreenCaptureStartingEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x892c03fd, 0xaee3, 0x5eba, {0xa1, 0xfa, 0x6f, 0xd2, 0xf6, 0x48, 0x4b, 0x2b}};
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;    // 3
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;     // 4
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;   // 6
};

// Reference page: ICoreWebView2ScreenCaptureStartingEventHandler.
struct ICoreWebView2ScreenCaptureStartingEventHandler : IUnknown {
  static constexpr GUID kIid{
      0xe24ff05a, 0x1db5, 0x59d9, {0x89, 0xf3, 0x3c, 0x86, 0x42, 0x68, 0xdb, 0x4a}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2ScreenCaptureStartingEventArgs* args) = 0;  // 3
};

// COREWEBVIEW2_PERMISSION_KIND (reference page "COREWEBVIEW2_PERMISSION_KIND"); a runtime may
// name kinds newer than these.
enum PermissionKind : int {
  kPermissionUnknown = 0,
  kPermissionMicrophone = 1,
  kPermissionCamera = 2,
  kPermissionGeolocation = 3,
  kPermissionNotifications = 4,
  kPermissionOtherSensors = 5,
  kPermissionClipboardRead = 6,
  kPermissionMultipleAutomaticDownloads = 7,
  kPermissionFileReadWrite = 8,
  kPermissionAutoplay = 9,
  kPermissionLocalFonts = 10,
  kPermissionMidiSystemExclusiveMessages = 11,
  kPermissionWindowManagement = 12,
};

// COREWEBVIEW2_PERMISSION_STATE.
enum PermissionState : int {
  kPermissionStateDefault = 0,
  kPermissionStateAllow = 1,
  kPermissionStateDeny = 2,
};

// Reference page: ICoreWebView2PermissionRequestedEventArgs.
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                          // 3
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) = 0;                 // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* is_user_initiated) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE get_State(int* state) = 0;                         // 6
  virtual HRESULT STDMETHODCALLTYPE put_State(int state) = 0;                          // 7
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;              // 8
};

// Reference page: ICoreWebView2PermissionRequestedEventArgs2 (runtime 1.0.1185 and later).
struct ICoreWebView2PermissionRequestedEventArgs2 : ICoreWebView2PermissionRequestedEventArgs {
  static constexpr GUID kIid{
      0x74d7127f, 0x9de6, 0x4200, {0x87, 0x34, 0x42, 0xd6, 0xfb, 0x4f, 0xf7, 0x41}};
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;   // 10
};

// Reference page: ICoreWebView2PermissionRequestedEventArgs3 (runtime 1.0.1661 and later).
struct ICoreWebView2PermissionRequestedEventArgs3 : ICoreWebView2PermissionRequestedEventArgs2 {
  static constexpr GUID kIid{
      0xe61670bc, 0x3dce, 0x4177, {0x86, 0xd2, 0xc6, 0x29, 0xae, 0x3c, 0xb6, 0xac}};
  virtual HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) = 0;   // 12
};

// Reference page: ICoreWebView2PermissionRequestedEventHandler.
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;  // 3
};

// COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION (reference page
// "ICoreWebView2ServerCertificateErrorDetectedEventArgs").
enum ServerCertificateErrorAction : int {
  kCertificateErrorAlwaysAllow = 0,
  kCertificateErrorCancel = 1,
  kCertificateErrorDefault = 2,
};

// Reference page: ICoreWebView2ServerCertificateErrorDetectedEventArgs.
struct ICoreWebView2ServerCertificateErrorDetectedEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x012193ed, 0x7c13, 0x48ff, {0x96, 0x9d, 0xa8, 0x4c, 0x1f, 0x43, 0x2a, 0x14}};
  virtual HRESULT STDMETHODCALLTYPE get_ErrorStatus(int* status) = 0;             // 3
  virtual HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) = 0;              // 4
  virtual HRESULT STDMETHODCALLTYPE get_ServerCertificate(IUnknown** value) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE get_Action(int* action) = 0;                  // 6
  virtual HRESULT STDMETHODCALLTYPE put_Action(int action) = 0;                   // 7
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;         // 8
};

// Reference page: ICoreWebView2ServerCertificateErrorDetectedEventHandler.
struct ICoreWebView2ServerCertificateErrorDetectedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0x969b3a26, 0xd85e, 0x4795, {0x81, 0x99, 0xfe, 0xf5, 0x73, 0x44, 0xda, 0x22}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(
      ICoreWebView2* sender, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) = 0;  // 3
};

// Reference page: ICoreWebView2LaunchingExternalUriSchemeEventArgs.
struct ICoreWebView2LaunchingExternalUriSchemeEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x07d1a6c3, 0x7175, 0x4ba1, {0x93, 0x06, 0xe5, 0x93, 0xca, 0x07, 0xe4, 0x6c}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                          // 3
  virtual HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* origin) = 0;          // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* is_user_initiated) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;                      // 6
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;                       // 7
};

// Reference page: ICoreWebView2LaunchingExternalUriSchemeEventHandler.
struct ICoreWebView2LaunchingExternalUriSchemeEventHandler : IUnknown {
  static constexpr GUID kIid{
      0x74f712e0, 0x8165, 0x43a9, {0xa1, 0x3f, 0x0c, 0xce, 0x59, 0x7e, 0x75, 0xdf}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) = 0;  // 3
};

// Reference page: ICoreWebView2ContainsFullScreenElementChangedEventHandler.
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;  // 3
};

// Reference page: ICoreWebView2ContextMenuItem.
struct ICoreWebView2ContextMenuItem : IUnknown {
  static constexpr GUID kIid{
      0x7aed49e3, 0xa93f, 0x497a, {0x81, 0x1c, 0x74, 0x9c, 0x6b, 0x6b, 0x6c, 0x65}};
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;  // 3
};

// Reference page: ICoreWebView2ContextMenuItemCollection.
struct ICoreWebView2ContextMenuItemCollection : IUnknown {
  static constexpr GUID kIid{
      0xf562a2f5, 0xc415, 0x45cf, {0xb9, 0x09, 0xd4, 0xb7, 0xc1, 0xe2, 0x76, 0xd3}};
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                                    ICoreWebView2ContextMenuItem** item) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) = 0;                      // 5
};

// Reference page: ICoreWebView2ContextMenuRequestedEventArgs.
struct ICoreWebView2ContextMenuRequestedEventArgs : IUnknown {
  static constexpr GUID kIid{
      0xa1d309ee, 0xc03f, 0x11eb, {0x85, 0x29, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
  virtual HRESULT STDMETHODCALLTYPE
  get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) = 0;  // 3
};

// Reference page: ICoreWebView2ContextMenuRequestedEventHandler.
struct ICoreWebView2ContextMenuRequestedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0x04d3fe1d, 0xab87, 0x42fb, {0xa8, 0x98, 0xda, 0x24, 0x1d, 0x35, 0xb6, 0x3c}};
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;  // 3
};

// Reference page: ICoreWebView2DownloadOperation.
struct ICoreWebView2DownloadOperation : IUnknown {
  static constexpr GUID kIid{
      0x3d6b6cf2, 0xafe1, 0x44c7, {0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36}};
  virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(IUnknown* handler,
                                                             EventToken* token) = 0;    // 3
  virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventToken token) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(IUnknown* handler,
                                                                EventToken* token) = 0;    // 5
  virtual HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventToken token) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(IUnknown* handler,
                                                     EventToken* token) = 0;    // 7
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventToken token) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                   // 9
};

// Reference page: ICoreWebView2DownloadStartingEventArgs.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  static constexpr GUID kIid{
      0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
  virtual HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;   // 3
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;          // 4
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;           // 5
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;        // 8
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;         // 9
};

// Reference page: ICoreWebView2DownloadStartingEventHandler.
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  static constexpr GUID kIid{
      0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DownloadStartingEventArgs* args) = 0;  // 3
};

// COREWEBVIEW2_PROCESS_FAILED_KIND (reference page "ICoreWebView2ProcessFailedEventArgs").
enum ProcessFailedKind : int {
  kBrowserProcessExited = 0,
  kRenderProcessExited = 1,
  kRenderProcessUnresponsive = 2,
  kFrameRenderProcessExited = 3,
};

// Reference page: ICoreWebView2ProcessFailedEventArgs.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;  // 3
};

// Reference page: ICoreWebView2ProcessFailedEventArgs2 (runtime 1.0.992 and later).
struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  static constexpr GUID kIid{
      0x4dab9422, 0x46fa, 0x4c3e, {0xa5, 0xd2, 0x41, 0xd2, 0x07, 0x1d, 0x36, 0x80}};
  virtual HRESULT STDMETHODCALLTYPE get_Reason(int* reason) = 0;       // 4
  virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) = 0;  // 5
};

// Reference page: ICoreWebView2ProcessFailedEventHandler.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  static constexpr GUID kIid{
      0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;  // 3
};

// Reference page: ICoreWebView2NavigationStartingEventArgs.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                            // 3
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* is_user_initiated) = 0;    // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* is_redirected) = 0;           // 5
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** request_headers) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;                        // 7
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;                         // 8
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) = 0;         // 9
};

// Reference page: ICoreWebView2ContentLoadingEventArgs.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* is_error_page) = 0;     // 3
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) = 0;  // 4
};

// Reference page: ICoreWebView2NavigationCompletedEventArgs.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* is_success) = 0;            // 3
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* web_error_status) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) = 0;    // 5
};

// COREWEBVIEW2_WEB_ERROR_STATUS value this program tells apart (same reference page).
enum WebErrorStatus : int { kWebErrorStatusOperationCanceled = 14 };

// Reference page: ICoreWebView2NavigationCompletedEventArgs2 (runtime 1.0.1293 and later).
struct ICoreWebView2NavigationCompletedEventArgs2 : ICoreWebView2NavigationCompletedEventArgs {
  static constexpr GUID kIid{
      0xfdf8b738, 0xee1e, 0x4db2, {0xa3, 0x29, 0x8d, 0x7d, 0x7b, 0x74, 0xd7, 0x92}};
  virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status_code) = 0;  // 6
};

// Reference page: ICoreWebView2WebMessageReceivedEventArgs.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;                  // 3
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* message_json) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;   // 5
};

// Reference page: ICoreWebView2NewWindowRequestedEventArgs.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                       // 3
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) = 0;   // 4
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;                  // 6
};

// Reference page: ICoreWebView2WebResourceRequest.
struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr GUID kIid{
      0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
};

// Reference page: ICoreWebView2WebResourceResponse (only passed back to the runtime).
struct ICoreWebView2WebResourceResponse : IUnknown {
  static constexpr GUID kIid{
      0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

// Reference page: ICoreWebView2WebResourceRequestedEventArgs.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  static constexpr GUID kIid{
      0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
  virtual HRESULT STDMETHODCALLTYPE
  get_Request(ICoreWebView2WebResourceRequest** request) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE
  get_Response(ICoreWebView2WebResourceResponse** response) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE
  put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
};

// CreateCoreWebView2EnvironmentWithOptions, exported by WebView2Loader.dll (reference page
// "Globals").
using CreateEnvironmentWithOptionsFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_created_handler);

}  // namespace velto::platform::wv2

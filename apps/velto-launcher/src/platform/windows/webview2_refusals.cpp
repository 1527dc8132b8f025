#include "platform/windows/webview2_refusals.hpp"

#include <array>
#include <optional>
#include <utility>

#include "platform/windows/webview2_error.hpp"
#include "platform/windows/webview2_navigation.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

// Replacing window.print is the runtime's documented way to refuse it (WebView2Feedback #2638,
// #3545; the keys and the menu entry go with the browser keys and the context menu). The
// pickers go the same way: a save picker gives the page a writable file without asking for a
// permission, so refusing FILE_READ_WRITE alone would not stop it. Pointer lock, storage access
// and media key systems have no permission kind of the runtime's at all. Each answers as the
// engine does when a user or the system says no.
const std::wstring_view kRefusalGuardScript =
    L"(function () {"
    L"  var channel = window.chrome && window.chrome.webview;"
    L"  var post = channel ? channel.postMessage.bind(channel) : null;"
    L"  function report(power) { try { if (post) post({ 'velto-refused': power }); } catch (e) {} }"
    L"  function fix(owner, name, refusal) {"
    L"    if (!owner || !(name in owner)) return;"
    L"    try { Object.defineProperty(owner, name,"
    L"        { value: refusal, writable: false, enumerable: false, configurable: false }); }"
    L"    catch (e) {}"
    L"  }"
    L"  function fail(power, name, message) {"
    L"    return function () {"
    L"      report(power);"
    L"      return Promise.reject(new DOMException(message, name));"
    L"    };"
    L"  }"
    L"  fix(window, 'print', function () { report('print'); });"
    L"  ['showOpenFilePicker', 'showSaveFilePicker', 'showDirectoryPicker'].forEach("
    L"      function (name) {"
    L"        fix(window, name, fail('file-system-access', 'AbortError',"
    L"            'The user aborted a request.'));"
    L"      });"
    L"  fix(window.Element && Element.prototype, 'requestPointerLock', function () {"
    L"    report('pointer-lock');"
    L"    var target = document;"
    L"    setTimeout(function () { target.dispatchEvent(new Event('pointerlockerror')); }, 0);"
    L"    return Promise.reject(new DOMException('Pointer lock is refused.', 'NotSupportedError'));"
    L"  });"
    L"  fix(window.Document && Document.prototype, 'requestStorageAccess',"
    L"      fail('storage-access', 'NotAllowedError', 'Storage access is refused.'));"
    L"  fix(window.Navigator && Navigator.prototype, 'requestMediaKeySystemAccess',"
    L"      fail('media-key-system', 'NotSupportedError', 'No media key system is offered.'));"
    L"})();";

using namespace wv2;

namespace {

std::expected<void, std::string> check(HRESULT result) {
  if (FAILED(result)) return std::unexpected(webview2_error_text(result));
  return {};
}

std::unexpected<std::string> missing(const char* what, const char* interface_name) {
  return std::unexpected(std::string("WebView2 error: this runtime cannot ") + what + " (" +
                         interface_name + " missing)");
}

template <class Wanted, class From>
com_ptr<Wanted> query(From& from) {
  com_ptr<Wanted> wanted;
  if (FAILED(from.QueryInterface(Wanted::kIid, reinterpret_cast<void**>(wanted.put())))) {
    wanted.reset();
  }
  return wanted;
}

void refused(ViewState& state, Power power) {
  if (state.settings.on_power_refused) state.settings.on_power_refused(power, state.documents);
}

// A kind this adapter does not know (a newer runtime's) is refused like the others.
Power power_of(int kind) {
  switch (kind) {
    case kPermissionMicrophone:
      return Power::microphone;
    case kPermissionCamera:
      return Power::camera;
    case kPermissionGeolocation:
      return Power::geolocation;
    case kPermissionNotifications:
      return Power::notifications;
    case kPermissionClipboardRead:
      return Power::clipboard_read;
    case kPermissionFileReadWrite:
      return Power::file_system_access;
    case kPermissionMidiSystemExclusiveMessages:
      return Power::midi;
    default:  // sensors, repeated downloads (refused anyway), local fonts, window management,
              // and kinds of newer runtimes
      return Power::other;
  }
}

HRESULT on_permission_requested(ViewState& state, ICoreWebView2PermissionRequestedEventArgs& args) {
  int kind = kPermissionUnknown;
  if (FAILED(args.get_PermissionKind(&kind))) kind = kPermissionUnknown;
  // Whatever is answered here is this request's only: nothing is kept in the profile, so every
  // later ask comes here again. Without that interface the answer may be kept, which for a
  // refusal only means it stays refused.
  if (const auto args3 = query<ICoreWebView2PermissionRequestedEventArgs3>(args)) {
    args3->put_SavesInProfile(FALSE);
  }
  if (const auto args2 = query<ICoreWebView2PermissionRequestedEventArgs2>(args)) {
    args2->put_Handled(TRUE);
  }
  // Autoplay is no power: the runtime is started to play media without a gesture, and this
  // answer says the same.
  if (kind == kPermissionAutoplay) {
    args.put_State(kPermissionStateAllow);
    return S_OK;
  }
  args.put_State(kPermissionStateDeny);
  refused(state, power_of(kind));
  return S_OK;
}

HRESULT on_certificate_error(ViewState& state,
                             ICoreWebView2ServerCertificateErrorDetectedEventArgs& args) {
  // No way past it: no interstitial page with a "continue" link, and nothing remembered.
  args.put_Action(kCertificateErrorCancel);
  LPWSTR raw = nullptr;
  std::string uri;
  if (SUCCEEDED(args.get_RequestUri(&raw))) uri = take_cotask_string(raw);
  std::string host = address_host(uri);
  // Raised for every resource of the document: one line per host and navigation is enough.
  if (!state.certificate_hosts.insert(host).second) return S_OK;
  if (state.settings.on_certificate_error) state.settings.on_certificate_error(std::move(host));
  return S_OK;
}

NavigationDecision frame_decision(const ViewState& state, std::string_view url) {
  if (state.settings.on_frame_navigation) return state.settings.on_frame_navigation(url);
  return web_frame_decision(url);
}

HRESULT on_frame_navigation_starting(ViewState& state,
                                     ICoreWebView2NavigationStartingEventArgs& args) {
  LPWSTR raw = nullptr;
  if (FAILED(args.get_Uri(&raw))) {
    args.put_Cancel(TRUE);  // an address that cannot be read is not let through
    return S_OK;
  }
  const std::string uri = launcher_uri(state, take_cotask_string(raw));
  if (frame_decision(state, uri) == NavigationDecision::cancel) args.put_Cancel(TRUE);
  return S_OK;
}

HRESULT on_external_scheme(ViewState& state,
                           ICoreWebView2LaunchingExternalUriSchemeEventArgs& args) {
  // Never handed to the operating system, whatever the rule says; the rule still hears of it.
  args.put_Cancel(TRUE);
  LPWSTR raw = nullptr;
  if (FAILED(args.get_Uri(&raw))) return S_OK;
  const std::string uri = take_cotask_string(raw);
  if (state.settings.on_frame_navigation) state.settings.on_frame_navigation(uri);
  return S_OK;
}

HRESULT on_screen_capture(ViewState& state, ICoreWebView2ScreenCaptureStartingEventArgs& args) {
  args.put_Cancel(TRUE);  // no picker of the runtime's own
  args.put_Handled(TRUE);
  refused(state, Power::screen_capture);
  return S_OK;
}

// Entries a page's menu keeps, by the runtime's unlocalised names: editing and the clipboard.
constexpr std::array<std::wstring_view, 12> kEditingEntries = {
    L"copy", L"cut",  L"paste", L"pasteAndMatchStyle", L"pasteAsPlainText", L"selectAll",
    L"undo", L"redo", L"emoji", L"spellCheck",         L"copyLink",         L"copyImage"};

bool editing_entry(std::wstring_view name) {
  for (const std::wstring_view kept : kEditingEntries) {
    if (name == kept) return true;
  }
  return false;
}

HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs& args) {
  com_ptr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args.get_MenuItems(items.put())) || !items) return S_OK;
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return S_OK;
  // Backwards, so the indices still to look at stay where they are.
  for (UINT32 index = count; index-- > 0;) {
    com_ptr<ICoreWebView2ContextMenuItem> item;
    std::wstring name;
    LPWSTR raw = nullptr;
    if (SUCCEEDED(items->GetValueAtIndex(index, item.put())) && item &&
        SUCCEEDED(item->get_Name(&raw)) && raw != nullptr) {
      name = raw;
      CoTaskMemFree(raw);
    }
    // Separators and submenus go too: what is left is a short list of editing entries.
    if (!editing_entry(name)) items->RemoveValueAtIndex(index);
  }
  return S_OK;
}

HRESULT on_fullscreen_changed(ViewState& state, ICoreWebView2& sender) {
  BOOL fullscreen = FALSE;
  if (FAILED(sender.get_ContainsFullScreenElement(&fullscreen)) || !fullscreen) return S_OK;
  // The runtime keeps the element inside the view; this view takes it back out.
  const auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  sender.ExecuteScript(L"document.exitFullscreen && document.exitFullscreen().catch(function(){})",
                       done.get());
  refused(state, Power::fullscreen);
  return S_OK;
}

std::expected<void, std::string> apply_settings(ICoreWebView2& webview,
                                                ICoreWebView2Settings& options,
                                                const ViewState& state) {
  // Without ContextMenuRequested a page's menu cannot be pared down: it gets none at all.
  const bool menu =
      state.settings.context_menu == ContextMenu::editing && query<ICoreWebView2_11>(webview);
  if (auto set = check(options.put_AreDefaultContextMenusEnabled(menu ? TRUE : FALSE)); !set) {
    return set;
  }
  // Ctrl+P, Ctrl+S, Ctrl+F, F5, zoom and the like; editing and clipboard keys stay.
  const auto keys = query<ICoreWebView2Settings3>(options);
  if (!keys) return missing("turn off its browser keys", "ICoreWebView2Settings3");
  if (auto set = check(keys->put_AreBrowserAcceleratorKeysEnabled(FALSE)); !set) return set;
  const auto autofill = query<ICoreWebView2Settings4>(options);
  if (!autofill) return missing("turn off autofill", "ICoreWebView2Settings4");
  if (auto set = check(autofill->put_IsGeneralAutofillEnabled(FALSE)); !set) return set;
  if (auto set = check(autofill->put_IsPasswordAutosaveEnabled(FALSE)); !set) return set;
  // The PDF viewer's own save, save-as and print buttons write or print without any download
  // (WebView2Feedback #2251, #2038); its fullscreen and "more" menu go with them.
  const auto pdf = query<ICoreWebView2Settings7>(options);
  if (!pdf) return missing("hide the PDF viewer's save buttons", "ICoreWebView2Settings7");
  return check(pdf->put_HiddenPdfToolbarItems(kPdfToolbarSave | kPdfToolbarPrint |
                                              kPdfToolbarSaveAs | kPdfToolbarFullScreen |
                                              kPdfToolbarMoreSettings));
}

}  // namespace

std::string address_host(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = uri.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    return std::string(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

bool take_refusal_report(ViewState& state, ICoreWebView2WebMessageReceivedEventArgs& args) {
  LPWSTR raw = nullptr;
  if (FAILED(args.get_WebMessageAsJson(&raw))) return false;
  const std::string json = take_cotask_string(raw);
  struct Report {
    std::string_view json;
    Power power;
  };
  static constexpr Report kReports[] = {
      {R"({"velto-refused":"print"})", Power::print},
      {R"({"velto-refused":"file-system-access"})", Power::file_system_access},
      {R"({"velto-refused":"pointer-lock"})", Power::pointer_lock},
      {R"({"velto-refused":"storage-access"})", Power::storage_access},
      {R"({"velto-refused":"media-key-system"})", Power::media_key_system},
  };
  for (const Report& report : kReports) {
    if (json != report.json) continue;
    refused(state, report.power);
    return true;
  }
  return false;
}

std::expected<void, std::string> install_refusals(ICoreWebView2& webview,
                                                  ICoreWebView2Settings& options,
                                                  const std::shared_ptr<ViewState>& state) {
  if (auto set = apply_settings(webview, options, *state); !set) return set;
  EventToken token;

  const auto permission = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      [state](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        return args != nullptr ? on_permission_requested(*state, *args) : S_OK;
      });
  if (auto added = check(webview.add_PermissionRequested(permission.get(), &token)); !added) {
    return added;
  }

  const auto with_certificates = query<ICoreWebView2_14>(webview);
  if (!with_certificates) return missing("refuse certificate errors", "ICoreWebView2_14");
  const auto certificate = make_handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
      [state](ICoreWebView2*,
              ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) -> HRESULT {
        return args != nullptr ? on_certificate_error(*state, *args) : S_OK;
      });
  if (auto added =
          check(with_certificates->add_ServerCertificateErrorDetected(certificate.get(), &token));
      !added) {
    return added;
  }

  const auto frames = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [state](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        return args != nullptr ? on_frame_navigation_starting(*state, *args) : S_OK;
      });
  if (auto added = check(webview.add_FrameNavigationStarting(frames.get(), &token)); !added) {
    return added;
  }
  // Older runtimes launch an external scheme only for a navigation the rules above let start.
  if (const auto with_schemes = query<ICoreWebView2_18>(webview)) {
    const auto schemes = make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) -> HRESULT {
          return args != nullptr ? on_external_scheme(*state, *args) : S_OK;
        });
    if (auto added = check(with_schemes->add_LaunchingExternalUriScheme(schemes.get(), &token));
        !added) {
      return added;
    }
  }

  // Older runtimes show their own picker for getDisplayMedia, where the user chooses.
  if (const auto with_capture = query<ICoreWebView2_27>(webview)) {
    const auto capture = make_handler<ICoreWebView2ScreenCaptureStartingEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2ScreenCaptureStartingEventArgs* args) -> HRESULT {
          return args != nullptr ? on_screen_capture(*state, *args) : S_OK;
        });
    if (auto added = check(with_capture->add_ScreenCaptureStarting(capture.get(), &token));
        !added) {
      return added;
    }
  }

  if (state->settings.context_menu == ContextMenu::editing) {
    if (const auto with_menus = query<ICoreWebView2_11>(webview)) {
      const auto menu = make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
            return args != nullptr ? on_context_menu(*args) : S_OK;
          });
      if (auto added = check(with_menus->add_ContextMenuRequested(menu.get(), &token)); !added) {
        return added;
      }
    }
  }

  // A page's fullscreen element fills the view at most: the runtime never resizes the window
  // for it unless the host does, and this host does not.
  if (!state->settings.fullscreen_in_view) {
    const auto fullscreen = make_handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
        [state](ICoreWebView2* sender, IUnknown*) -> HRESULT {
          return sender != nullptr ? on_fullscreen_changed(*state, *sender) : S_OK;
        });
    if (auto added = check(webview.add_ContainsFullScreenElementChanged(fullscreen.get(), &token));
        !added) {
      return added;
    }
  }
  return {};
}

}  // namespace velto::platform

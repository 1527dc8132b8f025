#include "platform/windows/webview2_navigation.hpp"

#include <utility>

#include "platform/windows/webview2_process.hpp"
#include "platform/windows/webview2_scheme.hpp"

namespace velto::platform {

using namespace wv2;

bool from_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string launcher_uri(const ViewState& state, std::string uri) {
  if (state.scheme_origin.empty()) return uri;
  if (auto mapped = to_scheme_uri(uri, state.settings.scheme->name)) return std::move(*mapped);
  return uri;
}

HRESULT on_navigation_starting(ViewState& state, ICoreWebView2NavigationStartingEventArgs* args) {
  // The runtime raises this for the top-level document only (frames have an event of their
  // own, with a rule of its own), so this rule never blocks a page's iframes.
  // Each top-level try names its certificate errors afresh, as a failed load does on Linux.
  state.certificate_hosts.clear();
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
  // A redirect keeps the id and names the new address.
  if (has_id) state.navigations[id].asked = uri;
  if (state.settings.on_page_load) state.settings.on_page_load(LoadPhase::started, uri);
  return S_OK;
}

HRESULT on_content_loading(ViewState& state, ICoreWebView2ContentLoadingEventArgs* args) {
  // Raised when a navigation commits a new document (the engine's error page included), never
  // for a fragment or history.pushState navigation, a download, a 204 or a stopped load.
  BOOL error_page = FALSE;
  if (FAILED(args->get_IsErrorPage(&error_page))) error_page = FALSE;
  UINT64 id = 0;
  if (SUCCEEDED(args->get_NavigationId(&id))) {
    if (const auto found = state.navigations.find(id); found != state.navigations.end()) {
      found->second.committed = true;
      found->second.error_page = error_page != FALSE;
    }
  }
  ++state.documents;
  if (!error_page) state.renderer_gone = false;
  renderer_answered(state);  // a document that starts loading is a renderer that answers
  return S_OK;
}

HRESULT on_navigation_completed(ViewState& state, ICoreWebView2* sender,
                                ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  if (args == nullptr || FAILED(args->get_NavigationId(&id))) return S_OK;
  if (state.cancelled_navigations.erase(id) != 0) return S_OK;
  const auto found = state.navigations.find(id);
  if (found == state.navigations.end()) return S_OK;
  ViewState::Navigation navigation = std::move(found->second);
  state.navigations.erase(found);
  // No document committed: a download (its completion may come before DownloadStarting), a
  // 204/205 answer, a stopped or replaced navigation. The old document stays.
  if (!navigation.committed) return S_OK;

  BOOL success = TRUE;
  if (FAILED(args->get_IsSuccess(&success))) success = TRUE;
  std::string url;
  if ((navigation.error_page || !success) && !navigation.asked.empty()) {
    url = std::move(navigation.asked);  // the engine's error page stands for the address asked for
  } else {
    LPWSTR source = nullptr;
    if (FAILED(sender->get_Source(&source))) return S_OK;
    url = launcher_uri(state, take_cotask_string(source));
  }
  state.current_url = url;
  if (state.settings.on_page_load) state.settings.on_page_load(LoadPhase::finished, std::move(url));
  return S_OK;
}

HRESULT on_new_window(ViewState& state, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a new window: the runtime opens nothing of its own, in any web view.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return S_OK;
  std::string uri = launcher_uri(state, take_cotask_string(raw));
  if (state.settings.on_new_window) state.settings.on_new_window(std::move(uri));
  return S_OK;
}

HRESULT on_download_starting(ViewState& state, ICoreWebView2DownloadStartingEventArgs* args) {
  // Refused before the runtime writes anything: no file, no dialog; the page stays as it was
  // (the navigation that became the download committed no document, so it is no load).
  args->put_Cancel(TRUE);
  args->put_Handled(TRUE);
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

}  // namespace velto::platform

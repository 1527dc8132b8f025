#pragma once

// What one WebView2 web view's event handlers share: the launcher's settings and what the
// runtime's events said about the view's documents and its renderer.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/web_view.hpp"
#include "platform/windows/webview2_api.hpp"
#include "platform/windows/webview2_com.hpp"

namespace velto::platform {

struct ViewState {
  WebViewSettings settings;
  std::string scheme_origin;  // empty when no private scheme is served
  wv2::com_ptr<wv2::ICoreWebView2Environment> environment;

  // Top-level navigations under way, by id: the address asked for (the last one redirected
  // to) and whether the navigation has committed a document (ContentLoading).
  struct Navigation {
    std::string asked;
    bool committed = false;
    bool error_page = false;  // what committed is the engine's error page
  };
  std::map<UINT64, Navigation> navigations;
  std::set<UINT64> cancelled_navigations;
  // Counts the top-level documents committed so far: a script result tells by it whether the
  // document its evaluation started in is still there.
  std::uint64_t documents = 0;
  // The address of the last document a navigation committed (the start URL before any): where
  // a page view goes back to when it is built again.
  std::string current_url;

  // The document's renderer ended: until a new document has started, nothing is evaluated, so
  // what was meant for the old document never reaches the new one.
  bool renderer_gone = false;
  std::optional<std::chrono::steady_clock::time_point> last_renderer_failure;
  // The runtime reported the renderer unresponsive and nothing has shown it answering since.
  bool unresponsive = false;

  // The hosts whose certificate errors were reported since the last top-level navigation
  // started (one line each).
  std::set<std::string> certificate_hosts;

  // Result callbacks of evaluations under way. Closing the view drops them uncalled: a
  // completion the runtime still gives after Close belongs to no view.
  std::vector<std::weak_ptr<ScriptResultCallback>> pending_results;
  bool closed = false;
};

// The address as the launcher knows it: documents of a served scheme are
// "{scheme}://localhost/…", never the substitute origin they are loaded from.
std::string launcher_uri(const ViewState& state, std::string uri);

// Whether `uri` belongs to `origin` (the origin itself or a path, query or fragment of it).
bool from_origin(std::string_view uri, std::string_view origin);

}  // namespace velto::platform

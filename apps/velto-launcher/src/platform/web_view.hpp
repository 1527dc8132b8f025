#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velto::platform {

// What a private-scheme handler answers for one request.
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

// Gets the request URI as "velto://localhost/{path}" plus "?{query}" when there is one.
using SchemeHandler = std::function<SchemeResponse(std::string_view request_uri)>;

struct PrivateScheme {
  std::string name;  // e.g. "velto"
  SchemeHandler handler;
};

enum class NavigationDecision { allow, cancel };

// What a frame may show: http(s), about:, data: and blob: documents, compared byte for byte;
// any other address (mailto:, tel:, ms-settings:, a custom scheme) is cancelled and never
// reaches the operating system. The one rule for pages' frames, and every backend's own when a
// view's owner gives none.
inline NavigationDecision web_frame_decision(std::string_view url) {
  for (const std::string_view allowed : {"http://", "https://", "about:", "data:", "blob:"}) {
    if (url.starts_with(allowed)) return NavigationDecision::allow;
  }
  return NavigationDecision::cancel;
}
enum class LoadPhase { started, finished };

// Powers a document may ask for. No view of the launcher grants any of them: a backend refuses
// each one itself (never the engine's prompt, never an answer kept in the profile) and then
// tells the view's owner through `on_power_refused`.
enum class Power {
  geolocation,
  camera,
  microphone,
  screen_capture,
  notifications,
  clipboard_read,
  midi,
  device_info,
  storage_access,
  pointer_lock,
  media_key_system,
  file_system_access,
  fullscreen,
  print,
  other,  // a kind the engine names that none of the above covers
};

// What a view's context menu may offer.
enum class ContextMenu {
  none,     // no menu at all
  editing,  // copy, cut, paste, select all and the like; nothing that saves, prints, captures,
            // casts, inspects or opens a link
};

// Everything the launcher sets on a web view; unset callbacks are not installed.
struct WebViewSettings {
  std::string start_url;
  bool developer_tools = false;
  std::optional<PrivateScheme> scheme;
  // Text posted by the page through window.ipc.postMessage.
  std::function<void(std::string message)> on_message;
  std::function<void(std::string title)> on_document_title;
  // Decides the view's top-level navigations; frames inside a document navigate as the engine
  // allows. A backend that cannot yet tell a frame's navigation from the top level's may also
  // ask about frames, except for documents a page makes itself (about:, data:, blob:), which it
  // asks about only once they are known to be top-level. URLs are in the view's own terms: a
  // private scheme's documents always as "{name}://localhost/...".
  std::function<NavigationDecision(std::string_view url)> on_navigation;
  // The page asked for a new window; the web view always denies it after the call.
  std::function<void(std::string url)> on_new_window;
  // A load gives `finished` only when it replaced the document (an engine error page included),
  // under the document's address; one that left the old document in place (cancelled, stopped,
  // no content, a refused download) gives none.
  std::function<void(LoadPhase phase, std::string url)> on_page_load;
  // Every download is refused before anything is written; this hears of each one with the
  // address it was for. When set, a web view that cannot refuse downloads is not created.
  std::function<void(std::string url)> on_download_refused;
  // The process that showed the document ended; `reason` says how. `reloading` is true when the
  // web view loads its document again to recover (a view with a private scheme: its start URL),
  // once: not again within a minute. Until the new document has started, scripts are refused,
  // so nothing meant for the old document reaches the new one.
  std::function<void(std::string reason, bool reloading)> on_process_failed;
  // The process that shows the document stopped answering (false) or answers again (true), as
  // far as the engine tells; nothing is reloaded for it.
  std::function<void(bool responsive)> on_responsiveness;
  // A power the document asked for was refused (already refused when this is called).
  // `document` counts the view's committed documents, so that the owner can tell one document's
  // asks from the next one's.
  std::function<void(Power power, std::uint64_t document)> on_power_refused;
  // Page views: a fullscreen element fills the view at most; the window never changes for it.
  // Otherwise fullscreen is refused like any other power.
  bool fullscreen_in_view = false;
  ContextMenu context_menu = ContextMenu::none;
  // A load failed on the server's TLS certificate; the view offers no way past it. `host` is
  // the server's host name as the engine gives it (outside text).
  std::function<void(std::string host)> on_certificate_error;
  // Decides navigations of frames inside the document (the top level goes to `on_navigation`),
  // and every hand-over of an address to the operating system, which is refused whatever the
  // answer. Unset, a backend decides by web_frame_decision.
  std::function<NavigationDecision(std::string_view url)> on_frame_navigation;
};

// What one script evaluation gave, in the form the web view holds it: an engine that can read a
// string value hands the string itself (no JSON round trip for a page-sized text); one that
// only returns JSON hands the JSON text. Which form, and what a value that is not a string
// means, the caller decides.
struct ScriptResult {
  enum class Form {
    failed,  // the evaluation failed; `text` is the web view's reason (outside text), or empty
    json,    // `text` is the value as JSON text; empty when the value has no JSON form
    string,  // the value is a string; `text` is its bytes as the engine wrote them in UTF-8
    // The document the evaluation started in was replaced before its result came: the value
    // (if any) belongs to a document that is gone, or was read from the one that replaced it.
    // `text` is empty.
    replaced,
  };
  Form form = Form::failed;
  std::string text;
};

// Called at most once, with what the evaluation gave.
using ScriptResultCallback = std::function<void(ScriptResult result)>;

// One member of an event's detail, handed to the document as a value rather than as script
// source. A string must be valid UTF-8 without U+0000: only such text can be carried this way.
struct EventDetailMember {
  std::string name;
  std::variant<std::string, std::uint64_t> value;
};
using EventDetail = std::vector<EventDetailMember>;

// A web view filling its parent window. Destroying it releases the web view and ends the
// process that rendered it, even one kept busy by a script; evaluations still under way are
// dropped, their callbacks released without being called. A view whose window is hidden goes
// on evaluating.
class WebView {
 public:
  virtual ~WebView() = default;
  // Starts evaluating `script` in the current document without reading its result; the
  // result says whether the web view accepted it. A backend that knows the current document's
  // address refuses, in a view with a private scheme, a document not of that scheme.
  virtual std::expected<void, std::string> evaluate_script(std::string script) = 0;
  // Starts evaluating `script`; `on_result` is called later on the UI thread, or never when
  // starting fails (the error is returned at once). A view without a private scheme refuses
  // to start when it does not show an http(s) document, and hands `replaced` when the document
  // the evaluation started in was replaced before the result came.
  virtual std::expected<void, std::string> evaluate_script(std::string script,
                                                           ScriptResultCallback on_result) = 0;
  // Loads `url` as the view's new start URL (the one it returns to when it recovers from its
  // process ending). In a view with a private scheme, only that scheme's addresses.
  virtual std::expected<void, std::string> load_url(std::string url) = 0;
  // The view's start URL: the one it was created with, or the last one load_url accepted.
  virtual std::string start_url() const = 0;
  // Whether the view offers dispatch_event.
  virtual bool can_dispatch_event() const { return false; }
  // Raises `new CustomEvent(event_name, {detail})` on the current document's window, `detail`
  // being an object with `detail`'s members (numbers as numbers), handed over as values that the
  // document's engine does not parse as script source. Accepted or refused as the script of
  // evaluate_script(script) is, without reading a result.
  virtual std::expected<void, std::string> dispatch_event(std::string event_name,
                                                          EventDetail detail) {
    (void)event_name;
    (void)detail;
    return std::unexpected(std::string("this web view cannot hand values to its document"));
  }
};

}  // namespace velto::platform

#include <chrono>
#include <string_view>
#include <utility>

#include "common/text.hpp"
#include "platform/linux/event_arguments.hpp"
#include "platform/linux/large_copy.hpp"
#include "platform/linux/uri_scheme.hpp"
#include "platform/linux/web_view_gtk.hpp"

namespace velto::platform::gtk {
namespace {

// Runs before the document's own scripts: a read-only, non-configurable `window.ipc` whose
// frozen postMessage forwards the text unchanged to the native "ipc" handler. The handler is
// looked up when the script runs, so a page that later replaces window.webkit cannot divert it.
constexpr const char* kIpcScript = R"js((() => {
  const handler = window.webkit.messageHandlers.ipc;
  const ipc = Object.freeze({
    postMessage(s) { handler.postMessage(s); },
  });
  Object.defineProperty(window, "ipc", {
    value: ipc, writable: false, configurable: false, enumerable: true,
  });
})();)js";

constexpr const char* kIpcHandlerName = "ipc";

using user_script_ptr =
    std::unique_ptr<WebKitUserScript,
                    decltype([](WebKitUserScript* s) { webkit_user_script_unref(s); })>;

std::string text_or_empty(const char* text) {
  return text != nullptr ? text : std::string();
}

// Documents a page makes itself. A frame may show them; whether a navigation to one is the top
// level's is known only once its response is decided.
bool is_inline_document(std::string_view uri) {
  return uri.starts_with("about:") || uri.starts_with("data:") || uri.starts_with("blob:");
}

// What WebKit would hand to a download rather than show: a type it cannot display, or an
// attachment.
bool is_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

std::string process_end_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "out of memory";
    default:
      return "terminated";
  }
}

constexpr std::string_view kProcessEnded = "the view's web process has ended";

// How long after a recovery another end leaves the page as it is.
constexpr std::chrono::minutes kRecoveryWindow{1};

}  // namespace

std::expected<std::unique_ptr<WebKitView>, std::string> WebKitView::create(
    GtkTopLevel& parent, WebViewSettings settings, WebKitWebContext* shared_context) {
  std::unique_ptr<WebKitView> view(new WebKitView(std::move(settings)));
  if (auto built = view->build(parent, shared_context); !built) {
    return std::unexpected(std::move(built.error()));
  }
  return view;
}

WebKitView::WebKitView(WebViewSettings settings) : settings_(std::move(settings)) {}

std::expected<void, std::string> WebKitView::build(GtkTopLevel& parent,
                                                   WebKitWebContext* shared_context) {
  WebKitWebContext* context = shared_context;
  if (settings_.scheme) {
    own_context_ = adopt(webkit_web_context_new());
    if (!own_context_) return std::unexpected(std::string("webkit_web_context_new failed"));
    scheme_route_ = register_private_scheme(own_context_.get(), *settings_.scheme);
    context = own_context_.get();
  }

  content_manager_ = adopt(webkit_user_content_manager_new());
  if (settings_.on_message) {
    user_script_ptr script{webkit_user_script_new(kIpcScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                  nullptr, nullptr)};
    webkit_user_content_manager_add_script(content_manager_.get(), script.get());
  }

  auto web_settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(web_settings.get(), settings_.developer_tools);
  // Every new-window request, with or without a user gesture, is handed to the host, which
  // decides (and caps) what opens; WebKit itself never opens one.
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings.get(),
                                                                bool(settings_.on_new_window));
  // A view that keeps no fullscreen element refuses the request outright; the others keep the
  // element inside the view (see on_enter_fullscreen).
  webkit_settings_set_enable_fullscreen(web_settings.get(), settings_.fullscreen_in_view);

  GObject* created = static_cast<GObject*>(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   content_manager_.get(), "settings", web_settings.get(), nullptr));
  if (created == nullptr || !WEBKIT_IS_WEB_VIEW(created)) {
    return std::unexpected(std::string("could not create a WebKitWebView"));
  }
  view_ = retain(WEBKIT_WEB_VIEW(created));
  if (scheme_route_ != nullptr) scheme_route_->allowed_view = view_.get();

  connect_signals();
  if (settings_.on_message) {
    // Connected before registering, so that no message can arrive unheard.
    webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                                kIpcHandlerName, nullptr);
  }
  gtk_window_set_child(parent.native(), GTK_WIDGET(view_.get()));
  webkit_web_view_load_uri(view_.get(), settings_.start_url.c_str());
  parent.show();
  return {};
}

void WebKitView::connect_signals() {
  WebKitWebView* view = view_.get();
  // Always: downloads are refused in every view.
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WebKitView::on_decide_policy), this);
  network_session_ = retain(webkit_web_view_get_network_session(view));
  // The session's default, said here so that no view ever runs with another.
  webkit_network_session_set_tls_errors_policy(network_session_.get(),
                                               WEBKIT_TLS_ERRORS_POLICY_FAIL);
  g_signal_connect(network_session_.get(), "download-started",
                   G_CALLBACK(&WebKitView::on_download_started), this);
  if (settings_.on_process_failed) {
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(&WebKitView::on_web_process_terminated), this);
  }
  if (settings_.on_responsiveness) {
    g_signal_connect(view, "notify::is-web-process-responsive",
                     G_CALLBACK(&WebKitView::on_responsive_changed), this);
  }
  if (settings_.on_new_window) {
    g_signal_connect(view, "create", G_CALLBACK(&WebKitView::on_create), this);
  }
  // Always: the view follows which document is current, for captures and after a process end.
  g_signal_connect(view, "load-changed", G_CALLBACK(&WebKitView::on_load_changed), this);
  if (settings_.on_document_title) {
    g_signal_connect(view, "notify::title", G_CALLBACK(&WebKitView::on_title_changed), this);
  }
  if (settings_.on_message) {
    g_signal_connect(content_manager_.get(), "script-message-received::ipc",
                     G_CALLBACK(&WebKitView::on_script_message), this);
  }
  // Always: no view grants a power, prints, or offers a way past a certificate error.
  connect_refusals();
}

WebKitView::~WebKitView() {
  // Evaluations under way are dropped from here on, even one the process end below finishes.
  document_.reset();
  if (scheme_route_ != nullptr) scheme_route_->allowed_view = nullptr;
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (network_session_) g_signal_handlers_disconnect_by_data(network_session_.get(), this);
  // Closing the view only asks its process to close the page, which a script that never yields
  // ignores: end the process itself. Each view has a process of its own.
  webkit_web_view_terminate_web_process(view_.get());
  // The window may already be gone (a page window is released first); otherwise leave it empty.
  GtkWidget* widget = GTK_WIDGET(view_.get());
  if (GtkWidget* parent = gtk_widget_get_parent(widget);
      parent != nullptr && GTK_IS_WINDOW(parent)) {
    gtk_window_set_child(GTK_WINDOW(parent), nullptr);
  }
}

bool WebKitView::shows_own_document() const {
  const char* raw = webkit_web_view_get_uri(view_.get());
  const std::string_view uri = raw != nullptr ? raw : "";
  if (!settings_.scheme) return uri.starts_with("http://") || uri.starts_with("https://");
  return uri.starts_with(settings_.scheme->name + "://");
}

std::expected<void, std::string> WebKitView::evaluate_script(std::string script) {
  if (process_ended_) return std::unexpected(std::string(kProcessEnded));
  // What is meant for the view's own document never reaches another one.
  if (settings_.scheme && !shows_own_document()) {
    return std::unexpected(std::string("the view shows another document"));
  }
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

std::expected<void, std::string> WebKitView::evaluate_script(std::string script,
                                                             ScriptResultCallback on_result) {
  if (process_ended_) return std::unexpected(std::string(kProcessEnded));
  if (!shows_own_document()) return std::unexpected(std::string("the view shows another document"));
  auto* pending = new PendingResult{std::move(on_result), document_, *document_};
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      &WebKitView::on_script_finished, pending);
  return {};
}

std::expected<void, std::string> WebKitView::dispatch_event(std::string event_name,
                                                            EventDetail detail) {
  if (process_ended_) return std::unexpected(std::string(kProcessEnded));
  // The same document rule as a script's: the event is meant for the view's own document.
  if (settings_.scheme && !shows_own_document()) {
    return std::unexpected(std::string("the view shows another document"));
  }
  const gvariant_ptr arguments = event_arguments(std::move(event_name), std::move(detail));
  webkit_web_view_call_async_javascript_function(view_.get(), kDispatchEventBody, -1,
                                                 arguments.get(), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
  return {};
}

std::expected<void, std::string> WebKitView::load_url(std::string url) {
  if (settings_.scheme && !url.starts_with(settings_.scheme->name + "://")) {
    return std::unexpected(std::string("not an address of the view's own scheme"));
  }
  settings_.start_url = std::move(url);
  webkit_web_view_load_uri(view_.get(), settings_.start_url.c_str());
  return {};
}

namespace {

// The length of a string value, in UTF-16 code units as the engine counts it.
std::size_t string_length(JSCValue* string) {
  gobject_ptr<JSCValue> length{jsc_value_object_get_property(string, "length")};
  if (!length || !jsc_value_is_number(length.get())) return 0;
  return static_cast<std::size_t>(jsc_value_to_double(length.get()));
}

ScriptResult read_script_result(WebKitWebView* view, GAsyncResult* result) {
  GError* raw_error = nullptr;
  auto value =
      gobject_ptr<JSCValue>{webkit_web_view_evaluate_javascript_finish(view, result, &raw_error)};
  gerror_ptr error{raw_error};
  if (error || !value) {
    return {ScriptResult::Form::failed, error ? text_or_empty(error->message) : std::string()};
  }
  if (!jsc_value_is_string(value.get())) {
    // `undefined` has no JSON form: an empty text.
    gchar_ptr json{jsc_value_to_json(value.get(), 0)};
    return {ScriptResult::Form::json, text_or_empty(json.get())};
  }
  // The string itself, as bytes (it may hold NULs).
  gbytes_ptr bytes{jsc_value_to_string_as_bytes(value.get())};
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string_view utf8(text != nullptr ? text : "", text != nullptr ? size : 0);
  if (utf16_length(utf8) != string_length(value.get())) {
    // WebKit stops writing the bytes at an unpaired surrogate, and the rest of the page would
    // be lost; its JSON text writes one as an escape, which the caller makes U+FFFD.
    bytes.reset();
    gchar_ptr json{jsc_value_to_json(value.get(), 0)};
    return {ScriptResult::Form::json, text_or_empty(json.get())};
  }
  // A page-sized result exists here three times at most, and only briefly: the engine's value
  // is let go once its bytes exist, and the bytes once they are copied out.
  value.reset();
  ScriptResult string{ScriptResult::Form::string, copy_large_text(utf8)};
  bytes.reset();
  return string;
}

}  // namespace

void WebKitView::on_script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingResult> pending(static_cast<PendingResult*>(data));
  try {
    // A load that committed in between replaced the document: what came was read from the new
    // one (or from nothing). A view that is gone dropped what it had under way: its process
    // was ended under the evaluation, whose error says nothing of the page.
    const auto documents = pending->documents.lock();
    if (!documents || *documents != pending->document) {
      GError* ignored = nullptr;
      gobject_ptr<JSCValue>{
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &ignored)};
      if (ignored != nullptr) g_error_free(ignored);
      if (documents) pending->on_result({ScriptResult::Form::replaced, {}});
      return;
    }
    pending->on_result(read_script_result(WEBKIT_WEB_VIEW(source), result));
  } catch (...) {
    // Never let an exception cross into GLib.
  }
}

gboolean WebKitView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  try {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return web_view->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        if (!web_view->settings_.on_new_window) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        web_view->settings_.on_new_window(text_or_empty(
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return web_view->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    return FALSE;
  } catch (...) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

gboolean WebKitView::decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const std::string uri =
      text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  // WebKit does not say here which frame navigates: frames may show what a page makes itself,
  // and the rules are applied to those when their response is decided. Any other address must
  // pass both the frame rule (which also keeps every other scheme from the system) and the top
  // level's, now, before a request is made.
  const bool allowed =
      is_inline_document(uri) ||
      (decide_frame(uri) == NavigationDecision::allow &&
       (!settings_.on_navigation || settings_.on_navigation(uri) == NavigationDecision::allow));
  if (allowed) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  } else {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  }
  return TRUE;
}

gboolean WebKitView::decide_response(WebKitResponsePolicyDecision* decision) {
  const std::string uri = text_or_empty(
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision)));
  if (settings_.on_navigation && is_inline_document(uri) &&
      webkit_response_policy_decision_is_main_frame_main_resource(decision) &&
      settings_.on_navigation(uri) == NavigationDecision::cancel) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  // A response decided for anything but the top level is a frame's document.
  if (is_inline_document(uri) &&
      !webkit_response_policy_decision_is_main_frame_main_resource(decision) &&
      decide_frame(uri) == NavigationDecision::cancel) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  if (is_download(decision)) {
    // Ignored, not downloaded: the document in place stays, and nothing reaches the disk.
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    refuse_download(uri);
    return TRUE;
  }
  webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void WebKitView::refuse_download(const std::string& uri) {
  if (settings_.on_download_refused) settings_.on_download_refused(uri);
}

void WebKitView::on_download_started(WebKitNetworkSession*, WebKitDownload* download,
                                     gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  // The session is shared: each view answers for its own downloads only.
  if (webkit_download_get_web_view(download) != web_view->view_.get()) return;
  // Cancelled before it has a response, let alone a destination; should a destination still be
  // asked for, none is given.
  g_signal_connect(download, "decide-destination", G_CALLBACK(&WebKitView::on_decide_destination),
                   nullptr);
  webkit_download_cancel(download);
  try {
    web_view->refuse_download(
        text_or_empty(webkit_uri_request_get_uri(webkit_download_get_request(download))));
  } catch (...) {
  }
}

gboolean WebKitView::on_decide_destination(WebKitDownload* download, char*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;  // handled: no destination is set, so nothing is written
}

void WebKitView::on_web_process_terminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  web_view->committed_ = false;
  // No document is left: evaluations under way read nothing of it, and until the next document
  // starts, scripts (events meant for the old one) are refused rather than kept for the new one.
  ++*web_view->document_;
  web_view->process_ended_ = true;
  // A reload brings the page back (a new load, a new capture); a page that ends its process
  // again soon after is not reloaded in a loop.
  const auto now = std::chrono::steady_clock::now();
  const auto& last = web_view->last_process_end_;
  const bool reload = !last || now - *last >= kRecoveryWindow;
  web_view->last_process_end_ = now;
  try {
    if (web_view->settings_.on_process_failed) {
      web_view->settings_.on_process_failed(process_end_reason(reason), reload);
    }
  } catch (...) {
  }
  if (!reload) return;
  // A view with a private scheme shows only its own documents: it starts again where it started.
  if (web_view->settings_.scheme) {
    webkit_web_view_load_uri(view, web_view->settings_.start_url.c_str());
  } else {
    webkit_web_view_reload(view);
  }
}

void WebKitView::on_responsive_changed(GObject* view, GParamSpec*, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  const bool responsive =
      webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) != FALSE;
  try {
    web_view->settings_.on_responsiveness(responsive);
  } catch (...) {
  }
}

GtkWidget* WebKitView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  try {
    // window.open() arrives here without a policy decision; the host opens it, never WebKit.
    web_view->settings_.on_new_window(
        text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
  } catch (...) {
  }
  return nullptr;
}

void WebKitView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  try {
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        web_view->committed_ = false;
        if (!web_view->settings_.on_page_load) return;
        web_view->settings_.on_page_load(LoadPhase::started,
                                         text_or_empty(webkit_web_view_get_uri(view)));
        break;
      case WEBKIT_LOAD_COMMITTED:
        web_view->committed_ = true;
        web_view->process_ended_ = false;
        ++*web_view->document_;
        break;
      case WEBKIT_LOAD_FINISHED:
        if (!std::exchange(web_view->committed_, false) || !web_view->settings_.on_page_load) {
          return;
        }
        web_view->settings_.on_page_load(LoadPhase::finished,
                                         text_or_empty(webkit_web_view_get_uri(view)));
        break;
      default:
        break;
    }
  } catch (...) {
  }
}

void WebKitView::on_title_changed(GObject* view, GParamSpec*, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  try {
    web_view->settings_.on_document_title(
        text_or_empty(webkit_web_view_get_title(WEBKIT_WEB_VIEW(view))));
  } catch (...) {
  }
}

void WebKitView::on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  try {
    // Only documents served through the view's own scheme speak for the shell: a page that the
    // view was navigated to must not command the host.
    if (const auto& scheme = web_view->settings_.scheme) {
      const std::string uri = text_or_empty(webkit_web_view_get_uri(web_view->view_.get()));
      if (!uri.starts_with(scheme->name + ":")) return;
    }
    // As bytes: the text may hold NULs, where a C string would stop.
    gbytes_ptr bytes{jsc_value_to_string_as_bytes(value)};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    web_view->settings_.on_message(std::string(data != nullptr ? data : "", size));
  } catch (...) {
  }
}

}  // namespace velto::platform::gtk

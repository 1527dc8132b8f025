#include <utility>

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
  if (settings_.on_navigation || settings_.on_new_window) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&WebKitView::on_decide_policy), this);
  }
  if (settings_.on_new_window) {
    g_signal_connect(view, "create", G_CALLBACK(&WebKitView::on_create), this);
  }
  if (settings_.on_page_load) {
    g_signal_connect(view, "load-changed", G_CALLBACK(&WebKitView::on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(&WebKitView::on_load_failed), this);
  }
  if (settings_.on_document_title) {
    g_signal_connect(view, "notify::title", G_CALLBACK(&WebKitView::on_title_changed), this);
  }
  if (settings_.on_message) {
    g_signal_connect(content_manager_.get(), "script-message-received::ipc",
                     G_CALLBACK(&WebKitView::on_script_message), this);
  }
}

WebKitView::~WebKitView() {
  if (scheme_route_ != nullptr) scheme_route_->allowed_view = nullptr;
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  // The window may already be gone (a page window is released first); otherwise leave it empty.
  GtkWidget* widget = GTK_WIDGET(view_.get());
  if (GtkWidget* parent = gtk_widget_get_parent(widget);
      parent != nullptr && GTK_IS_WINDOW(parent)) {
    gtk_window_set_child(GTK_WINDOW(parent), nullptr);
  }
}

std::expected<void, std::string> WebKitView::evaluate_script(std::string script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

std::expected<void, std::string> WebKitView::evaluate_script(std::string script,
                                                             ScriptResultCallback on_result) {
  auto* callback = new ScriptResultCallback(std::move(on_result));
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      &WebKitView::on_script_finished, callback);
  return {};
}

void WebKitView::on_script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptResultCallback> callback(static_cast<ScriptResultCallback*>(data));
  try {
    GError* raw_error = nullptr;
    JSCValue* raw_value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
    gerror_ptr error{raw_error};
    auto value = gobject_ptr<JSCValue>{raw_value};
    if (error || !value) {
      (*callback)(false, std::string());
      return;
    }
    // `undefined` has no JSON form: an empty result text.
    gchar_ptr json{jsc_value_to_json(value.get(), 0)};
    (*callback)(true, text_or_empty(json.get()));
  } catch (...) {
    // Never let an exception cross into GLib.
  }
}

gboolean WebKitView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  try {
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !new_window) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri =
        text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (new_window) {
      if (!web_view->settings_.on_new_window) return FALSE;
      web_view->settings_.on_new_window(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!web_view->settings_.on_navigation) return FALSE;
    if (web_view->settings_.on_navigation(uri) == NavigationDecision::allow) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  } catch (...) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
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
    if (event == WEBKIT_LOAD_STARTED) {
      web_view->load_failed_ = false;
      web_view->settings_.on_page_load(LoadPhase::started,
                                       text_or_empty(webkit_web_view_get_uri(view)));
    } else if (event == WEBKIT_LOAD_FINISHED) {
      if (std::exchange(web_view->load_failed_, false)) return;
      web_view->settings_.on_page_load(LoadPhase::finished,
                                       text_or_empty(webkit_web_view_get_uri(view)));
    }
  } catch (...) {
  }
}

gboolean WebKitView::on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*,
                                    gpointer self) {
  static_cast<WebKitView*>(self)->load_failed_ = true;
  return FALSE;  // WebKit shows its own error page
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

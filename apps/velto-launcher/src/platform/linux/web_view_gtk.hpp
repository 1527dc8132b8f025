#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/window_gtk.hpp"
#include "platform/web_view.hpp"

namespace velto::platform::gtk {

struct SchemeRoute;

// A WebKitWebView filling a GTK window. A view with a private scheme gets a web context of its
// own, so that no other view can reach that scheme; the others share `shared_context`.
class WebKitView final : public WebView {
 public:
  static std::expected<std::unique_ptr<WebKitView>, std::string> create(
      GtkTopLevel& parent, WebViewSettings settings, WebKitWebContext* shared_context);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  std::expected<void, std::string> evaluate_script(std::string script) override;
  std::expected<void, std::string> evaluate_script(std::string script,
                                                   ScriptResultCallback on_result) override;
  std::expected<void, std::string> load_url(std::string url) override;
  std::string start_url() const override { return settings_.start_url; }
  bool can_dispatch_event() const override { return true; }
  std::expected<void, std::string> dispatch_event(std::string event_name,
                                                  EventDetail detail) override;

 private:
  explicit WebKitView(WebViewSettings settings);
  std::expected<void, std::string> build(GtkTopLevel& parent, WebKitWebContext* shared_context);
  void connect_signals();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, char*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_responsive_changed(GObject* view, GParamSpec*, gpointer self);
  gboolean decide_navigation(WebKitNavigationPolicyDecision* decision);
  gboolean decide_response(WebKitResponsePolicyDecision* decision);
  void refuse_download(const std::string& uri);
  bool shows_own_document() const;
  static void on_title_changed(GObject*, GParamSpec*, gpointer self);
  // What no view grants (web_view_refusals.cpp): powers, fullscreen of the window, printing,
  // context menu entries beyond editing, a way past a certificate error.
  void connect_refusals();
  void refuse_power(Power power);
  NavigationDecision decide_frame(const std::string& uri);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self);
  static gboolean on_enter_fullscreen(WebKitWebView*, gpointer self);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                  gpointer self);
  static gboolean on_tls_errors(WebKitWebView*, const char* failing_uri, GTlsCertificate*,
                                GTlsCertificateFlags, gpointer self);
  static void on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer self);
  static void on_script_finished(GObject* source, GAsyncResult* result, gpointer pending);

  // One evaluation waiting for its result, with the document it started in.
  struct PendingResult {
    ScriptResultCallback on_result;
    std::weak_ptr<const std::uint64_t> documents;
    std::uint64_t document = 0;
  };

  WebViewSettings settings_;
  gobject_ptr<WebKitWebContext> own_context_;
  gobject_ptr<WebKitUserContentManager> content_manager_;
  gobject_ptr<WebKitWebView> view_;
  gobject_ptr<WebKitNetworkSession> network_session_;  // for its download signal
  SchemeRoute* scheme_route_ = nullptr;                // owned by own_context_
  // The load under way has replaced the document. One that never commits (cancelled, stopped,
  // 204, a refused download, a failed request whose error page is a load of its own) leaves
  // the old document in place and reports no finish.
  bool committed_ = false;
  // Counts the documents the view has committed: a script result is read from the document
  // that is current when it comes, which must be the one the evaluation started in.
  // Shared with pending evaluations, which outlive the view when it is released first.
  std::shared_ptr<std::uint64_t> document_ = std::make_shared<std::uint64_t>(0);
  std::optional<std::chrono::steady_clock::time_point> last_process_end_;
  // From the end of the view's web process until a new document commits.
  bool process_ended_ = false;
};

}  // namespace velto::platform::gtk

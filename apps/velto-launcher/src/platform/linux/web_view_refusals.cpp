#include <array>
#include <string>
#include <vector>

#include "platform/linux/web_view_gtk.hpp"

namespace velto::platform::gtk {
namespace {

// The powers one request of the engine stands for; a kind this table does not know is `other`.
std::vector<Power> requested_powers(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::vector<Power> powers;
    if (webkit_user_media_permission_is_for_display_device(media)) {
      powers.push_back(Power::screen_capture);
    }
    if (webkit_user_media_permission_is_for_video_device(media)) powers.push_back(Power::camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      powers.push_back(Power::microphone);
    }
    if (powers.empty()) powers.push_back(Power::other);
    return powers;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Power::geolocation};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {Power::notifications};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {Power::pointer_lock};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {Power::media_key_system};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {Power::device_info};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {Power::clipboard_read};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return {Power::storage_access};
  return {Power::other};
}

// Entries that only edit the text under the pointer or move it through the clipboard. Learning
// a spelling is left out: it writes the user's dictionary.
bool is_editing_entry(WebKitContextMenuAction action) {
  constexpr std::array kEditing = {
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
  };
  for (const auto editing : kEditing) {
    if (action == editing) return true;
  }
  return false;
}

// Leaves the editing entries, with a separator only between two groups of them. True when
// anything is left to show.
bool keep_editing_entries(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> kept;
  bool separator_pending = false;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (webkit_context_menu_item_is_separator(entry)) {
      separator_pending = !kept.empty();
      continue;
    }
    // A submenu, however its entry is named, holds entries of its own: none is kept.
    if (webkit_context_menu_item_get_submenu(entry) != nullptr ||
        !is_editing_entry(webkit_context_menu_item_get_stock_action(entry))) {
      continue;
    }
    if (separator_pending) {
      kept.push_back(nullptr);
      separator_pending = false;
    }
    kept.push_back(entry);
  }
  // The kept entries are referenced before the menu lets go of them all.
  std::vector<gobject_ptr<WebKitContextMenuItem>> owned;
  for (WebKitContextMenuItem* entry : kept) {
    owned.push_back(entry != nullptr ? retain(entry) : gobject_ptr<WebKitContextMenuItem>{});
  }
  webkit_context_menu_remove_all(menu);
  for (auto& entry : owned) {
    webkit_context_menu_append(menu,
                               entry ? entry.get() : webkit_context_menu_item_new_separator());
  }
  return !owned.empty();
}

}  // namespace

void WebKitView::connect_refusals() {
  WebKitWebView* view = view_.get();
  g_signal_connect(view, "permission-request", G_CALLBACK(&WebKitView::on_permission_request),
                   this);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(&WebKitView::on_enter_fullscreen), this);
  g_signal_connect(view, "print", G_CALLBACK(&WebKitView::on_print), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&WebKitView::on_context_menu), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&WebKitView::on_tls_errors),
                   this);
}

void WebKitView::refuse_power(Power power) {
  try {
    if (settings_.on_power_refused) settings_.on_power_refused(power, *document_);
  } catch (...) {
    // Never let an exception cross into GLib.
  }
}

NavigationDecision WebKitView::decide_frame(const std::string& uri) {
  if (settings_.on_frame_navigation) return settings_.on_frame_navigation(uri);
  return web_frame_decision(uri);
}

gboolean WebKitView::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                           gpointer self) {
  // Denied before anything is told: no prompt, and nothing the engine keeps for next time.
  webkit_permission_request_deny(request);
  auto* web_view = static_cast<WebKitView*>(self);
  try {
    for (const Power power : requested_powers(request)) web_view->refuse_power(power);
  } catch (...) {
  }
  return TRUE;
}

gboolean WebKitView::on_enter_fullscreen(WebKitWebView*, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  // Handled: WebKit leaves the top-level window as it is, so a page cannot cover the screen
  // (with a fake shell or a fake prompt). The element fills the view at most. A view without
  // fullscreen has it turned off in its settings and never gets here; should the engine ask
  // all the same, the refusal is told.
  if (!web_view->settings_.fullscreen_in_view) web_view->refuse_power(Power::fullscreen);
  return TRUE;
}

gboolean WebKitView::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
  // Handled: no print dialog, whose "print to file" would write to the disk.
  static_cast<WebKitView*>(self)->refuse_power(Power::print);
  return TRUE;
}

gboolean WebKitView::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                     gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  if (web_view->settings_.context_menu == ContextMenu::none) return TRUE;  // no menu at all
  return keep_editing_entries(menu) ? FALSE : TRUE;
}

gboolean WebKitView::on_tls_errors(WebKitWebView*, const char* failing_uri, GTlsCertificate*,
                                   GTlsCertificateFlags, gpointer self) {
  auto* web_view = static_cast<WebKitView*>(self);
  try {
    if (web_view->settings_.on_certificate_error) {
      std::string host;
      if (GUri* uri =
              g_uri_parse(failing_uri != nullptr ? failing_uri : "", G_URI_FLAGS_NONE, nullptr)) {
        if (const char* name = g_uri_get_host(uri)) host = name;
        g_uri_unref(uri);
      }
      web_view->settings_.on_certificate_error(host);
    }
  } catch (...) {
  }
  // Not handled: the load fails as any other does (its error page included), and no
  // exception for the certificate is ever made.
  return FALSE;
}

}  // namespace velto::platform::gtk

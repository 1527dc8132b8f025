// The smallest GTK 4 + WebKitGTK 6.0 program that shows what the launcher shows: a 1440x900
// window whose web view loads an index.html from disk, and optionally further 1280x820 windows
// with one web view each. It is the limit the launcher is measured against.
//
//   velto_webkit_baseline INDEX_HTML [QUERY] [PAGE_URL]...
//   velto_webkit_baseline --capture INDEX_HTML [QUERY]
//   velto_webkit_baseline --capture-values INDEX_HTML [QUERY]
//   velto_webkit_baseline --soak INDEX_HTML [QUERY]
//
// QUERY (e.g. "?api=http://127.0.0.1:4000") is appended to the file URL of INDEX_HTML.
//
// With --capture it does exactly the launcher's capture and nothing else: the page's
// `window.ipc.postMessage(JSON.stringify({cmd: "open_page", url}))` opens one page window; after
// each finished load of that page it evaluates the capture script, reads the string value as
// bytes (the fastest read WebKit offers), writes it as a JSON string into the same `velto-page`
// `load` script and has the first window evaluate it. Each step is written to standard error as
// "[baseline] STEP EPOCH_MS" (load-finished, evaluated, handed, dispatched).
//
// --capture-values does the same capture but raises the event the faster way WebKitGTK offers:
// a function called with the detail as a GVariant dictionary (webkit_web_view_call_async_
// javascript_function), the page made a GVariant string the plain way (a NUL-terminated copy
// that g_variant_new_take_string takes over and checks).
//
// --soak is --capture for any number of page windows, as the soak drives them: every
// open_page opens one more (page ids 1, 2, ... in order), `close_page` destroys the window with
// that id at once (its view with it, whatever it is evaluating), and each `load` names its page.
//
// The program runs until its first window is closed or it is terminated.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr const char* kCaptureScript =
    "document.documentElement ? document.documentElement.outerHTML : \"\"";

// The page-to-host channel, reduced to what the capture and soak runs' shell pages post.
constexpr const char* kIpcScript =
    "window.ipc = Object.freeze({postMessage(s) { const m = JSON.parse(s);"
    " window.webkit.messageHandlers.ipc.postMessage("
    "m.cmd === 'close_page' ? 'close:' + m.page_id : m.url); }});";

struct Capture {
  WebKitWebView* shell = nullptr;
  WebKitWebView* page = nullptr;
  bool values = false;
  bool soak = false;
  std::map<int, GtkWidget*> windows;  // --soak: the open page windows by id
  int next_id = 1;
};

int page_id_of(WebKitWebView* view) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "velto-page-id"));
}

constexpr const char* kDispatchBody = "window.dispatchEvent(new CustomEvent(name, {detail}));";

void step(const char* name) {
  g_printerr("[baseline] %s %.3f\n", name, static_cast<double>(g_get_real_time()) / 1000.0);
}

// JSON string escaping as the launcher writes it: '"', '\\' and controls escaped, runs of
// plain bytes copied whole.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (unsigned c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
  }();
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlain[c]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void on_captured(GObject* source, GAsyncResult* result, gpointer data) {
  auto* capture = static_cast<Capture*>(data);
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  step("evaluated");
  GBytes* bytes = nullptr;
  if (value != nullptr && jsc_value_is_string(value)) bytes = jsc_value_to_string_as_bytes(value);
  if (value != nullptr) g_object_unref(value);
  gsize size = 0;
  const char* html =
      bytes != nullptr ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  step("handed");
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(source));
  if (capture->values) {
    GVariantBuilder detail;
    g_variant_builder_init(&detail, G_VARIANT_TYPE_VARDICT);
    // The bytes are not NUL-terminated: one copy that is, which the variant takes (and checks).
    g_variant_builder_add(&detail, "{sv}", "html",
                          g_variant_new_take_string(g_strndup(html != nullptr ? html : "", size)));
    if (bytes != nullptr) g_bytes_unref(bytes);
    g_variant_builder_add(&detail, "{sv}", "kind", g_variant_new_string("load"));
    g_variant_builder_add(&detail, "{sv}", "page_id",
                          g_variant_new_double(page_id_of(WEBKIT_WEB_VIEW(source))));
    g_variant_builder_add(&detail, "{sv}", "url", g_variant_new_string(uri != nullptr ? uri : ""));
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string("velto-page"));
    g_variant_builder_add(&arguments, "{sv}", "detail", g_variant_builder_end(&detail));
    GVariant* variant = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(capture->shell, kDispatchBody, -1, variant,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(variant);
    step("dispatched");
    return;
  }
  std::string script;
  script.reserve(size + size / 4 + 256);
  script.append("window.dispatchEvent(new CustomEvent(\"velto-page\",{detail:{\"html\":");
  append_json_string(script, std::string_view(html != nullptr ? html : "", size));
  if (bytes != nullptr) g_bytes_unref(bytes);
  script.append(",\"kind\":\"load\",\"page_id\":");
  script.append(std::to_string(page_id_of(WEBKIT_WEB_VIEW(source))));
  script.append(",\"url\":");
  append_json_string(script, uri != nullptr ? uri : "");
  script.append("}}))");
  webkit_web_view_evaluate_javascript(capture->shell, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  std::string().swap(script);
  step("dispatched");
}

void on_page_load(WebKitWebView* page, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  step("load-finished");
  webkit_web_view_evaluate_javascript(page, kCaptureScript, -1, nullptr, nullptr, nullptr,
                                      &on_captured, data);
}

void on_open_page(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* capture = static_cast<Capture*>(data);
  gchar* url = jsc_value_to_string(value);
  if (capture->soak && g_str_has_prefix(url, "close:")) {
    const auto found = capture->windows.find(std::atoi(url + 6));
    if (found != capture->windows.end()) {
      gtk_window_destroy(GTK_WINDOW(found->second));
      capture->windows.erase(found);
    }
    g_free(url);
    return;
  }
  if (capture->page != nullptr && !capture->soak) {
    g_free(url);
    return;
  }
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "WebKitGTK baseline page");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  capture->page = WEBKIT_WEB_VIEW(view);
  const int id = capture->next_id++;
  g_object_set_data(G_OBJECT(view), "velto-page-id", GINT_TO_POINTER(id));
  if (capture->soak) capture->windows[id] = window;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_page_load), capture);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(capture->page, url);
  gtk_window_present(GTK_WINDOW(window));
  g_free(url);
}

GtkWidget* add_view_window(const char* title, int width, int height, const std::string& uri,
                           bool local_files, GMainLoop* loop, Capture* capture) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = nullptr;
  if (capture != nullptr) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kIpcScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_open_page), capture);
    webkit_user_content_manager_register_script_message_handler(content, "ipc", nullptr);
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    capture->shell = WEBKIT_WEB_VIEW(view);
  } else {
    view = webkit_web_view_new();
  }
  if (local_files) {
    // The shell's module scripts are files beside index.html.
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  }
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  gtk_window_present(GTK_WINDOW(window));
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  const bool values_mode = argc >= 2 && std::strcmp(argv[1], "--capture-values") == 0;
  const bool soak_mode = argc >= 2 && std::strcmp(argv[1], "--soak") == 0;
  const bool capture_mode =
      values_mode || soak_mode || (argc >= 2 && std::strcmp(argv[1], "--capture") == 0);
  if (capture_mode) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    g_printerr(
        "usage: %s [--capture | --capture-values | --soak] INDEX_HTML [QUERY] [PAGE_URL]...\n",
        argv[0]);
    return 2;
  }
  if (!gtk_init_check()) {
    g_printerr("no display\n");
    return 1;
  }
  GError* error = nullptr;
  gchar* absolute = g_canonicalize_filename(argv[1], nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, &error);
  g_free(absolute);
  if (uri == nullptr) {
    g_printerr("%s\n", error->message);
    g_error_free(error);
    return 2;
  }
  std::string index_uri = uri;
  g_free(uri);
  if (argc >= 3) index_uri += argv[2];

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Capture capture;
  capture.values = values_mode;
  capture.soak = soak_mode;
  add_view_window("WebKitGTK baseline", 1440, 900, index_uri, true, loop,
                  capture_mode ? &capture : nullptr);
  for (int i = 3; i < argc; ++i) {
    add_view_window("WebKitGTK baseline page", 1280, 820, argv[i], false, loop, nullptr);
  }
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

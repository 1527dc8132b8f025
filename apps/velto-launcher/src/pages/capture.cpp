#include "pages/capture.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "bridge/shell_event.hpp"
#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "common/text.hpp"
#include "pages/capture_decode.hpp"
#include "pages/closing_pages.hpp"

namespace velto {

namespace {

// The page's markup from what the web view handed over; empty (with its line) when the
// capture failed.
std::string captured_html(PageId page_id, platform::ScriptResult result) {
  using Form = platform::ScriptResult::Form;
  const auto failed = [&](std::string_view why) {
    log_line("capture failed page " + std::to_string(page_id) + ": " + std::string(why));
    return std::string();
  };
  switch (result.form) {
    case Form::string:
      // The engine's own bytes: keep the page valid UTF-8 whatever the engine wrote. Valid
      // text, the usual case, is handed on without a copy.
      if (!is_valid_utf8(result.text)) return utf8_lossy(result.text);
      return std::move(result.text);
    case Form::json: {
      const std::size_t raw_size = result.text.size();
      if (raw_size == 0) return failed("no result");
      if (auto decoded = decode_json_string(std::move(result.text))) return std::move(*decoded);
      log_line("capture decode failed (" + std::to_string(raw_size) + " bytes raw)");
      return std::string();
    }
    case Form::failed:
    case Form::replaced:
      break;
  }
  // The engine's reason is outside text: a page's exception message can say anything.
  return failed(result.text.empty() ? std::string("script evaluation failed")
                                    : "script evaluation failed: " + quote_outside(result.text));
}

}  // namespace

platform::ScriptResultCallback make_capture_callback(const platform::EventProxy& proxy,
                                                     PageId page_id, std::string url) {
  return [proxy, page_id, url = std::move(url)](platform::ScriptResult result) {
    if (result.form == platform::ScriptResult::Form::replaced) {
      // Whatever came would be another document's markup under this load's address: nothing is
      // delivered, but the handler hears that the capture ended.
      (void)proxy.post(PageCaptured{page_id, url, {}, true});
      return;
    }
    (void)proxy.post(PageCaptured{page_id, url, captured_html(page_id, std::move(result))});
  };
}

void start_capture(HandlerState& state, PageId page_id, const std::string& url) {
  const auto page = state.pages.find(page_id);
  if (page == state.pages.end()) return;  // closed after the load finished
  auto started = page->second.webview->evaluate_script(
      std::string(kCaptureScript), make_capture_callback(state.proxy, page_id, url));
  if (!started) {
    log_line("capture script failed page " + std::to_string(page_id) + ": " + started.error());
    return;
  }
  // Counted until its result is delivered: closing the page keeps its view for it.
  ++page->second.captures_under_way;
}

void deliver_capture(HandlerState& state, PageCaptured captured) {
  const PageId page_id = captured.page_id;
  end_capture(state, page_id);
  if (captured.document_replaced) {
    // The new document's own load brings its own capture.
    log_line("capture dropped page " + std::to_string(page_id) +
             ": the document was replaced before its markup was read");
    return;
  }
  std::string url = std::move(captured.url);
  std::string html = std::move(captured.html);
  if (const auto page = state.pages.find(page_id); page != state.pages.end()) {
    page->second.url = url;
  }
  log_line("captured pid " + std::to_string(page_id) + " " + redact_outside(url) + " (" +
           std::to_string(html.size()) + " bytes)");
  // captured_html made the page valid UTF-8.
  dispatch_shell_event(*state.shell_webview, "load",
                       {{"page_id", page_id}, {"url", std::move(url)}, {"html", std::move(html)}},
                       "html");
}

}  // namespace velto

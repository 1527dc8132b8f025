#include "pages/capture.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "bridge/shell_event.hpp"
#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "pages/capture_decode.hpp"

namespace velto {

platform::ScriptResultCallback make_capture_callback(const platform::EventProxy& proxy,
                                                     PageId page_id, std::string url) {
  return [proxy, page_id, url = std::move(url)](bool /*succeeded*/, std::string result) {
    // Only the result text matters: a failed evaluation has no string in it.
    std::string html;
    const std::size_t raw_size = result.size();
    if (auto decoded = decode_json_string(std::move(result))) {
      html = std::move(*decoded);
    } else if (raw_size != 0) {
      log_line("capture decode failed (" + std::to_string(raw_size) + " bytes raw)");
    }
    (void)proxy.post(PageCaptured{page_id, url, std::move(html)});
  };
}

void start_capture(HandlerState& state, PageId page_id, const std::string& url) {
  const auto page = state.pages.find(page_id);
  if (page == state.pages.end()) return;  // closed after the load finished
  auto started = page->second.webview->evaluate_script(
      std::string(kCaptureScript), make_capture_callback(state.proxy, page_id, url));
  if (!started) {
    log_line("capture script failed page " + std::to_string(page_id) + ": " + started.error());
  }
}

void deliver_capture(HandlerState& state, PageId page_id, std::string url, std::string html) {
  if (const auto page = state.pages.find(page_id); page != state.pages.end()) {
    page->second.url = url;
  }
  log_line("captured pid " + std::to_string(page_id) + " " + redact_outside(url) + " (" +
           std::to_string(html.size()) + " bytes)");
  dispatch_shell_event(*state.shell_webview, "load",
                       {{"page_id", page_id}, {"url", std::move(url)}, {"html", std::move(html)}});
}

}  // namespace velto

#include "pages/page_operations.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "bridge/shell_event.hpp"
#include "common/diagnostics.hpp"
#include "pages/closing_pages.hpp"

namespace velto {

void close_page(HandlerState& state, PageId page_id) {
  auto node = state.pages.extract(page_id);
  if (node.empty()) return;
  // Its window goes off the screen now; it and its view are released now, or once the captures
  // it has under way have ended.
  retire_page(state, std::move(node.mapped()));
  log_line("close_page -> pid " + std::to_string(page_id));
  dispatch_shell_event(*state.shell_webview, "closed", {{"page_id", page_id}});
}

}  // namespace velto

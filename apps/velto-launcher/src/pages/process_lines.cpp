#include "pages/process_lines.hpp"

#include <utility>

#include "common/diagnostics.hpp"

namespace velto {

void report_web_process(platform::WebViewSettings& settings, std::string who) {
  settings.on_process_failed = [who](std::string reason, bool reloading) {
    log_line(who + " web process failed (" + reason +
             "): " + (reloading ? "reloading" : "left as it is"));
  };
  settings.on_responsiveness = [who = std::move(who)](bool responsive) {
    log_line(who + (responsive ? " web process responding again" : " web process not responding"));
  };
}

}  // namespace velto

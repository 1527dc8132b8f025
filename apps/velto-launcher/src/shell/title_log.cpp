#include "shell/title_log.hpp"

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"

namespace velto {

bool title_logging_enabled(const platform::OsServices& os) {
  return os.environment_variable("VELTO_TITLE_LOG").has_value();
}

std::function<void(std::string title)> make_title_callback(bool enabled) {
  return [enabled](std::string title) {
    if (enabled) log_line("title: " + redact_outside(title));
  };
}

}  // namespace velto

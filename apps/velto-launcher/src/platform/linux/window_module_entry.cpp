// The window module's entry: the only name it exports (the module is built with hidden
// visibility, and the static code it holds keeps its names to itself).

#include <string_view>
#include <type_traits>

#include "common/diagnostics.hpp"
#include "platform/linux/window_module.hpp"

extern "C" __attribute__((visibility("default"))) void VELTO_WINDOW_MODULE_ENTRY(
    const velto::platform::WindowModuleHost* host, velto::platform::EventLoopResult* result) {
  if (host != nullptr && host->write_line != nullptr) {
    velto::set_diagnostic_sink([write = host->write_line](std::string_view line) { write(line); });
  }
  *result = velto::platform::gtk::create_gtk_event_loop();
}

// The executable calls it through this type.
static_assert(
    std::is_same_v<decltype(&VELTO_WINDOW_MODULE_ENTRY), velto::platform::WindowModuleEntry>);

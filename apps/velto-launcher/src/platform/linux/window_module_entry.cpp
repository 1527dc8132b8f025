// The window module's entry: the only name it exports (the module is built with hidden
// visibility, and the static code it holds keeps its names to itself).

#include <string>
#include <utility>

#include "common/diagnostics.hpp"
#include "platform/linux/window_module.hpp"

extern "C" __attribute__((visibility("default"))) void velto_window_module_create_event_loop_1(
    const velto::platform::WindowModuleHost* host, velto::platform::EventLoopResult* result) {
  if (host != nullptr && host->write_line != nullptr) {
    velto::set_diagnostic_sink([write = host->write_line](std::string_view line) { write(line); });
  }
  *result = velto::platform::gtk::create_gtk_event_loop();
}

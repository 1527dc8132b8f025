#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.hpp"

namespace velto::platform {

// The window shell (GTK and WebKitGTK, with the hundreds of libraries they map) lives in a
// module of its own, loaded by a start only once it is the launcher: a start that just hands its
// launch over never pays for mapping and relocating them.

// The module's file, found beside the running executable, never through a search path.
inline constexpr std::string_view kWindowModuleName = "velto-launcher-gtk.so";

using EventLoopResult = std::expected<std::unique_ptr<EventLoop>, std::string>;

// What the executable lends the module: the module has its own copy of the few neutral helpers
// it uses, so its diagnostic lines are handed to the executable's sink, which tests and the
// launcher's standard error share with every other line.
struct WindowModuleHost {
  void (*write_line)(std::string_view line) = nullptr;
};

// The module's one entry, VELTO_WINDOW_MODULE_ENTRY (set by the build): its name carries the
// program's version and this interface's, so that a module that was not built with the
// executable (an upgrade half done) is refused by name instead of misread.
using WindowModuleEntry = void (*)(const WindowModuleHost* host, EventLoopResult* result);

namespace gtk {
// The GTK event loop itself, inside the module.
EventLoopResult create_gtk_event_loop();
}  // namespace gtk

}  // namespace velto::platform

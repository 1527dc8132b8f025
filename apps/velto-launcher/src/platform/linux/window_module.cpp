// The executable's side of the window module: create_event_loop opens the module beside the
// executable and builds the loop through its one entry.

#include "platform/linux/window_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/diagnostics.hpp"
#include "platform/linux/os_error.hpp"

#define VELTO_TEXT_OF(name) #name
#define VELTO_NAME_TEXT(name) VELTO_TEXT_OF(name)

namespace velto::platform {
namespace {

constexpr const char* kEntryName = VELTO_NAME_TEXT(VELTO_WINDOW_MODULE_ENTRY);

// The folder of the running executable as the kernel knows it (links resolved): the module is
// the one installed with this executable, whatever the current folder or the environment say.
std::expected<std::string, std::string> executable_folder() {
  std::string buffer(256, '\0');
  while (true) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::unexpected("/proc/self/exe: " + os_error_text(errno));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const auto slash = buffer.rfind('/');
  if (slash == std::string::npos) return std::unexpected("/proc/self/exe: " + buffer);
  return buffer.substr(0, slash + 1);
}

std::string dl_error_text() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown error";
}

// Lines the module writes go to this executable's sink, as every other line does.
void write_host_line(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  log_unprefixed_line(line);
}

}  // namespace

std::expected<std::unique_ptr<EventLoop>, std::string> create_event_loop() {
  // Without the module no window can be made: the fatal stop names what is missing.
  constexpr std::string_view kFailure = "Failed to create window: ";
  const auto folder = executable_folder();
  if (!folder) return std::unexpected(std::string(kFailure) + folder.error());
  const std::string path = *folder + std::string(kWindowModuleName);
  // Kept for the life of the process: the loop, its windows and views are code of the module.
  // Global, as the libraries were when the executable itself linked them (the modules GTK and
  // GIO load themselves may count on that).
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (module == nullptr) return std::unexpected(std::string(kFailure) + dl_error_text());
  auto* entry = reinterpret_cast<WindowModuleEntry>(::dlsym(module, kEntryName));
  if (entry == nullptr) {
    return std::unexpected(std::string(kFailure) + path +
                           " is not this launcher's window module (" + dl_error_text() + ")");
  }
  const WindowModuleHost host{write_host_line};
  EventLoopResult result = std::unexpected(std::string("the window module built no event loop"));
  entry(&host, &result);
  return result;
}

}  // namespace velto::platform

#include "main/web_root.hpp"

#include "common/diagnostics.hpp"
#include "common/path_text.hpp"

namespace velto {

std::array<std::string, 6> web_root_candidates(const platform::OsServices& os) {
  const char separator = os.path_separator();
  const auto exe = os.executable_path();
  const std::string base = exe ? parent_folder(*exe, separator) : std::string(".");
  return {
      join_path(base, "web", separator),
      join_path(base, "../web", separator),
      join_path(base, "../../crates/velto-shell/web", separator),
      join_path(base, "../../../crates/velto-shell/web", separator),
      "crates/velto-shell/web",
      "web",
  };
}

std::optional<std::string> find_web_root(const platform::OsServices& os) {
  const auto candidates = web_root_candidates(os);
  for (const std::string& candidate : candidates) {
    // Only the marker is tested, and whether it is a file or a folder does not matter.
    if (!os.path_exists(join_path(candidate, "index.html", os.path_separator()))) continue;
    std::string web_root = os.canonical_path(candidate).value_or(candidate);
    log_line("Web root: " + web_root);
    return web_root;
  }
  log_line("Could not find web/ directory. Searched:");
  for (const std::string& candidate : candidates) log_unprefixed_line("  " + candidate);
  return std::nullopt;
}

}  // namespace velto

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os.hpp"

namespace velto {

// The command line as given, before any value is checked.
struct LaunchArgs {
  std::optional<std::string> api;    // absent when no argument gave one
  bool api_from_link = false;        // `api` was set last by a launch link
  std::optional<std::string> token;  // absent when no argument gave one; may be empty
  std::vector<std::string> open_urls;
  // Where token values stand in the arguments (every one given, the later ones winning), so
  // that start-up can blank them in the process's command line.
  std::vector<platform::ArgumentSecret> secrets;
};

// Reads the arguments after the program name: flags and qova-velto:// (or velto://) launch
// links, left to right, the last value given winning. Logs and skips what it does not know.
LaunchArgs parse_launch_args(const std::vector<std::string>& arguments);

}  // namespace velto

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velto {

// The start-up configuration that the first steps produce and the shell consumes.
struct LaunchConfig {
  std::string web_root;                      // the served folder
  std::string api_base;                      // never empty
  std::optional<std::string> session_token;  // absent when none is known
  std::vector<std::string> open_urls;        // pages to open at start, in order
  // The arguments themselves named the API base, or the token (a link, --api, --token), and it
  // passed its check: a launch handed to a running launcher then replaces its shell's start.
  bool api_from_arguments = false;
  bool token_from_arguments = false;
};

}  // namespace velto

#pragma once

#include <optional>

#include "shell/launch_config.hpp"
#include "platform/os.hpp"

namespace velto {

// Start-up before any window: registration, web root, command line, session token and API
// base, strictly in that order. Nothing when no web root exists (the search list is logged
// and no later step runs).
std::optional<LaunchConfig> prepare_launch(const platform::OsServices& os);

}  // namespace velto

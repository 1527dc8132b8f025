#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/launch_config.hpp"
#include "platform/event_loop.hpp"
#include "platform/instance_channel.hpp"
#include "platform/os.hpp"

namespace velto {

// Exit status after a fatal stop (event loop, shell window or shell web view not created).
inline constexpr int kFatalExitStatus = 3;

using EventLoopFactory =
    std::function<std::expected<std::unique_ptr<platform::EventLoop>, std::string>()>;

// Builds the event loop, queues the --open pages, creates the shell window and its web view,
// and runs the loop. Returns the loop's exit status, or kFatalExitStatus after writing the
// fatal message ("Failed to create window: ...", ...) to standard error. With `listener` (this
// start holds the user session's launcher channel), later starts' launches are received once
// the shell exists.
int run_shell(LaunchConfig config, const platform::OsServices& os,
              const EventLoopFactory& make_event_loop,
              std::unique_ptr<platform::InstanceListener> listener = nullptr);

}  // namespace velto

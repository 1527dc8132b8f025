#pragma once

#include "shell/launch_config.hpp"
#include "platform/instance_channel.hpp"
#include "platform/os.hpp"
#include "shell/run_shell.hpp"

namespace velto {

// Exit status when no web root is found.
inline constexpr int kNoWebRootExitStatus = 1;
// Exit status when the running launcher refused a handed launch (it was closing, or the
// launch did not pass its checks).
inline constexpr int kHandOverRefusedExitStatus = 2;

// Runs the whole start-up sequence and then the shell; returns the process's exit status.
int run_launcher(const platform::OsServices& os);

// The same over chosen seams. After the API base, the launch goes to a launcher of the same
// user session that already runs (one line, exit status 0), or this start becomes the launcher.
int run_launcher(const platform::OsServices& os, const platform::ChannelClaimer& claim_channel,
                 const EventLoopFactory& make_event_loop);

}  // namespace velto

#include "main/startup.hpp"

#include "main/patient_claim.hpp"
#include "main/prepare_launch.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "bridge/handed_launch.hpp"
#include "common/diagnostics.hpp"
#include "platform/event_loop.hpp"

namespace velto {
namespace {

// What a running launcher is handed: only what this start's own arguments named (an API base or
// token from the environment, the default or the stored file never replaces the running
// shell's), and the pages. A named API base goes with the token this start settled for it, so
// that the running shell's token never follows it to another API base.
HandedLaunch launch_to_hand_over(const LaunchConfig& config) {
  HandedLaunch launch;
  if (config.api_from_arguments) {
    launch.api_base = config.api_base;
    launch.session_token = config.session_token;
  } else if (config.token_from_arguments) {
    launch.session_token = config.session_token;
  }
  // The running launcher reads no more than kHandOverPageLimit pages (more than the cap would
  // open anyway); the rest stay here, with a line, rather than the whole start being refused.
  const std::size_t sent = std::min(config.open_urls.size(), kHandOverPageLimit);
  launch.open_urls.assign(config.open_urls.begin(),
                          config.open_urls.begin() + static_cast<std::ptrdiff_t>(sent));
  return launch;
}

}  // namespace

int run_launcher(const platform::OsServices& os, const platform::ChannelClaimer& claim_channel,
                 const EventLoopFactory& make_event_loop) {
  auto config = prepare_launch(os);
  if (!config) return kNoWebRootExitStatus;

  auto claim =
      claim_channel_patiently(claim_channel, encode_handed_launch(launch_to_hand_over(*config)),
                              platform::kHandOverTimeout);
  std::unique_ptr<platform::InstanceListener> listener;
  if (auto* claimed = std::get_if<platform::ChannelClaimed>(&claim)) {
    listener = std::move(claimed->listener);
  } else if (const auto* none = std::get_if<platform::NoChannel>(&claim)) {
    if (!none->reason.empty()) {
      log_line("no single-launcher channel (" + none->reason +
               "): this start is a launcher of its own");
    }
  } else {
    const auto& reply = std::get<platform::LaunchHandedOver>(claim).reply;
    const auto answer = parse_hand_over_reply(reply);
    if (!answer) {
      log_line("launch not handed over: " + answer.error());
      return kHandOverRefusedExitStatus;
    }
    if (answer->verdict != HandOverVerdict::accepted) {
      log_line("launch refused by the running launcher (pid " + std::to_string(answer->pid) + ")");
      return kHandOverRefusedExitStatus;
    }
    log_line("launch handed to the running launcher (pid " + std::to_string(answer->pid) + ")");
    if (config->open_urls.size() > kHandOverPageLimit) {
      log_line(
          "launch hand-over: " + std::to_string(config->open_urls.size() - kHandOverPageLimit) +
          " pages past the first " + std::to_string(kHandOverPageLimit) + " not handed over");
    }
    return 0;
  }
  return run_shell(std::move(*config), os, make_event_loop, std::move(listener));
}

int run_launcher(const platform::OsServices& os) {
  return run_launcher(os, platform::claim_instance_channel, platform::create_event_loop);
}

}  // namespace velto

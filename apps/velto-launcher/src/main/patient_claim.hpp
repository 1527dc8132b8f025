#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/instance_channel.hpp"

namespace velto {

// The clock and the pause of claim_channel_patiently, so that tests need not wait.
struct ClaimPacing {
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::function<void(std::chrono::milliseconds)> pause;  // empty: the thread sleeps
};

// Claims the channel as `claim` does, within one deadline of `timeout` for the whole hand-over.
// A running launcher that answers "busy" (it is over its budget, most likely someone else's
// flood) is asked again after a short pause; when it is still busy at the deadline the result is
// NoChannel with the reason, and this start becomes a launcher of its own.
platform::ChannelClaim claim_channel_patiently(const platform::ChannelClaimer& claim,
                                               std::string_view message,
                                               std::chrono::milliseconds timeout,
                                               const ClaimPacing& pacing = {});

}  // namespace velto

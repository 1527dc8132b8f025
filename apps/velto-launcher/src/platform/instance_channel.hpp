#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace velto::platform {

// The most a hand-over message may hold; a listener hands a longer one on cut to one byte
// past this, so that the receiver can refuse it without reading the rest.
inline constexpr std::size_t kHandOverMessageLimit = 64 * 1024;

// How long a second start waits for the running launcher's answer.
inline constexpr std::chrono::milliseconds kHandOverTimeout{2000};

// Turns one message from a second start into the answer sent back to it. Called on the
// listener's own thread, one message at a time.
using HandOverReceiver = std::function<std::string(std::string message)>;

// The running launcher's end of the channel, owned for as long as the process runs. While it
// lives no other start of the same user session can claim the channel.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
  // Starts answering second starts; until then they wait (up to their time-out).
  virtual void start(HandOverReceiver receive) = 0;
};

// This start claimed the channel: it is the launcher.
struct ChannelClaimed {
  std::unique_ptr<InstanceListener> listener;
};
// A launcher already runs and answered the hand-over with `reply`.
struct LaunchHandedOver {
  std::string reply;
};
// No channel for this start (none in this environment, unusable, or the running launcher did
// not answer in time): it is a launcher of its own. `reason` is empty when the environment
// simply has no channel (no $XDG_RUNTIME_DIR), which is no fault and gets no line.
struct NoChannel {
  std::string reason;
};

using ChannelClaim = std::variant<ChannelClaimed, LaunchHandedOver, NoChannel>;

// Claims the user session's channel, or, when a launcher holds it, sends it `message` and waits
// up to `timeout` for its answer. Two starts at the same moment: one claims, the other hands over.
ChannelClaim claim_instance_channel(std::string_view message, std::chrono::milliseconds timeout);

// This process's id, as the running launcher names itself in its answers.
std::uint64_t current_process_id();

using ChannelClaimer = std::function<ChannelClaim(std::string_view, std::chrono::milliseconds)>;

}  // namespace velto::platform

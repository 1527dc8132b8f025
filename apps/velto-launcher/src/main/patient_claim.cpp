#include "main/patient_claim.hpp"

#include <algorithm>
#include <string>
#include <thread>
#include <variant>

#include "bridge/handed_launch.hpp"

namespace velto {
namespace {

using std::chrono::milliseconds;

// The budget is counted per second: a few pauses of this length see the next second.
constexpr milliseconds kFirstPause{100};
constexpr milliseconds kPauseStep{50};
constexpr milliseconds kLongestPause{250};
// Less than this left is not worth another try: the answer could not come in time.
constexpr milliseconds kShortestTry{50};

bool is_busy(const platform::ChannelClaim& claim) {
  const auto* handed = std::get_if<platform::LaunchHandedOver>(&claim);
  if (handed == nullptr) return false;
  const auto answer = parse_hand_over_reply(handed->reply);
  return answer && answer->verdict == HandOverVerdict::busy;
}

}  // namespace

platform::ChannelClaim claim_channel_patiently(const platform::ChannelClaimer& claim,
                                               std::string_view message, milliseconds timeout,
                                               const ClaimPacing& pacing) {
  const auto deadline = pacing.now() + timeout;
  auto result = claim(message, timeout);
  milliseconds pause = kFirstPause;
  while (is_busy(result)) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - pacing.now());
    if (left < pause + kShortestTry) {
      return platform::NoChannel{"the running launcher was still busy after " +
                                 std::to_string(timeout.count()) + " ms"};
    }
    if (pacing.pause) {
      pacing.pause(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
    pause = std::min(pause + kPauseStep, kLongestPause);
    result = claim(message, std::chrono::duration_cast<milliseconds>(deadline - pacing.now()));
  }
  return result;
}

}  // namespace velto

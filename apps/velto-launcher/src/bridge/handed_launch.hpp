#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/app_event.hpp"
#include "platform/event_loop.hpp"

namespace velto {

// The most pages one hand-over may name: the page window cap (8) and as many again, so that
// no message can ask for thousands of refusals.
inline constexpr std::size_t kHandOverPageLimit = 16;

// The hand-over message a second start sends the running launcher: compact JSON with the
// optional members "api" (an http(s) URL in normalised form), "token" (a checked session token)
// and "open" (the pages, in order).
std::string encode_handed_launch(const HandedLaunch& launch);

// Strict reading of a message that came from outside: at most kHandOverMessageLimit bytes, one
// JSON object, no other members, no member twice, the http(s) rule for "api", the token form
// check for "token" and at most kHandOverPageLimit pages in "open". The error is the reason for the
// refusal line; it never holds a value.
std::expected<HandedLaunch, std::string> decode_handed_launch(std::string_view message);

// The running launcher's answer: "accepted {pid}", "refused {pid}" (the launch was read and
// will not be taken), or "busy {pid}" (too many hand-overs this second: ask again shortly).
enum class HandOverVerdict { accepted, refused, busy };
std::string hand_over_reply(HandOverVerdict verdict, std::uint64_t pid);
struct HandOverAnswer {
  HandOverVerdict verdict = HandOverVerdict::refused;
  std::uint64_t pid = 0;
};
std::expected<HandOverAnswer, std::string> parse_hand_over_reply(std::string_view reply);

// The running launcher's side: reads each message, refuses the malformed ones with one line
// each, answers those beyond a few a second "busy" unread (a flood gets one line per second),
// and posts each good one as a HandedLaunch. Used by one listener thread; it touches nothing else
// of the program.
class HandOverReceiver {
 public:
  static constexpr int kPerSecond = 5;
  using Clock = std::chrono::steady_clock;

  HandOverReceiver(platform::EventProxy proxy, std::uint64_t own_pid,
                   std::function<Clock::time_point()> now = Clock::now);

  // The answer for the second start.
  std::string receive(std::string message);

 private:
  bool admit();

  platform::EventProxy proxy_;
  std::uint64_t own_pid_;
  std::function<Clock::time_point()> now_;
  Clock::time_point window_start_{};
  int in_window_ = 0;
  bool flood_reported_ = false;
};

}  // namespace velto

#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/app_event.hpp"
#include "platform/event_loop.hpp"

namespace velto {

// The hand-over message a second start sends the running launcher: compact JSON with the
// optional members "api" (an http(s) URL in normalised form), "token" (a checked session token)
// and "open" (the pages, in order).
std::string encode_handed_launch(const HandedLaunch& launch);

// Strict reading of a message that came from outside: at most kHandOverMessageLimit bytes, one
// JSON object, no other members, no member twice, the http(s) rule for "api" and the token form
// check for "token". The error is the reason for the refusal line; it never holds a value.
std::expected<HandedLaunch, std::string> decode_handed_launch(std::string_view message);

// The running launcher's answer: "accepted {pid}" or "refused {pid}".
std::string hand_over_reply(bool accepted, std::uint64_t pid);
struct HandOverAnswer {
  bool accepted = false;
  std::uint64_t pid = 0;
};
std::expected<HandOverAnswer, std::string> parse_hand_over_reply(std::string_view reply);

// The running launcher's side: reads each message, refuses the malformed ones and those beyond
// a few a second with one line each (a flood gets one line per second), and posts each good one
// as a HandedLaunch. Used by one listener thread; it touches nothing else of the program.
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

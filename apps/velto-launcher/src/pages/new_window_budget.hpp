#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>

namespace velto {

using SteadyClock = std::chrono::steady_clock;
// Where rate limits read the time; tests put a hand-moved clock here.
using ClockNow = std::function<SteadyClock::time_point()>;

// A page may ask for this many new windows within any stretch of kNewWindowPeriod.
inline constexpr std::size_t kNewWindowBudget = 20;
inline constexpr std::chrono::seconds kNewWindowPeriod{10};

// One page's allowance of new-window requests: a sliding window over the times of the
// requests it admitted, so a page looping on window.open costs the host a handful of events
// per period instead of one per call.
class NewWindowBudget {
 public:
  enum class Verdict {
    admitted,
    first_dropped,  // the first refusal since the last admitted request: a burst begins
    dropped,
  };

  explicit NewWindowBudget(ClockNow now);
  Verdict take();

 private:
  ClockNow now_;
  std::array<SteadyClock::time_point, kNewWindowBudget> admitted_{};  // a ring, oldest at head_
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool dropping_ = false;
};

}  // namespace velto

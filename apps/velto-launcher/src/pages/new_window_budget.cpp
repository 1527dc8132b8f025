#include "pages/new_window_budget.hpp"

#include <utility>

namespace velto {

NewWindowBudget::NewWindowBudget(ClockNow now) : now_(std::move(now)) {}

NewWindowBudget::Verdict NewWindowBudget::take() {
  const SteadyClock::time_point now = now_();
  if (count_ < admitted_.size()) {
    admitted_[(head_ + count_) % admitted_.size()] = now;
    ++count_;
  } else if (now - admitted_[head_] >= kNewWindowPeriod) {
    // The oldest admission has left the window: its slot goes to this request.
    admitted_[head_] = now;
    head_ = (head_ + 1) % admitted_.size();
  } else {
    return std::exchange(dropping_, true) ? Verdict::dropped : Verdict::first_dropped;
  }
  dropping_ = false;
  return Verdict::admitted;
}

}  // namespace velto

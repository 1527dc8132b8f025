// A hand-over message reaches the running launcher from any process of the user's session.
// Whatever it holds, the receiver must post exactly one launch and write nothing, or post
// nothing and write exactly one refusal line; a launch carries only checked values and at most
// the page limit's pages. (A fresh receiver is within its budget: "busy" would be a fault.)

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <variant>

#include "bridge/handed_launch.hpp"
#include "bridge/http_url.hpp"
#include "fuzz_support.hpp"
#include "bridge/session_token_form.hpp"

namespace {

class Queue final : public velto::platform::EventQueue {
 public:
  std::expected<void, velto::EventLoopClosed> post(velto::AppEvent event) override {
    events.push_back(std::move(event));
    return {};
  }
  // Nothing here waits for a timer.
  void post_after(std::chrono::milliseconds, velto::AppEvent) override {}
  std::deque<velto::AppEvent> events;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velto::fuzz::check;
  const std::string_view text = velto::fuzz::as_text(data, size);

  auto queue = std::make_shared<Queue>();
  velto::HandOverReceiver receiver(velto::platform::EventProxy(queue), 42);
  velto::fuzz::LineRecorder recorder;
  const std::string reply = receiver.receive(std::string(text));

  if (reply == "refused 42") {
    check(queue->events.empty(), "a refused message posted a launch", text);
    check(recorder.lines.size() == 1 &&
              recorder.lines[0].starts_with("[QOVA Velto] hand-over refused: "),
          "a refused message did not write exactly one refusal line", text);
    return 0;
  }
  check(reply == "accepted 42", "an answer that is neither accepted nor refused", text);
  check(recorder.lines.empty(), "an accepted message wrote a line", text);
  check(queue->events.size() == 1, "an accepted message did not post exactly one launch", text);
  const auto& launch = std::get<velto::HandedLaunch>(queue->events.front());
  check(launch.open_urls.size() <= velto::kHandOverPageLimit,
        "a launch names more pages than the limit", text);
  if (launch.api_base) {
    check(velto::normalize_http_url(*launch.api_base) == launch.api_base,
          "a handed API base that is not a normalised http(s) URL", text);
  }
  if (launch.session_token) {
    check(velto::check_session_token(*launch.session_token) == launch.session_token,
          "a handed token that fails the form check", text);
  }
  // What a second start would send for this launch reads back the same.
  const auto again = velto::decode_handed_launch(velto::encode_handed_launch(launch));
  check(again && again->api_base == launch.api_base &&
            again->session_token == launch.session_token && again->open_urls == launch.open_urls,
        "a launch does not survive its own encoding", text);
  return 0;
}

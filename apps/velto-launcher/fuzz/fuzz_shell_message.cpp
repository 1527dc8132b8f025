// A shell message is text any script in the shell page can post. Whatever it holds, the
// callback must answer with exactly one event or exactly one rejection line, and every event
// must carry only values that passed its checks.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <variant>

#include "bridge/http_url.hpp"
#include "bridge/shell_message.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"

namespace {

class Queue final : public velto::platform::EventQueue {
 public:
  std::expected<void, velto::EventLoopClosed> post(velto::AppEvent event) override {
    if (closed) return std::unexpected(velto::EventLoopClosed{std::move(event)});
    events.push_back(std::move(event));
    return {};
  }
  // Nothing here waits for a timer.
  void post_after(std::chrono::milliseconds, velto::AppEvent) override {}
  std::deque<velto::AppEvent> events;
  bool closed = false;
};

constexpr std::string_view kRejected =
    "[QOVA Velto] host IPC: rejected malformed or unsupported message\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velto::fuzz::check;
  const std::string_view text = velto::fuzz::as_text(data, size);

  const auto parsed = velto::parse_shell_message(text);
  auto queue = std::make_shared<Queue>();
  velto::fuzz::LineRecorder recorder;
  velto::handle_shell_message(text, velto::platform::EventProxy(queue));

  if (!parsed) {
    check(queue->events.empty(), "a rejected message posted an event", text);
    check(recorder.lines.size() == 1 && recorder.lines[0] == kRejected,
          "a rejected message did not write exactly the rejection line", text);
    return 0;
  }
  check(recorder.lines.empty(), "an accepted message wrote a line", text);
  check(queue->events.size() == 1, "an accepted message did not post exactly one event", text);
  check(queue->events.front().index() == parsed->index(), "callback and parser disagree", text);

  if (const auto* open = std::get_if<velto::OpenPage>(&*parsed)) {
    // The handler applies the rule again; only a url ending in a blank uncovered by slash
    // removal may change on that pass (blanks are trimmed once, before the slashes go).
    const auto again = velto::normalize_http_url(open->url);
    if (velto::trim_unicode_white_space(open->url) == open->url) {
      check(again && *again == open->url, "an OpenPage url is not in normalised form", text);
    }
    check(open->url.starts_with("http://") || open->url.starts_with("https://"),
          "an OpenPage url is not http(s)", text);
    check(text.find("open_page") != std::string_view::npos, "OpenPage without its command", text);
  } else if (const auto* close = std::get_if<velto::ClosePage>(&*parsed)) {
    // The id must be written in the message with digits only.
    check(text.find(std::to_string(close->page_id)) != std::string_view::npos,
          "a ClosePage id that the message does not spell", text);
  } else {
    check(std::holds_alternative<velto::ListPages>(*parsed), "an event no message asks for", text);
    check(text.find("list_pages") != std::string_view::npos, "ListPages without its command", text);
  }

  // A loop that has ended: the event is dropped with the queue-failure line, never lost silently.
  auto closed = std::make_shared<Queue>();
  closed->closed = true;
  velto::fuzz::LineRecorder closed_recorder;
  velto::handle_shell_message(text, velto::platform::EventProxy(closed));
  check(closed_recorder.lines.size() == 1 &&
            closed_recorder.lines[0].starts_with("[QOVA Velto] host IPC: loop queue failed: "),
        "a failed post did not write the queue-failure line", text);
  return 0;
}

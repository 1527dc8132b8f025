#include "pages/event_handler.hpp"

#include <memory>
#include <utility>
#include <variant>

#include "pages/capture.hpp"
#include "pages/closing_pages.hpp"
#include "pages/handed_launch.hpp"
#include "pages/page_operations.hpp"

namespace velto {
namespace {

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

void handle_app_event(HandlerState& state, AppEvent& event, platform::WindowTarget& target) {
  std::visit(Overloaded{
                 [&](OpenPage& e) { open_page(state, target, e.url); },
                 [&](ClosePage& e) { close_page(state, e.page_id); },
                 [&](ListPages&) { list_pages(state); },
                 [&](LoadFinished& e) { start_capture(state, e.page_id, e.url); },
                 [&](PageCaptured& e) { deliver_capture(state, std::move(e)); },
                 [&](HandedLaunch& e) { receive_handed_launch(state, std::move(e)); },
                 [&](CaptureDeadline& e) { handle_capture_deadline(state, e); },
             },
             event);
}

void handle_close_request(HandlerState& state, platform::WindowId window,
                          platform::ControlFlow& flow) {
  if (window == state.shell_window_id) {
    flow.set_exit(0);
    return;
  }
  for (const auto& [id, page] : state.pages) {
    if (page.window && page.window->id() == window) {
      close_page(state, id);  // invalidates the iteration; stop here
      return;
    }
  }
}

}  // namespace

void handle_loop_event(HandlerState& state, platform::LoopEvent event,
                       platform::WindowTarget& target, platform::ControlFlow& flow) {
  flow.set_wait();
  std::visit(Overloaded{
                 [&](AppEvent& e) { handle_app_event(state, e, target); },
                 [&](platform::CloseRequested& e) { handle_close_request(state, e.window, flow); },
                 [](platform::OtherWindowEvent&) {},
             },
             event);
}

platform::LoopHandler make_loop_handler(HandlerState state) {
  // The loop's handler must be copyable; the state it owns is not, so one shared owner holds it.
  auto owned = std::make_shared<HandlerState>(std::move(state));
  return [owned](platform::LoopEvent event, platform::WindowTarget& target,
                 platform::ControlFlow& flow) {
    handle_loop_event(*owned, std::move(event), target, flow);
  };
}

}  // namespace velto

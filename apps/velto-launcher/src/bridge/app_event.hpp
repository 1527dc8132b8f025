#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velto {

// Names one page window; ids start at 1 and are never reused.
using PageId = std::uint64_t;

struct OpenPage {
  std::string url;
};
struct ClosePage {
  PageId page_id = 0;
};
struct ListPages {};
struct LoadFinished {
  PageId page_id = 0;
  std::string url;
};
struct PageCaptured {
  PageId page_id = 0;
  std::string url;
  std::string html;  // valid UTF-8: the capture callback makes it so
  // The document the capture started in was replaced before its markup was read: nothing to
  // deliver, but the capture has ended.
  bool document_replaced = false;
};
// The captures a closed page still had under way have run out of time: its view is released
// now. Once `released`, every result the view gave before it went has been delivered.
struct CaptureDeadline {
  PageId page_id = 0;
  bool released = false;
};

// A later start of the launcher handed its launch to this one: raise the shell, load it again
// when the launch names another start, and open the pages. Only what that start's own
// arguments named comes along: an API base (with the token that start settled for it), or a
// token alone, which then goes to the running shell's API base.
struct HandedLaunch {
  std::optional<std::string> api_base;
  std::optional<std::string> session_token;
  std::vector<std::string> open_urls;
};

// The one application event type carried by the event loop.
using AppEvent = std::variant<OpenPage, ClosePage, ListPages, LoadFinished, PageCaptured,
                              HandedLaunch, CaptureDeadline>;

// A post that could not reach the loop (it has ended); hands the event back to the poster.
struct EventLoopClosed {
  AppEvent event;
};

// One-line debug form, e.g. `ClosePage { page_id: 7 }`, used only in queue-failure lines.
std::string debug_text(const AppEvent& event);
// `EventLoopClosed(` + the event's debug text + `)`.
std::string debug_text(const EventLoopClosed& failure);

}  // namespace velto

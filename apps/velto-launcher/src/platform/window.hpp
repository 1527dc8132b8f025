#pragma once

#include <cstdint>
#include <string>

namespace velto::platform {

// Identifies one top-level window for as long as it exists.
using WindowId = std::uint64_t;

struct WindowAttributes {
  std::string title;
  double inner_width = 0;  // logical pixels; the backend applies the display's scale factor
  double inner_height = 0;
};

// A top-level native window. Destroying the object closes and destroys the window; a close
// request from the user only posts an event and never closes it.
class Window {
 public:
  virtual ~Window() = default;
  virtual WindowId id() const = 0;
  // Brings the window to the foreground with input focus, restoring it when minimised.
  virtual void focus() = 0;
  // Takes the window off the screen for good; it is destroyed later, with the object.
  virtual void hide() = 0;
};

}  // namespace velto::platform

// The fullscreen part of a window manager, for a display that has none: a window that asks to
// be fullscreen (a _NET_WM_STATE client message to the root window) is given the whole screen,
// as a real window manager would, and its id is printed as "fullscreen WINDOW". Prints "ready"
// once it listens.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const Atom wm_state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  // Toolkits ask a window manager only for what it says it supports.
  const Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(display, root, supporting, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(display, check, supporting, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  const Atom supported[] = {wm_state, fullscreen};
  XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(supported), 2);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != wm_state) continue;
    const long action = event.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
    const auto first = static_cast<Atom>(event.xclient.data.l[1]);
    const auto second = static_cast<Atom>(event.xclient.data.l[2]);
    if (action == 0 || (first != fullscreen && second != fullscreen)) continue;
    const Window window = event.xclient.window;
    XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XChangeProperty(display, window, wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    XSync(display, False);
    std::printf("fullscreen 0x%lx\n", window);
    std::fflush(stdout);
  }
}

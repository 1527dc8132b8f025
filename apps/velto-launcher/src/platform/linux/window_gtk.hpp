#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/window.hpp"

namespace velto::platform::gtk {

// A GTK top-level window. A user's close request only calls `on_close_request`; the window
// closes when this object is destroyed. It is shown once its content is in place (show(), which
// the web view calls after starting its first load) or, failing that, when the loop next idles:
// an empty window presented first is realised and drawn before WebKit starts its processes,
// which measurably delays the first page.
class GtkTopLevel final : public Window {
 public:
  using CloseRequestSink = std::function<void(WindowId)>;

  static std::expected<std::unique_ptr<GtkTopLevel>, std::string> create(
      const WindowAttributes& attributes, WindowId id, CloseRequestSink on_close_request);
  ~GtkTopLevel() override;
  GtkTopLevel(const GtkTopLevel&) = delete;
  GtkTopLevel& operator=(const GtkTopLevel&) = delete;

  WindowId id() const override { return id_; }
  void focus() override;
  void hide() override;

  GtkWindow* native() const { return window_.get(); }
  void show();

 private:
  GtkTopLevel(gobject_ptr<GtkWindow> window, WindowId id, CloseRequestSink on_close_request);
  static gboolean on_close_request(GtkWindow*, gpointer self);
  static gboolean on_idle_show(gpointer self);

  gobject_ptr<GtkWindow> window_;
  WindowId id_;
  CloseRequestSink on_close_request_;
  gulong close_handler_ = 0;
  guint idle_show_ = 0;  // the pending fallback, 0 once shown
};

}  // namespace velto::platform::gtk

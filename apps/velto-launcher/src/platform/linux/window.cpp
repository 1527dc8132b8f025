#include <cmath>
#include <utility>

#include "platform/linux/window_gtk.hpp"

namespace velto::platform::gtk {
namespace {

int to_gtk_size(double logical_pixels) {
  // GTK sizes are already logical pixels; it applies the monitor's scale itself.
  const long rounded = std::lround(logical_pixels);
  return rounded < 1 ? 1 : static_cast<int>(rounded);
}

}  // namespace

std::expected<std::unique_ptr<GtkTopLevel>, std::string> GtkTopLevel::create(
    const WindowAttributes& attributes, WindowId id, CloseRequestSink on_close_request) {
  GtkWidget* widget = gtk_window_new();
  if (widget == nullptr) return std::unexpected(std::string("gtk_window_new returned no window"));
  // GTK's list of top-levels owns the window; hold our own reference until it is destroyed.
  auto window = retain(GTK_WINDOW(widget));
  gtk_window_set_title(window.get(), attributes.title.c_str());
  gtk_window_set_default_size(window.get(), to_gtk_size(attributes.inner_width),
                              to_gtk_size(attributes.inner_height));
  std::unique_ptr<GtkTopLevel> top_level(
      new GtkTopLevel(std::move(window), id, std::move(on_close_request)));
  top_level->idle_show_ = g_idle_add(&GtkTopLevel::on_idle_show, top_level.get());
  return top_level;
}

GtkTopLevel::GtkTopLevel(gobject_ptr<GtkWindow> window, WindowId id,
                         CloseRequestSink on_close_request)
    : window_(std::move(window)), id_(id), on_close_request_(std::move(on_close_request)) {
  close_handler_ = g_signal_connect(window_.get(), "close-request",
                                    G_CALLBACK(&GtkTopLevel::on_close_request), this);
}

GtkTopLevel::~GtkTopLevel() {
  if (idle_show_ != 0) g_source_remove(idle_show_);
  g_signal_handler_disconnect(window_.get(), close_handler_);
  gtk_window_destroy(window_.get());
}

void GtkTopLevel::show() {
  if (idle_show_ == 0) return;  // already shown
  g_source_remove(idle_show_);
  idle_show_ = 0;
  gtk_window_present(window_.get());
}

void GtkTopLevel::focus() {
  if (idle_show_ != 0) {
    g_source_remove(idle_show_);
    idle_show_ = 0;
  }
  gtk_window_present(window_.get());
}

void GtkTopLevel::hide() {
  if (idle_show_ != 0) {
    g_source_remove(idle_show_);
    idle_show_ = 0;
  }
  gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
}

gboolean GtkTopLevel::on_idle_show(gpointer self) {
  auto* top_level = static_cast<GtkTopLevel*>(self);
  top_level->idle_show_ = 0;
  gtk_window_present(top_level->window_.get());
  return G_SOURCE_REMOVE;
}

gboolean GtkTopLevel::on_close_request(GtkWindow*, gpointer self) {
  auto* top_level = static_cast<GtkTopLevel*>(self);
  try {
    if (top_level->on_close_request_) top_level->on_close_request_(top_level->id_);
  } catch (...) {
    // Never let an exception cross into GTK; the request is dropped.
  }
  return TRUE;  // the owner decides whether the window goes
}

}  // namespace velto::platform::gtk

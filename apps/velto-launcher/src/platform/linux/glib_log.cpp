#include "platform/linux/glib_log.hpp"

#include <mutex>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"

namespace velto::platform::gtk {
namespace {

std::string_view level_name(GLogLevelFlags level) {
  switch (level & G_LOG_LEVEL_MASK) {
    case G_LOG_LEVEL_ERROR:
      return "error";
    case G_LOG_LEVEL_CRITICAL:
      return "critical";
    case G_LOG_LEVEL_WARNING:
      return "warning";
    case G_LOG_LEVEL_MESSAGE:
      return "message";
    case G_LOG_LEVEL_INFO:
      return "info";
    case G_LOG_LEVEL_DEBUG:
      return "debug";
    default:
      return "log";  // a level a library defined for itself
  }
}

// A field's value as text: GLib passes a length of -1 for a NUL-terminated string.
std::optional<std::string_view> field_text(const GLogField* fields, std::size_t count,
                                           std::string_view key) {
  for (std::size_t i = 0; i < count; ++i) {
    if (fields[i].key == nullptr || key != fields[i].key || fields[i].value == nullptr) continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    if (fields[i].length < 0) return std::string_view(value);
    return std::string_view(value, static_cast<std::size_t>(fields[i].length));
  }
  return std::nullopt;
}

GLogWriterOutput write_record(GLogLevelFlags level, const GLogField* fields, gsize count,
                              gpointer /*user_data*/) {
  // A C callback: nothing may escape it, and a record that cannot be written is dropped.
  try {
    if (const auto message = glib_log_message(level, fields, count)) log_line(*message);
  } catch (...) {
  }
  return G_LOG_WRITER_HANDLED;
}

void write_printed(const gchar* text) {
  try {
    if (text == nullptr) return;
    for (const std::string& message : glib_print_messages(text)) log_line(message);
  } catch (...) {
  }
}

}  // namespace

std::optional<std::string> glib_log_message(GLogLevelFlags level, const GLogField* fields,
                                            std::size_t count) {
  const std::optional<std::string_view> domain = field_text(fields, count, "GLIB_DOMAIN");
  // GLib's rule, which reads G_MESSAGES_DEBUG; it needs the domain as a C string.
  const std::string domain_text(domain.value_or(""));
  if (g_log_writer_default_would_drop(level, domain ? domain_text.c_str() : nullptr)) {
    return std::nullopt;
  }
  std::string line;
  if (domain && !domain->empty()) line.append(redact_outside(*domain)).push_back(' ');
  line.append(level_name(level)).append(": ");
  line.append(redact_outside(field_text(fields, count, "MESSAGE").value_or("")));
  return line;
}

std::vector<std::string> glib_print_messages(std::string_view text) {
  std::vector<std::string> messages;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (!piece.empty()) messages.push_back(redact_outside(piece));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return messages;
}

void route_glib_messages() {
  // GLib takes one writer per process and stops the process on a second one.
  static std::once_flag routed;
  std::call_once(routed, [] {
    g_log_set_writer_func(write_record, nullptr, nullptr);
    // Standard output stays empty: g_print's text is a diagnostic like any other.
    g_set_print_handler(write_printed);
    g_set_printerr_handler(write_printed);
  });
}

}  // namespace velto::platform::gtk

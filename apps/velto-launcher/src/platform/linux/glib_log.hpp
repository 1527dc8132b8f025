#pragma once

#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform::gtk {

// The diagnostic message for one structured GLib log record: "{domain} {level}: {message}"
// ("GLib-GIO warning: …"; "{level}: {message}" without a domain), domain and message as outside
// text (control characters escaped, token values hidden). Empty when GLib's own rule drops the
// record: debug and info records stay silent unless G_MESSAGES_DEBUG names their domain (or
// "all").
std::optional<std::string> glib_log_message(GLogLevelFlags level, const GLogField* fields,
                                            std::size_t count);

// The diagnostic messages for one text given to g_print or g_printerr: one per line, empty
// lines left out.
std::vector<std::string> glib_print_messages(std::string_view text);

// Routes every GLib, GTK and WebKit message of this process (structured and old-style log
// records, g_print and g_printerr) through the launcher's diagnostic lines. Idempotent; call
// before the toolkit starts. Fatal records still end the process after their line.
void route_glib_messages();

}  // namespace velto::platform::gtk

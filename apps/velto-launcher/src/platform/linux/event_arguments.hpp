#pragma once

#include <glib.h>

#include <memory>
#include <string>

#include "platform/web_view.hpp"

namespace velto::platform::gtk {

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using gvariant_ptr = std::unique_ptr<GVariant, GVariantUnref>;

// The body of the function that raises an event from its arguments `name` and `detail`. The
// engine's conversion of the arguments keeps no member order, so the detail is built again here
// with its members in ascending key order, as the event script writes them: a shell that
// serialises the detail sees the same text on either route.
inline constexpr const char* kDispatchEventBody =
    "const ordered = {};"
    "for (const key of Object.keys(detail).sort()) ordered[key] = detail[key];"
    "window.dispatchEvent(new CustomEvent(name, {detail: ordered}));";

// The arguments of kDispatchEventBody, a{sv}: "name" and "detail" (a{sv} of the members,
// numbers as doubles, the way the engine holds them). Each string is adopted, not copied: the
// variant keeps it until it is released. Strings must be UTF-8 without NUL (EventDetailMember).
gvariant_ptr event_arguments(std::string event_name, EventDetail detail);

}  // namespace velto::platform::gtk

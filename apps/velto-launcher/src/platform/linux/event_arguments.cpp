#include "platform/linux/event_arguments.hpp"

#include <cstdint>
#include <utility>
#include <variant>

namespace velto::platform::gtk {
namespace {

// A variant string is its bytes and a closing NUL, which std::string keeps after its data: the
// string is moved to the heap and the variant points at it, so a page-sized text is not copied.
// Trusted: the seam asks for UTF-8 without NUL, and a check here would read the page again.
GVariant* adopt_string(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

struct Visitor {
  GVariant* operator()(std::string& text) const { return adopt_string(std::move(text)); }
  GVariant* operator()(std::uint64_t number) const {
    return g_variant_new_double(static_cast<double>(number));
  }
};

}  // namespace

gvariant_ptr event_arguments(std::string event_name, EventDetail detail) {
  GVariantBuilder members;
  g_variant_builder_init(&members, G_VARIANT_TYPE_VARDICT);
  for (auto& member : detail) {
    g_variant_builder_add(&members, "{sv}", member.name.c_str(),
                          std::visit(Visitor{}, member.value));
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "name", adopt_string(std::move(event_name)));
  g_variant_builder_add(&arguments, "{sv}", "detail", g_variant_builder_end(&members));
  return gvariant_ptr{g_variant_ref_sink(g_variant_builder_end(&arguments))};
}

}  // namespace velto::platform::gtk

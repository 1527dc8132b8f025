#include "pages/refusal_lines.hpp"

#include <bitset>
#include <cstdint>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"

namespace velto {

std::string_view power_name(platform::Power power) {
  using platform::Power;
  switch (power) {
    case Power::geolocation:
      return "geolocation";
    case Power::camera:
      return "camera";
    case Power::microphone:
      return "microphone";
    case Power::screen_capture:
      return "screen capture";
    case Power::notifications:
      return "notifications";
    case Power::clipboard_read:
      return "clipboard read";
    case Power::midi:
      return "MIDI";
    case Power::device_info:
      return "device info";
    case Power::storage_access:
      return "storage access";
    case Power::pointer_lock:
      return "pointer lock";
    case Power::media_key_system:
      return "media key systems";
    case Power::file_system_access:
      return "file-system access";
    case Power::fullscreen:
      return "fullscreen";
    case Power::print:
      return "print";
    case Power::other:
      return "an unknown permission";
  }
  return "an unknown permission";
}

namespace {

// Which powers one document has been refused already; a new document starts afresh.
class RefusalMemory {
 public:
  // True when this is the document's first ask for `power`.
  bool first(platform::Power power, std::uint64_t document) {
    // An ask that comes late from a document already replaced was refused all the same; it
    // must not make the current document's kinds count as new again.
    if (document < document_) return false;
    if (document > document_) {
      document_ = document;
      said_.reset();
    }
    auto bit = static_cast<std::size_t>(power);
    if (bit >= said_.size()) bit = static_cast<std::size_t>(platform::Power::other);
    if (said_.test(bit)) return false;
    said_.set(bit);
    return true;
  }

 private:
  std::uint64_t document_ = 0;
  std::bitset<static_cast<std::size_t>(platform::Power::other) + 1> said_;
};

}  // namespace

void report_refusals(platform::WebViewSettings& settings, std::string who) {
  settings.on_power_refused = [who, memory = RefusalMemory{}](platform::Power power,
                                                              std::uint64_t document) mutable {
    if (!memory.first(power, document)) return;
    log_line(who + " asked for " + std::string(power_name(power)) + ": refused");
  };
  settings.on_certificate_error = [who = std::move(who)](std::string host) {
    log_line(who + " certificate error for " + quote_outside(host) + ": load failed");
  };
}

}  // namespace velto

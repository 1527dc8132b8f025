#include "bridge/shell_event.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "bridge/json_script_writer.hpp"
#include "common/diagnostics.hpp"
#include "common/text.hpp"

namespace velto {
namespace {

constexpr std::string_view kEventName = "velto-page";

bool carried_as_value(const nlohmann::json& value, bool known_utf8) {
  if (value.is_number_unsigned()) return true;
  if (value.is_number_integer()) return value.get<std::int64_t>() >= 0;
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.find('\0') == std::string::npos && (known_utf8 || is_valid_utf8(text));
}

// The detail as values, its texts moved out, when the view takes values and the event is large
// enough to gain from them; otherwise nothing, and the detail is left as it was.
std::optional<platform::EventDetail> value_detail(const platform::WebView& view,
                                                  nlohmann::json& detail,
                                                  std::string_view utf8_member) {
  if (!view.can_dispatch_event()) return std::nullopt;
  std::size_t text_bytes = 0;
  for (const auto& member : detail) {
    if (member.is_string()) text_bytes += member.get_ref<const std::string&>().size();
  }
  if (text_bytes < kValueRouteMinimumBytes) return std::nullopt;
  for (const auto& [key, member] : detail.items()) {
    if (!carried_as_value(member, !utf8_member.empty() && key == utf8_member)) return std::nullopt;
  }
  platform::EventDetail values;
  values.reserve(detail.size());
  for (auto& [key, member] : detail.items()) {
    if (member.is_string()) {
      values.push_back({key, std::move(member.get_ref<std::string&>())});
    } else {
      values.push_back({key, member.get<std::uint64_t>()});
    }
  }
  return values;
}

}  // namespace

std::string shell_event_script(const nlohmann::json& detail) {
  static constexpr std::string_view kOpen = "window.dispatchEvent(new CustomEvent(\"";
  static constexpr std::string_view kDetail = "\",{detail:";
  static constexpr std::string_view kTail = "}))";
  // Reserve for the long texts (a captured page) so the script is not regrown while written.
  std::size_t expected = kOpen.size() + kEventName.size() + kDetail.size() + kTail.size() + 64;
  if (detail.is_object()) {
    for (const auto& member : detail) {
      // A quarter on top leaves room for the escapes of even dense markup (attribute quotes,
      // line ends), so that a page-sized script is not copied again while it is written; the
      // room left unused is never touched.
      if (member.is_string()) {
        const std::size_t size = member.get_ref<const std::string&>().size();
        expected += size + size / 4 + 16;
      }
    }
  }
  std::string script;
  script.reserve(expected);
  // The name is plain ASCII with nothing to escape inside a string literal.
  script.append(kOpen).append(kEventName).append(kDetail);
  // The detail goes straight into the script: no intermediate JSON text is built.
  append_compact_json(script, detail);
  script.append(kTail);
  return script;
}

void dispatch_shell_event(platform::WebView& shell_webview, std::string_view kind,
                          nlohmann::json detail, std::string_view utf8_member) {
  if (!detail.is_object()) detail = nlohmann::json::object();
  detail["kind"] = std::string(kind);
  std::expected<void, std::string> accepted;
  if (auto values = value_detail(shell_webview, detail, utf8_member)) {
    detail = nullptr;
    accepted = shell_webview.dispatch_event(std::string(kEventName), std::move(*values));
  } else {
    std::string script = shell_event_script(detail);
    // A captured page is in the script now; its own copy goes before the web view makes its own.
    detail = nullptr;
    accepted = shell_webview.evaluate_script(std::move(script));
  }
  if (accepted) {
    log_line("shell event -> " + std::string(kind));
  } else {
    log_line("host->shell '" + std::string(kind) + "' dispatch failed: " + accepted.error());
  }
}

}  // namespace velto

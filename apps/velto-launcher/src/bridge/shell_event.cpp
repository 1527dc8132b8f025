#include "bridge/shell_event.hpp"

#include "bridge/json_script_writer.hpp"
#include "common/diagnostics.hpp"

namespace velto {

std::string shell_event_script(const nlohmann::json& detail) {
  static constexpr std::string_view kHead =
      "window.dispatchEvent(new CustomEvent(\"velto-page\",{detail:";
  static constexpr std::string_view kTail = "}))";
  // Reserve for the long texts (a captured page) so the script is not regrown while written.
  std::size_t expected = kHead.size() + kTail.size() + 64;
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
  script.append(kHead);
  // The detail goes straight into the script: no intermediate JSON text is built.
  append_compact_json(script, detail);
  script.append(kTail);
  return script;
}

void dispatch_shell_event(platform::WebView& shell_webview, std::string_view kind,
                          nlohmann::json detail) {
  if (!detail.is_object()) detail = nlohmann::json::object();
  detail["kind"] = std::string(kind);
  std::string script = shell_event_script(detail);
  // A captured page is in the script now; its own copy goes before the web view makes its own.
  detail = nullptr;
  auto accepted = shell_webview.evaluate_script(std::move(script));
  if (accepted) {
    log_line("shell event -> " + std::string(kind));
  } else {
    log_line("host->shell '" + std::string(kind) + "' dispatch failed: " + accepted.error());
  }
}

}  // namespace velto

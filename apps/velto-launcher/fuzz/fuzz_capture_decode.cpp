// The capture result is produced by the page's own document, which the page's author controls.
// The decoder must give exactly what the word-at-a-time decoder it replaced gives, for every
// text; whenever the text is one JSON string it must agree with a full JSON parser, and what it
// returns must survive being written as JSON and read again.

#include <nlohmann/json.hpp>
#include <string>

#include "capture_decode_reference.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"
#include "pages/capture_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velto::fuzz::check;
  const std::string_view text = velto::fuzz::as_text(data, size);
  const auto decoded = velto::decode_json_string(std::string(text));
  const auto reference_decoded = velto::fuzz::decode_json_string_reference(std::string(text));
  check(decoded.has_value() == reference_decoded.has_value(),
        decoded ? "accepted what the reference decoder refuses"
                : "refused what the reference decoder accepts",
        text);
  check(!decoded || *decoded == *reference_decoded, "decoded text differs from the reference",
        text);

  // The reference parser reads a NUL as the end of its input and skips a leading byte-order
  // mark (the web view never sends one); such texts skip the comparison.
  if (text.find('\0') == std::string_view::npos && !text.starts_with("\xEF\xBB\xBF")) {
    const nlohmann::json reference =
        nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (reference.is_string()) {
      check(decoded.has_value(), "a valid JSON string was refused", text);
      check(*decoded == reference.get_ref<const std::string&>(), "decoded text differs", text);
    } else if (!reference.is_discarded()) {
      check(!decoded, "a JSON value that is not a string was decoded", text);
    }
  }

  if (decoded && velto::is_valid_utf8(*decoded)) {
    const std::string written = nlohmann::json(*decoded).dump();
    const auto again = velto::decode_json_string(written);
    check(again && *again == *decoded, "decoded text does not survive a JSON round trip", text);
  }
  if (decoded && velto::is_valid_utf8(text)) {
    check(velto::is_valid_utf8(*decoded), "UTF-8 input decoded to something else", text);
  }
  return 0;
}

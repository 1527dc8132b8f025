#include "bridge/shell_message.hpp"

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "bridge/http_url.hpp"
#include "common/diagnostics.hpp"
#include "common/json_scan.hpp"

namespace velto {
namespace {

// Arrays and objects nested this deep (the outermost counting as the first level) are refused.
constexpr std::size_t kMaxNesting = 128;

// A top-level member as far as the commands care: a string, a digits-only unsigned integer,
// or anything else.
struct OtherValue {};
using MemberValue = std::variant<OtherValue, std::string, std::uint64_t>;

// Reads the message without building a document: checks syntax and nesting, notes whether the
// top-level value is an object, and keeps the last value of the three keys the commands use.
class MessageReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool top_is_object = false;
  std::optional<MemberValue> cmd, url, page_id;

  bool null() override { return scalar(OtherValue{}); }
  bool boolean(bool) override { return scalar(OtherValue{}); }
  bool number_integer(number_integer_t) override { return scalar(OtherValue{}); }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(static_cast<std::uint64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(OtherValue{}); }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  bool binary(binary_t&) override { return scalar(OtherValue{}); }

  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& key) override {
    if (depth_ == 1) current_ = slot_for(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::optional<MemberValue>* slot_for(const std::string& key) {
    if (key == "cmd") return &cmd;
    if (key == "url") return &url;
    if (key == "page_id") return &page_id;
    return nullptr;
  }

  // A value at the top level of the object replaces the previous value of its key. Built in
  // place: moving a whole variant through here trips GCC's optimised uninitialised-use analysis.
  template <class Value>
  bool scalar(Value&& value) {
    if (depth_ == 1 && current_ != nullptr) current_->emplace(std::forward<Value>(value));
    return true;
  }

  bool open(bool is_object) {
    if (depth_ == 0) top_is_object = is_object;
    // A container as the value of a used key is of the wrong type for every command.
    if (depth_ == 1 && current_ != nullptr) current_->emplace(OtherValue{});
    ++depth_;
    return depth_ < kMaxNesting;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::optional<MemberValue>* current_ = nullptr;
};

// Length of the JSON number (RFC 8259 grammar) at the start of `text`; 0 when there is none.
std::size_t json_number_length(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - first;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  return i;
}

// A number the grammar allows but the library refuses: one beyond the range of a double.
bool beyond_double_range(std::string_view number) {
  // Without an exponent, fewer than 309 integer digits stay below the largest double.
  const bool may_overflow = number.size() > 300 || number.find_first_of("eE") != number.npos;
  return may_overflow && !nlohmann::json::accept(number);
}

// Rewrites what the JSON grammar allows but the library refuses, so the reader sees a value of
// the same kind: a \u escape of an unpaired surrogate (JSON.stringify writes one for such a
// string) becomes U+FFFD, and a number beyond the range of a double becomes 0.0, which no
// command takes (page_id must be an integer), so only a member nobody uses may hold one.
// Nothing when the text has neither, so the usual message is not copied.
std::optional<std::string> rewrite_for_reader(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  const auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
    if (!out) out.emplace();
    out->append(text.substr(copied, at - copied)).append(with);
    copied = at + length;
  };
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    if (!in_string) {
      if (c != '-' && (c < '0' || c > '9')) continue;
      const std::size_t length = json_number_length(text.substr(i));
      if (length == 0) continue;  // malformed: the parser's to refuse
      if (beyond_double_range(text.substr(i, length))) replace(i, length, "0.0");
      i += length - 1;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // a two-character escape such as \" or \\ (malformed ones are the parser's)
      continue;
    }
    const auto unit = json_hex4(text, i + 2);
    if (!unit || !(is_high_surrogate(*unit) || is_low_surrogate(*unit))) continue;
    if (is_high_surrogate(*unit) && text.substr(i + 6, 2) == "\\u") {
      if (const auto low = json_hex4(text, i + 8); low && is_low_surrogate(*low)) {
        i += 11;  // a proper pair
        continue;
      }
    }
    replace(i, 6, "\\ufffd");
    i += 5;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

const std::string* as_string(const std::optional<MemberValue>& member) {
  return member ? std::get_if<std::string>(&*member) : nullptr;
}

}  // namespace

std::optional<AppEvent> parse_shell_message(std::string_view text) {
  // The library would skip a leading byte-order mark and take a NUL byte for the end of the
  // text; neither may stand in a JSON text (raw control characters are invalid even in strings).
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::string> repaired = rewrite_for_reader(text);
  if (repaired) text = *repaired;
  MessageReader reader;
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!reader.top_is_object) return std::nullopt;
  const std::string* cmd = as_string(reader.cmd);
  if (cmd == nullptr) return std::nullopt;
  if (*cmd == "open_page") {
    const std::string* url = as_string(reader.url);
    if (url == nullptr) return std::nullopt;
    auto normalized = normalize_http_url(*url);
    if (!normalized) return std::nullopt;
    return OpenPage{std::move(*normalized)};
  }
  if (*cmd == "close_page") {
    const auto* id = reader.page_id ? std::get_if<std::uint64_t>(&*reader.page_id) : nullptr;
    if (id == nullptr) return std::nullopt;
    return ClosePage{*id};
  }
  if (*cmd == "list_pages") return ListPages{};
  return std::nullopt;
}

void handle_shell_message(std::string_view text, const platform::EventProxy& proxy) {
  auto event = parse_shell_message(text);
  if (!event) {
    log_line("host IPC: rejected malformed or unsupported message");
    return;
  }
  if (auto posted = proxy.post(std::move(*event)); !posted) {
    log_line("host IPC: loop queue failed: " + debug_text(posted.error()));
  }
}

}  // namespace velto

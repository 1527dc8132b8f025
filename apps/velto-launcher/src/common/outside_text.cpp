#include "common/outside_text.hpp"

#include <cstddef>

namespace velto {
namespace {

constexpr std::string_view kHidden = "…";

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_control(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool is_blank_or_control(char c) {
  return c == ' ' || is_control(c);
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (starts_with_ignoring_case(text.substr(i), part)) return true;
  }
  return false;
}

// A word starts at the text's start, after a byte that is not a letter or digit, or right
// after a percent escape ("%3DQV-…" in a still-encoded query).
bool at_word_start(std::string_view text, std::size_t i) {
  if (i == 0 || !is_alnum(text[i - 1])) return true;
  return i >= 3 && text[i - 3] == '%';
}

// End of a value that runs to the next query separator (tokens may hold blanks).
std::size_t value_end(std::string_view text, std::size_t from) {
  const std::size_t amp = text.find('&', from);
  return amp == std::string_view::npos ? text.size() : amp;
}

// End of one blank-separated word.
std::size_t word_end(std::string_view text, std::size_t from) {
  while (from < text.size() && !is_blank_or_control(text[from]) && text[from] != '&') ++from;
  return from;
}

// A flag's name after its leading "-", "--" or "/": letters, digits, '-', '_' and '.'.
bool is_token_like_name(std::string_view name) {
  return starts_with_ignoring_case(name, "tok") || starts_with_ignoring_case(name, "tkn") ||
         contains_ignoring_case(name, "token");
}

// Length of a token-like flag at `i` ("--tokn", "-Token", "/token"), or 0.
std::size_t token_flag_length(std::string_view text, std::size_t i) {
  if (i > 0 && !is_blank_or_control(text[i - 1]) && text[i - 1] != '&' && text[i - 1] != '?') {
    return 0;
  }
  std::size_t j = i;
  if (j < text.size() && text[j] == '/') {
    ++j;
  } else {
    while (j < text.size() && text[j] == '-') ++j;
  }
  if (j == i) return 0;
  const std::size_t name_start = j;
  while (j < text.size() &&
         (is_alnum(text[j]) || text[j] == '-' || text[j] == '_' || text[j] == '.')) {
    ++j;
  }
  return is_token_like_name(text.substr(name_start, j - name_start)) ? j - i : 0;
}

void append_escaped(std::string& out, char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  out.append("\\x").push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xF]);
}

}  // namespace

std::string redact_outside(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (starts_with_ignoring_case(text.substr(i), "token=") ||
        starts_with_ignoring_case(text.substr(i), "token%3d")) {
      const std::size_t key = text[i + 5] == '=' ? 6 : 8;
      out.append(text.substr(i, key)).append(kHidden);
      i = value_end(text, i + key);
      continue;
    }
    if (text.substr(i).starts_with(kTokenPrefix) && at_word_start(text, i)) {
      out.append(kHidden);
      i = word_end(text, i);
      continue;
    }
    if (const std::size_t flag = token_flag_length(text, i); flag != 0) {
      out.append(text.substr(i, flag));
      i += flag;
      if (i < text.size() && (text[i] == '=' || text[i] == ':')) {
        out.push_back(text[i]);
        out.append(kHidden);
        i = value_end(text, i + 1);
      } else if (i < text.size() && text[i] == ' ') {
        // "-token value" inside one text: the next word is the value.
        std::size_t next = i;
        while (next < text.size() && text[next] == ' ') ++next;
        out.append(text.substr(i, next - i));
        i = next;
        if (i < text.size() && !is_control(text[i]) && text[i] != '&') {
          out.append(kHidden);
          i = word_end(text, i);
        }
      }
      continue;
    }
    if (is_control(text[i])) {
      append_escaped(out, text[i]);
    } else {
      out.push_back(text[i]);
    }
    ++i;
  }
  return out;
}

std::string quote_outside(std::string_view text) {
  std::string out = "'";
  out.append(redact_outside(text)).push_back('\'');
  return out;
}

bool is_bare_token_flag(std::string_view argument) {
  const std::size_t flag = token_flag_length(argument, 0);
  return flag != 0 && flag == argument.size();
}

}  // namespace velto

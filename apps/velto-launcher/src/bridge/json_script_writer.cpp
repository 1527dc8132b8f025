#include "bridge/json_script_writer.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/json_scan.hpp"
#include "common/text.hpp"

namespace velto {
namespace {

// What each byte is written as: itself, or for '"', '\\' and bytes below 0x20 their escape
// (at most six bytes), in the low bytes of a word, with the form's length in the top byte. The
// word is stored whole and cut by its length, so a byte is written without a branch.
constexpr std::array<std::uint64_t, 256> kEscapeForms = [] {
  std::array<std::uint64_t, 256> table{};
  const auto set = [&](unsigned char byte, std::string_view form) {
    std::uint64_t packed = std::uint64_t{form.size()} << 56;
    for (std::size_t i = 0; i < form.size(); ++i) {
      packed |= std::uint64_t{static_cast<unsigned char>(form[i])} << (8 * i);
    }
    table[byte] = packed;
  };
  constexpr std::string_view kControl[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (unsigned byte = 0; byte < 256; ++byte) table[byte] = (std::uint64_t{1} << 56) | byte;
  for (unsigned char byte = 0; byte < 32; ++byte) set(byte, kControl[byte]);
  set('"', "\\\"");
  set('\\', "\\\\");
  return table;
}();

std::uint64_t form_of(char byte) {
  return kEscapeForms[static_cast<unsigned char>(byte)];
}

std::size_t form_length(std::uint64_t form) {
  return static_cast<std::size_t>(form >> 56);
}

// Stores the form of each byte whole and moves on by its length: no branch per byte, which
// matters for markup dense with quotes and line ends.
char* write_escaped_bytes(char* write, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t form = form_of(bytes[i]);
    std::memcpy(write, &form, sizeof form);
    write += form_length(form);
  }
  return write;
}

// Plain words are copied whole, the others byte by byte. `write` needs room for six bytes per
// input byte plus eight.
char* write_escaped(char* write, std::string_view text) {
  std::size_t pos = 0;
  for (; pos + 8 <= text.size(); pos += 8) {
    const std::uint64_t word = load_word(text.data() + pos);
    if (json_special_mask(word) == 0) {
      std::memcpy(write, &word, sizeof word);
      write += 8;
    } else {
      write = write_escaped_bytes(write, text.data() + pos, 8);
    }
  }
  return write_escaped_bytes(write, text.data() + pos, text.size() - pos);
}

// Captured pages are megabytes long, so the escaped text is written straight into the string,
// a chunk at a time: room for the longest escape of every byte of a chunk is made before it is
// written (the string grows geometrically if it must), and the string is cut to what was
// written after it.
void append_escaped(std::string& out, std::string_view text) {
  constexpr std::size_t kChunk = 16 * 1024;
  constexpr std::size_t kLongestForm = 6;
  constexpr std::size_t kSlack = 8;  // an escape form is stored as a whole word
  for (std::size_t pos = 0; pos < text.size(); pos += kChunk) {
    const std::string_view chunk = text.substr(pos, kChunk);
    const std::size_t start = out.size();
    out.resize_and_overwrite(
        start + chunk.size() * kLongestForm + kSlack, [&](char* const buffer, std::size_t) {
          return static_cast<std::size_t>(write_escaped(buffer + start, chunk) - buffer);
        });
  }
}

void append_string(std::string& out, const std::string& text) {
  out.push_back('"');
  if (is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, utf8_lossy(text));
  }
  out.push_back('"');
}

template <class Number>
void append_number(std::string& out, Number number) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

}  // namespace

void append_compact_json(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object: {
      // The object's map is ordered by std::string comparison, which is byte order.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_compact_json(out, member);
      }
      out.push_back('}');
      return;
    }
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_compact_json(out, element);
      }
      out.push_back(']');
      return;
    }
    case Type::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case Type::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      return;
    case Type::number_unsigned:
      append_number(out, value.get<std::uint64_t>());
      return;
    case Type::number_integer:
      append_number(out, value.get<std::int64_t>());
      return;
    case Type::number_float:
    case Type::null:
    case Type::binary:
    case Type::discarded:
      // Details never carry these; the library's own form is correct for the first two.
      out.append(value.is_number_float() ? value.dump() : "null");
      return;
  }
}

}  // namespace velto

#include "fixtures.hpp"

#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace velto::bench {
namespace {

constexpr std::string_view kAsciiBlock =
    "<div class=\"row\" data-id=\"4711\"><a href=\"/items/4711?ref=list\">Item 4711</a>\n"
    "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
    "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
    "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p></div>\n";

// Every third or fourth byte needs an escape; a quarter of the characters are non-ASCII.
constexpr std::string_view kEscapedBlock =
    "<p title=\"\xc2\xab"
    "citation\xc2\xbb\">Gr\xc3\xbc\xc3\x9f"
    "e \"q\" \\ C:\\dir\\file\t"
    "\xe6\x9d\xb1\xe4\xba\xac \xe2\x82\xac"
    "5\n\xf0\x9f\x98\x80 caf\xc3\xa9 \xd0\x9c\xd0\xbe"
    "\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0\t\"x\"\r\n</p>\n";

// Fills with whole blocks, then ASCII filler, so that no multi-byte character is cut.
std::string repeat_to(std::string_view block, std::size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() + block.size() <= size) out.append(block);
  out.append(size - out.size(), 'x');
  return out;
}

}  // namespace

const char* kind_name(HtmlKind kind) {
  switch (kind) {
    case HtmlKind::ascii:
      return "ascii";
    case HtmlKind::escaped:
      return "escaped";
    case HtmlKind::escaped_raw:
      return "escaped, non-ASCII raw";
  }
  return "";
}

std::string make_html(HtmlKind kind, std::size_t size) {
  return repeat_to(kind == HtmlKind::ascii ? kAsciiBlock : kEscapedBlock, size);
}

std::string json_literal(HtmlKind kind, const std::string& html) {
  return nlohmann::json(html).dump(-1, ' ', kind == HtmlKind::escaped);
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velto-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& name, const std::string& content) const {
  std::ofstream file(path_ / name, std::ios::binary);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + (path_ / name).string());
}

}  // namespace velto::bench

#include "shell/percent_decode.hpp"

#include "common/text.hpp"

namespace velto {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 2 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const int high = kHexDigitValue[static_cast<unsigned char>(text[i + 1])];
    const int low = kHexDigitValue[static_cast<unsigned char>(text[i + 2])];
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>((high << 4) | low));
      i += 2;
      continue;
    }
    // The two bytes after the "%" must stand on their own as characters; a "%" that would
    // split a multi-byte character makes the whole text undecodable.
    if (!is_valid_utf8(text.substr(i + 1, 2))) return std::string(text);
    out.push_back('%');
  }
  if (!is_valid_utf8(out)) return std::string(text);
  return out;
}

}  // namespace velto

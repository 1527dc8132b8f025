#include "platform/windows/wide_text.hpp"

#include "common/text.hpp"

namespace velto::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide strings are UTF-16");

std::wstring to_wide(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD on the way.
  const std::u16string utf16 = utf8_to_utf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string from_wide(std::wstring_view text) {
  const std::u16string utf16(text.begin(), text.end());
  return utf16_to_utf8_lossy(utf16);
}

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace velto::platform

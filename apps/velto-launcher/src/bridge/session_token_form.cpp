#include "bridge/session_token_form.hpp"

#include <cstddef>

#include "common/outside_text.hpp"  // kTokenPrefix
#include "common/text.hpp"

namespace velto {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF in UTF-8
constexpr std::size_t kMinimumTokenBytes = 8;

}  // namespace

std::optional<std::string> check_session_token(std::string_view text) {
  text = trim_unicode_white_space(text);
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  text = trim_unicode_white_space(text);
  if (text.size() < kMinimumTokenBytes || !text.starts_with(kTokenPrefix)) return std::nullopt;
  return std::string(text);
}

}  // namespace velto

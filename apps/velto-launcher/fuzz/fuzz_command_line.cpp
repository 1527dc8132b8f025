// The process's command line comes from whoever starts the program, a launch link included.
// Two checks: any UTF-16 text splits into UTF-8 arguments without fault, and arguments quoted
// the way the C runtime expects come back exactly as they went in.

#include <string>
#include <vector>

#include "common/command_line.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"

namespace {

// The standard quoting for the C runtime's rule: quotes only when needed, backslashes doubled
// before a quote and at the end of a quoted argument.
void append_quoted(std::u16string& line, const std::u16string& argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos) {
    line += argument;
    return;
  }
  line.push_back(u'"');
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      line.append(backslashes * 2 + 1, u'\\');
    } else {
      line.append(backslashes, u'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, u'\\');
  line.push_back(u'"');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velto::fuzz::check;
  const std::string_view bytes = velto::fuzz::as_text(data, size);

  // 1. The raw input as UTF-16 code units, little-endian.
  std::u16string raw;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    raw.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  const auto split = velto::split_windows_command_line(raw);
  for (const std::string& argument : split) {
    check(velto::is_valid_utf8(argument), "an argument that is not UTF-8", bytes);
  }
  check(split.size() <= raw.size(), "more arguments than characters", bytes);

  // 2. The input as a list of UTF-8 arguments, quoted behind a program name, must split back.
  std::vector<std::string> arguments;
  for (const std::string& piece : velto::fuzz::split_at_nul(bytes)) {
    arguments.push_back(velto::utf8_lossy(piece));
  }
  std::u16string line = u"\"C:\\Program Files\\QOVA\\velto.exe\"";
  for (const std::string& argument : arguments) {
    line.push_back(u' ');
    append_quoted(line, velto::utf8_to_utf16(argument));
  }
  const auto round_trip = velto::split_windows_command_line(line);
  check(round_trip == arguments, "quoted arguments did not split back", bytes);
  return 0;
}

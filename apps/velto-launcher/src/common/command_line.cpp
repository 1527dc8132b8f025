#include "common/command_line.hpp"

#include <cstddef>

#include "common/text.hpp"

namespace velto {
namespace {

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// The program name: quotes only toggle quoting and are dropped, backslashes are ordinary.
// Returns the position of the first character after it and the blanks that follow.
std::size_t skip_program_name(std::u16string_view line) {
  std::size_t pos = 0;
  bool quoted = false;
  for (; pos < line.size(); ++pos) {
    const char16_t c = line[pos];
    if (c == u'"') {
      quoted = !quoted;
    } else if (is_blank(c) && !quoted) {
      break;
    }
  }
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  return pos;
}

}  // namespace

std::vector<std::string> split_windows_command_line(std::u16string_view line) {
  std::vector<std::string> arguments;
  std::size_t pos = skip_program_name(line);

  std::u16string current;
  bool in_argument = false;  // set by any character or quote, so "" gives an empty argument
  bool quoted = false;
  const auto finish = [&] {
    if (in_argument) arguments.push_back(utf16_to_utf8_lossy(current));
    current.clear();
    in_argument = false;
  };

  while (pos < line.size()) {
    const char16_t c = line[pos];
    if (is_blank(c) && !quoted) {
      finish();
      ++pos;
      continue;
    }
    in_argument = true;
    if (c == u'\\') {
      std::size_t run = 0;
      while (pos < line.size() && line[pos] == u'\\') {
        ++run;
        ++pos;
      }
      if (pos < line.size() && line[pos] == u'"') {
        // n backslashes before a quote give n/2 backslashes; an odd one escapes the quote.
        current.append(run / 2, u'\\');
        if (run % 2 == 1) {
          current.push_back(u'"');
          ++pos;
        }
        // With an even run the quote is handled as a quote on the next pass.
      } else {
        current.append(run, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (quoted && pos + 1 < line.size() && line[pos + 1] == u'"') {
        current.push_back(u'"');  // "" inside quotes: a literal quote, quoting stays on
        pos += 2;
      } else {
        quoted = !quoted;
        ++pos;
      }
      continue;
    }
    current.push_back(c);
    ++pos;
  }
  finish();
  return arguments;
}

}  // namespace velto

// The argument list comes from whoever starts the program or writes a launch link. The input is
// cut at NUL bytes into arguments. Every value the parser keeps must come from the arguments; a
// value given last must win, unless a launch link came before it, after which nothing counts.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "main/launch_args.hpp"
#include "shell/percent_decode.hpp"

namespace {

bool is_link(std::string_view argument) {
  return argument.starts_with("qova-velto://") || argument.starts_with("velto://");
}

// Every text an argument list could hand over as a value: whole arguments, the rest after
// "--x=", and decoded launch-query values.
std::set<std::string> possible_values(const std::vector<std::string>& arguments) {
  std::set<std::string> values(arguments.begin(), arguments.end());
  for (const std::string_view argument : arguments) {
    if (const auto equals = argument.find('='); equals != std::string_view::npos) {
      values.emplace(argument.substr(equals + 1));
    }
    if (!is_link(argument)) continue;
    const auto question = argument.find('?');
    if (question == std::string_view::npos) continue;
    std::string_view query = argument.substr(question + 1);
    for (;;) {
      const auto amp = query.find('&');
      const std::string_view piece = query.substr(0, amp);
      if (const auto equals = piece.find('='); equals != std::string_view::npos) {
        values.insert(velto::percent_decode(piece.substr(equals + 1)));
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velto::fuzz::check;
  const std::string_view text = velto::fuzz::as_text(data, size);
  std::vector<std::string> arguments = velto::fuzz::split_at_nul(text);

  velto::fuzz::LineRecorder recorder;
  const velto::LaunchArgs args = velto::parse_launch_args(arguments);

  const auto values = possible_values(arguments);
  if (args.api) check(values.contains(*args.api), "an api no argument gave", text);
  if (args.token) check(values.contains(*args.token), "a token no argument gave", text);
  for (const std::string& url : args.open_urls) {
    check(values.contains(url), "a page no argument gave", text);
  }
  check(args.open_urls.size() <= arguments.size(), "more pages than arguments", text);
  for (const std::string& line : recorder.lines) {
    check(line.starts_with("[QOVA Velto] ") && line.ends_with("\n"), "a malformed line", text);
  }

  // "--open=" absorbs a dangling value-taking flag, so the "--api=" and "--token=" after it
  // are read as flags and, coming last, win — unless a launch link was read, after which every
  // argument is ignored and the result stays exactly what it was.
  arguments.insert(arguments.end(), {"--open=", "--api=last-api", "--token=last-token"});
  const velto::LaunchArgs last = velto::parse_launch_args(arguments);
  const bool last_won = last.api == "last-api" && last.token == "last-token";
  const bool unchanged =
      last.api == args.api && last.token == args.token && last.open_urls == args.open_urls;
  check(last_won || unchanged, "later arguments half counted", text);
  check(last_won || std::ranges::any_of(arguments, is_link),
        "the last api or token given did not win with no link before it", text);
  check(!last_won ||
            (last.open_urls.size() >= args.open_urls.size() &&
             std::equal(args.open_urls.begin(), args.open_urls.end(), last.open_urls.begin())),
        "pages given earlier changed when more arguments followed", text);
  return 0;
}

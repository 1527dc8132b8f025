#include "main/launch_args.hpp"

#include <cstddef>
#include <string_view>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "shell/percent_decode.hpp"

namespace velto {
namespace {

// Only the query of a launch link is read; scheme, host and path are ignored. `index` is the
// link's place among the arguments.
void read_launch_link(std::string_view link, std::size_t index, LaunchArgs& args) {
  const std::size_t question = link.find('?');
  if (question == std::string_view::npos) return;
  std::string_view query = link.substr(question + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t equals = piece.find('=');
    if (!piece.empty() && equals != std::string_view::npos) {
      const std::string_view key = piece.substr(0, equals);
      const std::string_view value = piece.substr(equals + 1);
      if (key == "api") {
        args.api = percent_decode(value);
        args.api_from_link = true;
      } else if (key == "token") {
        args.token = percent_decode(value);
        // The value as written, percent-encoded: that is what the command line holds.
        args.secrets.push_back(
            {index, static_cast<std::size_t>(value.data() - link.data()), value.size()});
      } else {
        log_line("ignoring launch query key " + quote_outside(key));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

LaunchArgs parse_launch_args(const std::vector<std::string>& arguments) {
  LaunchArgs args;
  bool value_of_token_flag = false;  // the previous argument was an unknown token-like flag
  bool after_link = false;
  const auto ignore = [&](std::size_t index, std::string_view argument, bool hide_whole) {
    // "-token VALUE": the value is as secret as the flag says, whatever it looks like; it is
    // kept out of the lines and blanked like a token.
    log_line("ignoring argument " + (hide_whole ? std::string("'…'") : quote_outside(argument)));
    if (hide_whole) args.secrets.push_back({index, 0, argument.size()});
    value_of_token_flag = is_bare_token_flag(argument);
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const bool hide_whole = std::exchange(value_of_token_flag, false);
    if (after_link) {
      // A link arrives as the registered command's one argument; anything after it came from
      // the link's own text (a raw quote splits it), never from the local user.
      ignore(i, argument, hide_whole);
    } else if (argument.starts_with("qova-velto://") || argument.starts_with("velto://")) {
      read_launch_link(argument, i, args);
      after_link = true;
    } else if (argument == "--api" || argument == "--open" || argument == "--token") {
      if (i + 1 == arguments.size()) {
        log_line(std::string(argument).append(" given without a value"));
        continue;
      }
      // The value is consumed whatever it looks like, even "--..." or a launch link.
      const std::string& value = arguments[++i];
      if (argument == "--api") {
        args.api = value;
        args.api_from_link = false;
      } else if (argument == "--open") {
        args.open_urls.push_back(value);
      } else {
        args.token = value;
        args.secrets.push_back({i, 0, value.size()});
      }
    } else if (argument.starts_with("--token=")) {
      args.token = std::string(argument.substr(8));
      args.secrets.push_back({i, 8, argument.size() - 8});
    } else if (argument.starts_with("--open=")) {
      args.open_urls.emplace_back(argument.substr(7));
    } else if (argument.starts_with("--api=")) {
      args.api = std::string(argument.substr(6));
      args.api_from_link = false;
    } else {
      ignore(i, argument, hide_whole);
    }
  }
  return args;
}

}  // namespace velto

#include "main/prepare_launch.hpp"

#include <utility>

#include "main/api_base.hpp"
#include "main/launch_args.hpp"
#include "main/protocol_registration.hpp"
#include "main/session_token.hpp"
#include "main/web_root.hpp"

namespace velto {

std::optional<LaunchConfig> prepare_launch(const platform::OsServices& os) {
  register_protocol(os);
  auto web_root = find_web_root(os);
  if (!web_root) return std::nullopt;
  // Read only now, so that a launch link's token is not stored when there is nothing to show.
  LaunchArgs args = parse_launch_args(os.arguments());
  // Every local user can read the command line for as long as the launcher runs.
  os.blank_arguments(args.secrets);
  LaunchConfig config;
  config.web_root = std::move(*web_root);
  // The API base is settled first (its lines still follow the token's) because a stored
  // token may go only to the API base it came with when a launch link names one.
  ApiBaseChoice api = choose_api_base(os, args.api);
  config.session_token = resolve_session_token(
      os, args.token, {.text = api.api_base, .from_link = api.from_launch && args.api_from_link});
  log_api_base(api);
  config.api_from_arguments = api.from_launch;
  config.token_from_arguments = args.token && check_session_token(*args.token).has_value();
  config.api_base = std::move(api.api_base);
  config.open_urls = std::move(args.open_urls);
  return config;
}

}  // namespace velto

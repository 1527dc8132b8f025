#include "bridge/handed_launch.hpp"

#include <charconv>
#include <exception>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/http_url.hpp"
#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "bridge/session_token_form.hpp"
#include "platform/instance_channel.hpp"

namespace velto {
namespace {

using nlohmann::json;

std::unexpected<std::string> refuse(std::string reason) {
  return std::unexpected(std::move(reason));
}

constexpr std::pair<HandOverVerdict, std::string_view> kVerdictWords[] = {
    {HandOverVerdict::accepted, "accepted "},
    {HandOverVerdict::refused, "refused "},
    {HandOverVerdict::busy, "busy "},
};

}  // namespace

std::string encode_handed_launch(const HandedLaunch& launch) {
  json message = json::object();
  if (launch.api_base) message["api"] = *launch.api_base;
  if (launch.session_token) message["token"] = *launch.session_token;
  if (!launch.open_urls.empty()) message["open"] = launch.open_urls;
  // Arguments need not be valid UTF-8; the receiver's reader would refuse them whole.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<HandedLaunch, std::string> decode_handed_launch(std::string_view message) {
  if (message.size() > platform::kHandOverMessageLimit) {
    return refuse("more than " + std::to_string(platform::kHandOverMessageLimit) + " bytes");
  }
  // The reader would skip a byte-order mark and stop at a NUL; neither belongs in the message.
  if (message.starts_with("\xEF\xBB\xBF") || message.find('\0') != std::string_view::npos) {
    return refuse("not a JSON object");
  }
  std::set<std::string> seen;
  bool repeated = false;
  const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event,
                                                json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      repeated |= !seen.insert(parsed.get<std::string>()).second;
    }
    return true;
  };
  json value;
  try {
    value = json::parse(message.begin(), message.end(), note_keys, /*allow_exceptions=*/false);
  } catch (const std::exception&) {
    return refuse("not a JSON object");
  }
  if (!value.is_object()) return refuse("not a JSON object");
  if (repeated) return refuse("a member given twice");

  HandedLaunch launch;
  for (const auto& [key, member] : value.items()) {
    if (key == "api") {
      if (!member.is_string()) return refuse("\"api\" is not a string");
      const auto& api = member.get_ref<const std::string&>();
      // The sender normalised it; anything else did not come from a launcher.
      if (normalize_http_url(api) != api) return refuse("\"api\" is not an http(s) URL");
      launch.api_base = api;
    } else if (key == "open") {
      if (!member.is_array()) return refuse("\"open\" is not a list");
      // One refusal for the whole message, not one line for each page past the cap.
      if (member.size() > kHandOverPageLimit) {
        return refuse("more than " + std::to_string(kHandOverPageLimit) + " pages");
      }
      for (const auto& url : member) {
        if (!url.is_string()) return refuse("\"open\" holds something other than text");
        launch.open_urls.push_back(url.get<std::string>());
      }
    } else if (key != "token") {
      return refuse("unknown member " + quote_outside(key));
    }
  }
  if (const auto token = value.find("token"); token != value.end()) {
    if (!token->is_string()) return refuse("\"token\" is not a string");
    const auto& text = token->get_ref<const std::string&>();
    if (check_session_token(text) != text) return refuse("\"token\" is not a session token");
    launch.session_token = text;
  }
  return launch;
}

std::string hand_over_reply(HandOverVerdict verdict, std::uint64_t pid) {
  for (const auto& [known, word] : kVerdictWords) {
    if (known == verdict) return std::string(word) + std::to_string(pid);
  }
  return "refused " + std::to_string(pid);
}

std::expected<HandOverAnswer, std::string> parse_hand_over_reply(std::string_view reply) {
  HandOverAnswer answer;
  std::string_view rest;
  bool known = false;
  for (const auto& [verdict, word] : kVerdictWords) {
    if (reply.starts_with(word)) {
      answer.verdict = verdict;
      rest = reply.substr(word.size());
      known = true;
      break;
    }
  }
  if (!known) return refuse("an answer that is not a launcher's");
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), answer.pid);
  if (error != std::errc{} || end != rest.data() + rest.size() || rest.empty() || answer.pid == 0) {
    return refuse("an answer that is not a launcher's");
  }
  return answer;
}

HandOverReceiver::HandOverReceiver(platform::EventProxy proxy, std::uint64_t own_pid,
                                   std::function<Clock::time_point()> now)
    : proxy_(std::move(proxy)), own_pid_(own_pid), now_(std::move(now)) {}

bool HandOverReceiver::admit() {
  const auto now = now_();
  if (now - window_start_ >= std::chrono::seconds(1)) {
    window_start_ = now;
    in_window_ = 0;
    flood_reported_ = false;
  }
  if (in_window_ >= kPerSecond) return false;
  ++in_window_;
  return true;
}

std::string HandOverReceiver::receive(std::string message) {
  // Counted before reading, so that a flood of garbage costs no more than a flood of good ones.
  // "Busy", not "refused": a real start caught in someone's flood asks again and gets through.
  if (!admit()) {
    if (!flood_reported_) {
      flood_reported_ = true;
      log_line("hand-over busy: more than " + std::to_string(kPerSecond) +
               " in a second (the rest of this second are answered busy without a line)");
    }
    return hand_over_reply(HandOverVerdict::busy, own_pid_);
  }
  auto launch = decode_handed_launch(message);
  if (!launch) {
    log_line("hand-over refused: " + launch.error());
    return hand_over_reply(HandOverVerdict::refused, own_pid_);
  }
  if (auto posted = proxy_.post(std::move(*launch)); !posted) {
    log_line("hand-over refused: the launcher is closing");
    return hand_over_reply(HandOverVerdict::refused, own_pid_);
  }
  return hand_over_reply(HandOverVerdict::accepted, own_pid_);
}

}  // namespace velto

#include "main/session_token.hpp"

#include <cstddef>

#include "common/diagnostics.hpp"
#include "common/path_text.hpp"
#include "common/text.hpp"

namespace velto {
namespace {

std::string session_folder(const platform::OsServices& os) {
  return join_path(os.local_data_folder(), "qova-velto", os.path_separator());
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {  // a lone last byte is ignored
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(little_endian ? static_cast<char16_t>(first | (second << 8))
                                  : static_cast<char16_t>((first << 8) | second));
  }
  return utf16_to_utf8_lossy(units);
}

}  // namespace

std::string decode_token_file(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
  return utf8_lossy(bytes);
}

std::string session_token_path(const platform::OsServices& os) {
  return join_path(session_folder(os), "session.token", os.path_separator());
}

std::string session_api_path(const platform::OsServices& os) {
  return join_path(session_folder(os), "session.api", os.path_separator());
}

namespace {

// A folder others could write would let them plant or swap the token; ours is made private,
// anyone else's is not used.
bool session_folder_usable(const platform::OsServices& os) {
  const std::string folder = session_folder(os);
  const auto secured = os.secure_private_folder(folder);
  if (!secured) {
    log_line("session dir refused: " + folder + ": " + secured.error());
    return false;
  }
  if (*secured) log_line("session dir " + folder + " was open to others: made private");
  return true;
}

// Whether the stored token may go to this API base: always for the local user's own choice
// (flags, environment, default); for a link's only when it is the one stored with the token.
bool bound_to(const platform::OsServices& os, const ApiBaseInForce& api_base) {
  if (!api_base.from_link) return true;
  const std::string path = session_api_path(os);
  if (os.is_symbolic_link(path)) return false;
  const auto stored = os.read_file(path);
  return stored && *stored == api_base.text;
}

}  // namespace

std::optional<std::string> load_stored_token(const platform::OsServices& os,
                                             const ApiBaseInForce& api_base) {
  const std::string path = session_token_path(os);
  if (!session_folder_usable(os)) return std::nullopt;
  if (os.is_symbolic_link(path)) {
    log_line("Ignoring " + path + ": a symbolic link is not followed");
    return std::nullopt;
  }
  const auto bytes = os.read_file(path);
  if (!bytes) return std::nullopt;
  auto token = check_session_token(decode_token_file(*bytes));
  if (!token) {
    log_line("Ignoring " + path + ": not a " + std::string(kTokenPrefix) + " session token");
    return std::nullopt;
  }
  if (!bound_to(os, api_base)) {
    log_line("stored token not used: launch link names another API base");
    return std::nullopt;
  }
  log_line("Session token loaded from " + path);
  return token;
}

void store_launch_token(const platform::OsServices& os, const std::string& token,
                        std::string_view api_base) {
  if (const auto made = os.create_directories(session_folder(os)); !made) {
    log_line("could not create session dir: " + made.error());
    return;
  }
  if (!session_folder_usable(os)) return;
  const std::string path = session_token_path(os);
  const std::string api_path = session_api_path(os);
  if (os.is_symbolic_link(path)) {
    log_line("could not store launch token: " + path + " is a symbolic link");
    return;
  }
  const auto stored_api = os.read_file(api_path);
  const bool api_same = stored_api && *stored_api == api_base && !os.is_symbolic_link(api_path);
  bool token_same = false;
  if (const auto bytes = os.read_file(path)) {
    token_same = trim_unicode_white_space(decode_token_file(*bytes)) == token;
  }
  if (token_same && api_same) return;  // unchanged: no write, no line
  if (!token_same) {
    // Unbind first: should a later step fail, the old binding never pairs with a new token.
    if (stored_api) {
      if (const auto cleared = os.replace_file(api_path, ""); !cleared) {
        log_line("could not store launch token: " + cleared.error());
        return;
      }
    }
    if (const auto written = os.replace_file(path, token); !written) {
      log_line("could not store launch token: " + written.error());
      return;
    }
  }
  if (const auto bound = os.replace_file(api_path, api_base); !bound) {
    log_line("could not store launch token: " + bound.error());
    return;
  }
  if (!token_same) log_line("Launch token stored for direct launch: " + path);
}

std::optional<std::string> resolve_session_token(const platform::OsServices& os,
                                                 const std::optional<std::string>& launch_token,
                                                 const ApiBaseInForce& api_base) {
  if (!launch_token) return load_stored_token(os, api_base);
  auto token = check_session_token(*launch_token);
  if (!token) {
    log_line("launch token failed validation - falling back to stored file");
    return load_stored_token(os, api_base);
  }
  store_launch_token(os, *token, api_base.text);
  return token;
}

}  // namespace velto

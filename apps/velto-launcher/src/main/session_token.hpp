#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/session_token_form.hpp"
#include "common/outside_text.hpp"  // kTokenPrefix
#include "platform/os.hpp"

namespace velto {

// The token file's bytes as text: UTF-16 LE or BE after their byte-order mark, else UTF-8
// (a UTF-8 byte-order mark stays as U+FEFF). Invalid sequences become U+FFFD.
std::string decode_token_file(std::string_view bytes);

// "{local data folder}/qova-velto/session.token", joined with the platform's separator.
std::string session_token_path(const platform::OsServices& os);

// "{local data folder}/qova-velto/session.api": the API base the stored token arrived with.
std::string session_api_path(const platform::OsServices& os);

// The API base in force and whether a launch link chose it (a link may only be handed the
// stored token when it names the API base the token came with).
struct ApiBaseInForce {
  std::string text;
  bool from_link = false;
};

// Reads and checks the stored token; logs a line whenever a file was read. With an API base
// from a launch link, the token is used only when it was stored with that same API base.
std::optional<std::string> load_stored_token(const platform::OsServices& os,
                                             const ApiBaseInForce& api_base = {});

// Keeps a checked launch token, bound to the API base it arrived with, for later starts;
// leaves identical files untouched.
void store_launch_token(const platform::OsServices& os, const std::string& token,
                        std::string_view api_base);

// The session token for this start: the launch token when it passes the check (and is then
// stored), otherwise the stored one.
std::optional<std::string> resolve_session_token(const platform::OsServices& os,
                                                 const std::optional<std::string>& launch_token,
                                                 const ApiBaseInForce& api_base);

}  // namespace velto

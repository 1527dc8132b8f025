#include "shell/scheme_server.hpp"

#include <array>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "shell/percent_decode.hpp"

namespace velto {
namespace {

constexpr std::string_view kRootPrefix = "velto://localhost/";
constexpr std::string_view kHostPrefix = "velto://localhost";

struct ContentType {
  std::string_view ending;
  std::string_view value;
};

// Compared in this order against the end of the decoded path, case-sensitively.
constexpr std::array<ContentType, 7> kContentTypes{{
    {".html", "text/html"},
    {".js", "application/javascript"},
    {".wasm", "application/wasm"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
}};

std::string_view content_type_for(std::string_view path) {
  for (const auto& [ending, value] : kContentTypes) {
    if (path.ends_with(ending)) return value;
  }
  return "application/octet-stream";
}

// The request path: the URI without its scheme, host and query; the bare root is the index.
std::string_view request_path(std::string_view uri) {
  std::string_view path;
  if (uri.starts_with(kRootPrefix)) {
    path = uri.substr(kRootPrefix.size());
  } else if (uri.starts_with(kHostPrefix)) {
    path = uri.substr(kHostPrefix.size());
  }
  path = path.substr(0, path.find('?'));
  if (path.empty() || path == "/") return "index.html";
  return path;
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

std::vector<std::string_view> split_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i])) continue;
    const std::string_view piece = path.substr(start, i - start);
    if (!piece.empty() && piece != ".") pieces.push_back(piece);
    start = i + 1;
  }
  return pieces;
}

std::string build_file_path(const std::string& web_root, char separator,
                            const std::vector<std::string_view>& pieces) {
  std::string path = web_root;
  for (const std::string_view piece : pieces) {
    if (path.empty() || path.back() != separator) path.push_back(separator);
    path.append(piece);
  }
  return path;
}

bool leaves_web_root(std::string_view decoded, const std::vector<std::string_view>& pieces) {
  if (!decoded.empty() && is_separator(decoded.front())) return true;
  if (decoded.find(':') != std::string_view::npos) return true;
  for (const std::string_view piece : pieces) {
    if (piece == "..") return true;
  }
  // A NUL (from "%00") would cut the name short at the system call and open another file than
  // the one whose ending chose the content type; no file system accepts such a name.
  return decoded.find('\0') != std::string_view::npos;
}

platform::SchemeResponse not_found(const std::string& file_path) {
  log_line("404: " + redact_outside(file_path));
  return {.status = 404, .headers = {}, .body = "Not Found"};
}

}  // namespace

platform::SchemeResponse serve_scheme_request(const platform::OsServices& os,
                                              const std::string& web_root,
                                              std::string_view request_uri) {
  const std::string decoded = percent_decode(request_path(request_uri));
  const auto pieces = split_pieces(decoded);
  const std::string file_path = build_file_path(web_root, os.path_separator(), pieces);
  if (leaves_web_root(decoded, pieces)) return not_found(file_path);

  auto content = os.read_file(file_path);
  if (!content) return not_found(file_path);

  platform::SchemeResponse response;
  response.status = 200;
  response.headers = {
      {"Content-Type", std::string(content_type_for(decoded))},
      {"Access-Control-Allow-Origin", "*"},
      {"Cache-Control", "no-store, no-cache, must-revalidate, max-age=0"},
      {"Pragma", "no-cache"},
      {"Expires", "0"},
  };
  response.body = std::move(*content);
  return response;
}

}  // namespace velto

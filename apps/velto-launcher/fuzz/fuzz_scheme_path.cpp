// Request URIs reach the scheme server from the shell page and everything it loads. Whatever
// the URI, every file the server would open must lie inside the web root, for both path forms
// (Linux and Windows); and the http(s) URL rule must be idempotent on the same text.

#include <expected>
#include <string>
#include <vector>

#include "bridge/http_url.hpp"
#include "common/text.hpp"
#include "fakes/recording_os.hpp"
#include "fuzz_support.hpp"
#include "shell/scheme_server.hpp"

namespace {

// No piece that climbs, no stray drive or stream name, no NUL: the path names a place below
// the root and nothing else.
void check_inside(std::string_view path, std::string_view root, char separator,
                  std::string_view input) {
  using velto::fuzz::check;
  // The root itself (a request for "." alone) is a folder, which no read accepts.
  if (path == root) return;
  check(path.starts_with(root) && path.size() > root.size() && path[root.size()] == separator,
        "a file path outside the web root", input);
  std::string_view rest = path.substr(root.size() + 1);
  check(rest.find('\0') == std::string_view::npos, "a file path with a NUL", input);
  if (separator == '\\') {
    check(rest.find(':') == std::string_view::npos, "a Windows path with a ':'", input);
    check(rest.find('/') == std::string_view::npos, "a Windows path with a '/'", input);
  }
  for (;;) {
    const auto end = rest.find(separator);
    const std::string_view piece = rest.substr(0, end);
    check(!piece.empty() && piece != "." && piece != "..", "a path piece that climbs", input);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velto::fuzz::check;
  const std::string_view text = velto::fuzz::as_text(data, size);

  struct Form {
    char separator;
    std::string root;
  };
  for (const Form& form : {Form{'/', "/srv/velto/web"}, Form{'\\', "C:\\Velto\\web"}}) {
    // Both as sent and behind the scheme's own prefix, which is how the web view hands it over.
    for (const std::string& uri : {std::string(text), "velto://localhost/" + std::string(text)}) {
      bool readable = true;
      const std::string content = "body";
      const velto::testing::RecordingOs os(
          velto::testing::fake_os_with_separator(form.separator),
          [&](const std::string&) -> std::expected<std::string, std::string> {
            if (!readable) return std::unexpected("No such file or directory (os error 2)");
            return content;
          });
      velto::fuzz::LineRecorder recorder;
      const auto response = velto::serve_scheme_request(os, form.root, uri);
      check(os.reads.size() <= 1, "more than one file read for one request", text);
      for (const std::string& path : os.reads) check_inside(path, form.root, form.separator, text);
      if (response.status == 200) {
        check(os.reads.size() == 1 && response.body == content, "200 without the file", text);
        check(response.headers.size() == 5, "a 200 response without its headers", text);
      } else {
        check(response.status == 404 && response.body == "Not Found" && response.headers.empty(),
              "a failure that is not the not-found response", text);
        check(recorder.lines.size() == 1 && recorder.lines[0].starts_with("[QOVA Velto] 404: "),
              "a 404 without its line", text);
      }

      // A missing file ends in the not-found response as well.
      readable = false;
      const auto missing = velto::serve_scheme_request(os, form.root, uri);
      check(missing.status == 404 && missing.body == "Not Found", "a missing file served", text);
    }
  }

  if (const auto url = velto::normalize_http_url(text)) {
    // Blanks are trimmed once, before the slashes go, so "…/ /" keeps the blank that the last
    // slash uncovered, and only such a result is changed by a second pass.
    if (velto::trim_unicode_white_space(*url) == *url) {
      check(velto::normalize_http_url(*url) == url, "normalize_http_url is not idempotent", text);
    } else {
      const auto again = velto::normalize_http_url(*url);
      check(!again || again->size() < url->size(), "a second pass grew the url", text);
    }
    check(url->size() >= 9 && url->size() <= text.size(), "a normalised url of odd size", text);
    check(text.find(*url) != std::string_view::npos, "a normalised url the text does not hold",
          text);
  }
  return 0;
}

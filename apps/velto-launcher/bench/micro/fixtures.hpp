#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velto::bench {

inline constexpr std::size_t kMiB = 1024 * 1024;

// The kinds of captured page the capture path sees.
enum class HtmlKind {
  // Markup and prose in ASCII; only attribute quotes and line ends need escapes.
  ascii,
  // Quotes, backslashes, tabs and line ends everywhere, and text in several scripts.
  escaped,
  // The same page as `escaped`, its result text keeping non-ASCII characters as they are (as
  // JSON.stringify writes them); only decoding differs.
  escaped_raw,
};

const char* kind_name(HtmlKind kind);

// A page of exactly `size` bytes of valid UTF-8 markup of the given kind.
std::string make_html(HtmlKind kind, std::size_t size);

// `html` as the web view returns a script's string value: a JSON string literal. The escaped
// kind comes with every non-ASCII character as a \u escape (surrogate pairs included), as a
// web view that keeps its results in ASCII sends it; the others keep them as UTF-8.
std::string json_literal(HtmlKind kind, const std::string& html);

// A private folder under the system's temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace velto::bench

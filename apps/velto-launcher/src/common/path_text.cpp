#include "common/path_text.hpp"

#include <cstddef>

namespace velto {

std::string join_path(std::string_view base, std::string_view relative, char separator) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != separator) joined.push_back(separator);
  joined.append(relative);
  return joined;
}

std::string parent_folder(std::string_view path, char separator) {
  // Windows paths may also use "/", which the system accepts as a separator.
  const std::size_t last = separator == '\\' ? path.find_last_of("\\/") : path.rfind(separator);
  if (last == std::string_view::npos || last + 1 == path.size()) return ".";
  const std::string_view folder = path.substr(0, last);
  // Keep the separator of a root ("/", "C:\", "\\?\C:\") so the parent stays that root.
  if (folder.empty() || folder.back() == ':' || folder.back() == separator)
    return std::string(path.substr(0, last + 1));
  return std::string(folder);
}

}  // namespace velto

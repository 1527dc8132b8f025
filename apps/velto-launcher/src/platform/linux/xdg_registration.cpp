#include "platform/linux/xdg_registration.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "platform/linux/files.hpp"
#include "platform/linux/os_error.hpp"

namespace velto::platform {
namespace {

constexpr std::string_view kSchemeKey = "x-scheme-handler/qova-velto";
constexpr std::string_view kDefaultsGroup = "[Default Applications]";

// ---- Text ----------------------------------------------------------------------------------

bool needs_quoting(std::string_view argument) {
  // The Desktop Entry reserved characters, plus "=", which an unquoted program path may not hold.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`=";
  return argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
}

std::string quote_exec_argument(std::string_view argument) {
  std::string out;
  const bool quoted = needs_quoting(argument);
  if (quoted) out.push_back('"');
  for (const char c : argument) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  if (quoted) out.push_back('"');
  return out;
}

// The string-value escapes of the key file format, applied on top of the Exec quoting.
std::string escape_string_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

struct Line {
  std::string_view body;    // without the line end
  std::string_view ending;  // "\n", "\r\n" or "" for a last line without one
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) {
      lines.push_back({text, {}});
      break;
    }
    std::size_t body_end = newline;
    if (body_end > 0 && text[body_end - 1] == '\r') --body_end;
    lines.push_back({text.substr(0, body_end), text.substr(body_end, newline + 1 - body_end)});
    text.remove_prefix(newline + 1);
  }
  return lines;
}

bool is_group_header(std::string_view trimmed) {
  return trimmed.starts_with('[') && trimmed.ends_with(']');
}

bool is_scheme_key_line(std::string_view trimmed) {
  if (trimmed.starts_with('#')) return false;
  const auto equals = trimmed.find('=');
  return equals != std::string_view::npos && trim_blanks(trimmed.substr(0, equals)) == kSchemeKey;
}

// ---- Files ---------------------------------------------------------------------------------

std::string file_error(std::string_view what, const std::string& path, int code) {
  return std::string(what) + " " + path + ": " + os_error_text(code);
}

// An absolute folder from `variable`, else $HOME (or the password database's home) joined
// with `fallback`. Relative values are ignored, as the base-directory rules ask.
std::expected<std::string, std::string> xdg_folder(const char* variable,
                                                   std::string_view fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::string(value);
  }
  std::string home;
  if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') {
    home = value;
  } else if (const passwd* entry = ::getpwuid(::getuid());
             entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    home = entry->pw_dir;
  } else {
    return std::unexpected("no home folder for $" + std::string(variable) +
                           ": neither it nor $HOME is an absolute path");
  }
  return join_path(home, fallback, '/');
}

// Creates `path` and its missing parents; folders made here are private to the user.
std::expected<void, std::string> make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(file_error("could not create", prefix, errno));
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(file_error("no folder", path, errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(file_error("not a folder:", path, ENOTDIR));
  return {};
}

// Nothing when the file does not exist.
std::expected<std::optional<std::string>, std::string> read_existing(const std::string& path) {
  linux_files::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(file_error("could not read", path, errno));
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(file_error("could not read", path, errno));
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return content;
}

std::expected<void, std::string> replace_file(const std::string& path, std::string_view content,
                                              mode_t mode) {
  if (const int error = linux_files::replace_file_atomically(path, content, mode)) {
    return std::unexpected(file_error("could not write", path, error));
  }
  return {};
}

// A symbolic link (a dotfiles checkout, say) is followed so that its target is edited and the
// link stays in place.
std::string resolve_link(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::expected<void, std::string> write_desktop_entry(const std::string& exe) {
  const auto data_home = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!data_home) return std::unexpected(data_home.error());
  const std::string folder = join_path(*data_home, "applications", '/');
  if (auto made = make_folders(folder); !made) return made;
  const std::string path = join_path(folder, kDesktopEntryName, '/');
  // A desktop entry must be UTF-8; a path that is not cannot be named in one.
  if (!is_valid_utf8(exe)) {
    return std::unexpected("could not write " + path + ": the executable path " + utf8_lossy(exe) +
                           " is not valid UTF-8");
  }
  return replace_file(path, desktop_entry_text(exe), 0644);
}

std::expected<void, std::string> write_default_handler() {
  const auto config_home = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!config_home) return std::unexpected(config_home.error());
  if (auto made = make_folders(*config_home); !made) return made;
  const std::string path = resolve_link(join_path(*config_home, "mimeapps.list", '/'));
  const auto existing = read_existing(path);
  if (!existing) return std::unexpected(existing.error());
  // The rename below would replace the file whatever its own permissions say; a list its owner
  // made read-only is left as it is.
  if (existing->has_value()) {
    linux_files::UniqueFd probe{::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)};
    if (probe.get() < 0) return std::unexpected(file_error("could not write", path, errno));
  }

  mode_t mode = 0644;
  if (struct stat info{}; existing->has_value() && ::stat(path.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  }
  return replace_file(path, with_default_scheme_handler(existing->value_or(""), kDesktopEntryName),
                      mode);
}

}  // namespace

std::string desktop_exec_value(std::string_view exe) {
  return escape_string_value(quote_exec_argument(exe)) + " %u";
}

std::string desktop_entry_text(std::string_view exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=QOVA Velto\n"
         "Exec=" +
         desktop_exec_value(exe) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/qova-velto;\n";
}

std::string with_default_scheme_handler(std::string_view mimeapps, std::string_view desktop_id) {
  const std::string entry = std::string(kSchemeKey) + "=" + std::string(desktop_id);
  const auto lines = split_lines(mimeapps);

  // Where the key already stands under the group, it is replaced in place; otherwise it goes
  // right after the group's first header.
  bool key_present = false;
  bool in_defaults = false;
  for (const Line& line : lines) {
    const auto trimmed = trim_blanks(line.body);
    if (is_group_header(trimmed)) {
      in_defaults = trimmed == kDefaultsGroup;
    } else if (in_defaults && is_scheme_key_line(trimmed)) {
      key_present = true;
    }
  }

  std::string out;
  out.reserve(mimeapps.size() + entry.size() + kDefaultsGroup.size() + 4);
  bool written = false;
  in_defaults = false;
  for (const Line& line : lines) {
    const auto trimmed = trim_blanks(line.body);
    if (is_group_header(trimmed)) {
      in_defaults = trimmed == kDefaultsGroup;
      out.append(line.body).append(line.ending);
      if (in_defaults && !key_present && !written) {
        if (line.ending.empty()) out.push_back('\n');
        out.append(entry).append(line.ending.empty() ? "\n" : line.ending);
        written = true;
      }
    } else if (in_defaults && is_scheme_key_line(trimmed)) {
      // Later copies would override the first in some readers; only one remains.
      if (!written) out.append(entry).append(line.ending);
      written = true;
    } else {
      out.append(line.body).append(line.ending);
    }
  }
  if (!written) {
    if (!out.empty() && !out.ends_with('\n')) out.push_back('\n');
    out.append(kDefaultsGroup).append("\n").append(entry).append("\n");
  }
  return out;
}

std::expected<void, std::string> register_xdg_scheme_handler(const std::string& exe) {
  if (auto entry = write_desktop_entry(exe); !entry) return entry;
  return write_default_handler();
}

}  // namespace velto::platform

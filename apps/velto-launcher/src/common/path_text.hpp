#pragma once

#include <string>
#include <string_view>

namespace velto {

// `base`, the separator (unless `base` is empty or already ends with it) and `relative`
// exactly as written: nothing is resolved or normalised.
std::string join_path(std::string_view base, std::string_view relative, char separator);

// The folder part of `path` ("/opt/app" for "/opt/app/velto", "/" for "/velto", "C:\" for
// "C:\app.exe"), or "." when it has none.
std::string parent_folder(std::string_view path, char separator);

}  // namespace velto

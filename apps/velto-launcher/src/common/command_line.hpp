#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Splits a Windows command line (as GetCommandLineW returns it) by the Microsoft C runtime's
// rules and returns the arguments after the program name as UTF-8.
//
// An argument that is not valid Unicode (it holds an unpaired surrogate) is kept, with each
// unpaired surrogate replaced by U+FFFD: the launcher never fails on it and the arguments
// around it are read as usual. The same rule applies on Linux, where bytes that are not UTF-8
// become U+FFFD.
std::vector<std::string> split_windows_command_line(std::u16string_view command_line);

}  // namespace velto

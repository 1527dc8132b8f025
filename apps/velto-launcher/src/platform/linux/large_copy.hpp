#pragma once

#include <string>
#include <string_view>

namespace velto::platform::gtk {

// A copy of `bytes` in a new string. A page-sized one asks the kernel for huge pages for its new
// memory first: each first touch of fresh memory is a fault, which on virtual machines costs
// more than the copy itself, and a huge page takes one fault for 2 MiB instead of 512.
std::string copy_large_text(std::string_view bytes);

}  // namespace velto::platform::gtk

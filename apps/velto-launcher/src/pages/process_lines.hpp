#pragma once

#include <string>

#include "platform/web_view.hpp"

namespace velto {

// Gives a view the lines about its engine process: "{who} web process failed ({reason}):
// reloading" (or "left as it is"), "{who} web process not responding" and "... responding
// again". `who` names the view in them ("shell", "page 3").
void report_web_process(platform::WebViewSettings& settings, std::string who);

}  // namespace velto

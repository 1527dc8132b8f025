#pragma once

#include <string>
#include <string_view>

#include "platform/web_view.hpp"

namespace velto {

// The power as lines name it: "geolocation", "camera", "screen capture", ...
std::string_view power_name(platform::Power power);

// Gives a view the lines about what it refused: "{who} asked for {power}: refused", at most once
// per power per document (a looping page cannot flood the log), and "{who} certificate error
// for '{host}': load failed". `who` names the view ("shell", "page 3").
void report_refusals(platform::WebViewSettings& settings, std::string who);

}  // namespace velto

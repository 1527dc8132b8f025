#pragma once

#include "bridge/app_event.hpp"
#include "pages/handler_state.hpp"

namespace velto {

// A later start handed its launch over: raises and focuses the shell window, loads the shell
// again when the launch names another API base or token than the shell's (a token alone keeps
// the shell's API base), and posts one
// OpenPage per page, in order, as start-up does for --open.
void receive_handed_launch(HandlerState& state, HandedLaunch launch);

}  // namespace velto

// Input devices that only tests make, through the IPC word `debug-input` (taken only with
// TQ_HARNESS=1): a drawing tablet with a pen, a touchscreen and a switch, whose events run
// through the handlers real devices use.
#pragma once

#include <vector>

namespace comp {

struct tanvo_server;

// `debug-input` WHAT …; words[0] is WHAT. Positions are 0..1 over the device's area.
//   tablet in X Y | tablet move X Y [PRESSURE] | tablet out | tablet tip down|up
//   tablet button CODE down|up | touch down ID X Y | touch move ID X Y | touch up ID
//   lid close|open | tablet-mode on|off
void ipc_debug_input(tanvo_server* s, const std::vector<const char*>& words);
// The devices made go away (before the seat does).
void test_input_finish();

}  // namespace comp

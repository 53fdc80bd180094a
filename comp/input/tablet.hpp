// Drawing tablets relayed to clients through the tablet protocol.
#pragma once

struct wlr_input_device;

namespace comp {

struct tanvo_server;

// The tablet protocol's manager and the pointer's tablet-tool events; after the cursor.
void tablets_init(tanvo_server* s);
void tablets_finish();
// A drawing tablet arrived: it is offered to the seat's clients.
void tablet_attach(tanvo_server* s, wlr_input_device* dev);

}  // namespace comp

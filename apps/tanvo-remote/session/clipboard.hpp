// Text shared both ways between the client's clipboard and the desktop's (wl-copy and
// wl-paste) over the clipboard channel, opened only once the session is allowed.
#pragma once

#include <cstdint>
#include <memory>

typedef void* HANDLE;
struct rdp_context;

namespace remote {

struct Clipboard;
struct Clipboard_Deleter {
    void operator()(Clipboard* c) const;
};
using Clipboard_Ptr = std::unique_ptr<Clipboard, Clipboard_Deleter>;

// Null when the channel's context cannot be made (the session goes on without).
Clipboard_Ptr make_clipboard(HANDLE vcm, rdp_context* context);
// The channel's event to wait on; null until it is open.
HANDLE clipboard_event(const Clipboard& c);
// One pass of the session loop once the session is open: opens the channel, handles its
// messages, and tells the client of new desktop text (the desktop read every 1.5 s).
// False when the channel is gone for this connection.
bool clipboard_step(Clipboard& c, std::uint64_t now_ms);

}  // namespace remote

// Events for the subscribers of the compositor's IPC socket.
#include "comp/server.hpp"

namespace comp {

void ipc_broadcast(tanvo_server*, int) {
    // The socket is not served yet, so no client is subscribed to any event.
}

}  // namespace comp

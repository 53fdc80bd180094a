// Server-side decorations: the title bar above a decorated window.
#include "comp/server.hpp"

namespace comp {

void dec_layout(tanvo_toplevel*) {}
void dec_set_focused(tanvo_toplevel*, bool) {}

}  // namespace comp

// The messages of the areas that are not here yet: the media bin, the
// engine (frames, export, sound), relinking moved media, the sound library and
// search, the inspector, the viewer's handles and the
// palette's commands. Each reaches its handler here and
// changes nothing until its area arrives.
#include "apps/veska_clips/core/dispatch.hpp"

namespace veska_clips::handle {

Cmd on(State&, msg::File_Found&) {
    return {};
}
Cmd on(State&, msg::Find_File&) {
    return {};
}
Cmd on(State&, msg::Palette_Key&) {
    return {};
}
Cmd on(State&, msg::Palette_Run&) {
Cmd on(State&, msg::Steady_Done&) {
    return {};
}
Cmd on(State&, msg::Steady_Start&) {
    return {};
}
Cmd on(State&, msg::Steady_Stop&) {
    return {};
}
Cmd on(State&, msg::Title_Text&) {
    return {};
}

}  // namespace veska_clips::handle

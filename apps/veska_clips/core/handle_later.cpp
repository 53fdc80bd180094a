// The messages of the areas that are not here yet: the media bin, the
// engine (frames, export, sound), relinking moved media, the sound library and
// search, the inspector, titles, keyframes, lane settings, the viewer's
// handles, motion following and the palette's commands. Each reaches its handler here and
// changes nothing until its area arrives.
#include "apps/veska_clips/core/dispatch.hpp"

namespace veska_clips::handle {

Cmd on(State&, msg::Add_Title&) {
    return {};
}
Cmd on(State&, msg::Export_Cancel&) {
    return {};
}
Cmd on(State&, msg::Export_Ended&) {
    return {};
}
Cmd on(State&, msg::Export_Frame&) {
    return {};
}
Cmd on(State&, msg::Export_Job_Done&) {
    return {};
}
Cmd on(State&, msg::Export_Pause&) {
    return {};
}
Cmd on(State&, msg::Export_Progress&) {
    return {};
}
Cmd on(State&, msg::Export_Read&) {
    return {};
}
Cmd on(State&, msg::Export_Start&) {
Cmd on(State&, msg::Bin_Add&) {
    return {};
}
Cmd on(State&, msg::Bin_Remove&) {
    return {};
}
Cmd on(State&, msg::Dec_Done&) {
    return {};
}
Cmd on(State&, msg::File_Found&) {
    return {};
}
Cmd on(State&, msg::Find_File&) {
    return {};
}
Cmd on(State&, msg::Follow_Pick&) {
    return {};
}
Cmd on(State&, msg::Follow_Stop&) {
    return {};
}
Cmd on(State&, msg::Normalise&) {
Cmd on(State&, msg::Fx_Commit&) {
    return {};
}
Cmd on(State&, msg::Fx_Reset&) {
    return {};
}
Cmd on(State&, msg::Fx_Set&) {
    return {};
}
Cmd on(State&, msg::Fx_Toggle&) {
    return {};
}
Cmd on(State&, msg::Heads_Scroll&) {
    return {};
}
Cmd on(State&, msg::Key_Ease_Pick&) {
    return {};
}
Cmd on(State&, msg::Key_Here&) {
    return {};
}
Cmd on(State&, msg::Key_Jump&) {
    return {};
}
Cmd on(State&, msg::Key_Remove&) {
    return {};
}
Cmd on(State&, msg::Keys_Clear&) {
    return {};
}
Cmd on(State&, msg::Look_Copy&) {
    return {};
}
Cmd on(State&, msg::Look_Paste&) {
    return {};
}
Cmd on(State&, msg::Nudge&) {
    return {};
}
Cmd on(State&, msg::Overview_Samples&) {
    return {};
}
Cmd on(State&, msg::Palette_Key&) {
    return {};
}
Cmd on(State&, msg::Palette_Run&) {
    return {};
}
Cmd on(State&, msg::Save_Still&) {
Cmd on(State&, msg::Report_Again&) {
    return {};
}
Cmd on(State&, msg::Report_Copy&) {
    return {};
}
Cmd on(State&, msg::Snd_Folder&) {
    return {};
}
Cmd on(State&, msg::Snd_Folder_Picked&) {
    return {};
}
Cmd on(State&, msg::Snd_For_Title&) {
    return {};
}
Cmd on(State&, msg::Snd_Found&) {
    return {};
}
Cmd on(State&, msg::Snd_Get&) {
    return {};
}
Cmd on(State&, msg::Snd_Got&) {
    return {};
}
Cmd on(State&, msg::Snd_Key&) {
    return {};
}
Cmd on(State&, msg::Snd_Openverse&) {
    return {};
}
Cmd on(State&, msg::Snd_Place&) {
    return {};
}
Cmd on(State&, msg::Snd_Search&) {
    return {};
}
Cmd on(State&, msg::Snd_Tick&) {
    return {};
}
Cmd on(State&, msg::Snd_Tried&) {
    return {};
}
Cmd on(State&, msg::Snd_Try&) {
    return {};
}
Cmd on(State&, msg::Space_Clear&) {
    return {};
}
Cmd on(State&, msg::Space_Open&) {
    return {};
}
Cmd on(State&, msg::Steady_Done&) {
    return {};
}
Cmd on(State&, msg::Steady_Start&) {
    return {};
}
Cmd on(State&, msg::Steady_Stop&) {
    return {};
}
Cmd on(State&, msg::Sticker_Add&) {
    return {};
}
Cmd on(State&, msg::Sticker_Pick&) {
    return {};
}
Cmd on(State&, msg::Title_Pick&) {
    return {};
}
Cmd on(State&, msg::Title_Text&) {
    return {};
}
Cmd on(State&, msg::Track_Close&) {
    return {};
}
Cmd on(State&, msg::Track_Done&) {
    return {};
}
Cmd on(State&, msg::Track_Duck&) {
    return {};
}
Cmd on(State&, msg::Track_Hide&) {
    return {};
}
Cmd on(State&, msg::Track_Lock&) {
    return {};
}
Cmd on(State&, msg::Track_Menu&) {
    return {};
}
Cmd on(State&, msg::Track_Named&) {
    return {};
}
Cmd on(State&, msg::Track_Solo&) {
    return {};
}
Cmd on(State&, msg::Track_Volume&) {
    return {};
}
Cmd on(State&, msg::Voice_Toggle&) {
    return {};
}

}  // namespace veska_clips::handle

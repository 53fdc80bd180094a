// The Appearance pane. How the desktop looks: style, accent, glass, wallpapers, window
// effects and animations, and the fonts, icons and pointer; the effects demo window and the
// GTK settings export.
#pragma once

#include "apps/veska_settings/base.hpp"
#include "veska/run/app.hpp"

namespace veska_settings {

enum class Look_Try_Kind : std::uint8_t { Start, Windows, Step };

struct Appearance_Pane {
    int look_try_phase = 0;  // 1 while the effects demo waits for its window to appear
};

struct Look_Set {};
struct Look_Accent {};
struct Look_Custom {};
struct Look_Fx_Colour {};
struct Look_Fx_Custom {};
struct Look_Settle {};
struct Look_Desktop_Style {};
struct Look_Wall {};
struct Look_Picked {};
struct Look_Ours {};
struct Look_Thumb {};
struct Look_Try {
    Look_Try_Kind kind = Look_Try_Kind::Start;
    int gen = 0;
};
struct Fonts_Set {};
struct Fonts_Choose {};
struct Fonts_Listed {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_APPEARANCE_MSGS(X) \
    X(Look_Set, appearance_update) \
    X(Look_Accent, appearance_update) \
    X(Look_Custom, appearance_update) \
    X(Look_Fx_Colour, appearance_update) \
    X(Look_Fx_Custom, appearance_update) \
    X(Look_Settle, appearance_update) \
    X(Look_Desktop_Style, appearance_update) \
    X(Look_Wall, appearance_update) \
    X(Look_Picked, appearance_update) \
    X(Look_Ours, appearance_update) \
    X(Look_Thumb, appearance_update) \
    X(Look_Try, appearance_update) \
    X(Fonts_Set, fonts_update) \
    X(Fonts_Choose, fonts_update) \
    X(Fonts_Listed, fonts_update)
// clang-format on

void look_load(State& s);
void fonts_load(State& s);
// The wallpaper thumbnails not asked for yet.
Cmd look_thumbs(State& s);
// The icon themes, pointer themes and font families, listed in a job.
Cmd fonts_list(State& s);
Cmd appearance_update(State& s, Msg& m);
Cmd fonts_update(State& s, Msg& m);
void appearance_view(State& s, veska::Ui& ui);
// Tells the desktop an appearance change that is still waiting to be told.
void appearance_flush(State& s);

// `--apply-gtk`: the appearance settings written for GTK programs and terminals.
void apply_gtk();

// The effects demo's window (`--effects-demo`).
struct Demo_State {};
struct Demo_Msg {};
veska::Cmd<Demo_Msg> demo_update(Demo_State& s, Demo_Msg m);
void demo_view(Demo_State& s, veska::Ui_Of<Demo_Msg> ui);

}  // namespace veska_settings

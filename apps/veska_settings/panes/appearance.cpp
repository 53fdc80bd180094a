// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

void look_load(State&) {}
void fonts_load(State&) {}
Cmd look_thumbs(State&) {
    return {};
}
Cmd fonts_list(State&) {
    return {};
}
Cmd appearance_update(State&, Msg&) {
    return {};
}
Cmd fonts_update(State&, Msg&) {
    return {};
}
void appearance_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Appearance);
}
void appearance_flush(State&) {}

void apply_gtk() {}

veska::Cmd<Demo_Msg> demo_update(Demo_State&, Demo_Msg) {
    return {};
}
void demo_view(Demo_State&, veska::Ui_Of<Demo_Msg> typed) {
    veska::Ui& ui = *typed.core;
    veska::column(ui, {.padding = veska::Space_Token::lg, .flex = 1});
    veska::text(ui, "Trying your effects", {.role = veska::Text_Role::Title});
    veska::end(ui);
}

}  // namespace veska_settings

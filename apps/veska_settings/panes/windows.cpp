// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

void windows_load(State&) {}
void rules_load(State&) {}
Cmd windows_screens(State&) {
    return {};
}
Cmd windows_update(State&, Msg&) {
    return {};
}
Cmd rules_update(State&, Msg&) {
    return {};
}
void windows_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Windows);
}
void windows_flush(State&) {}

}  // namespace veska_settings

// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

void apps_load(State&) {}
Cmd apps_list(State&) {
    return {};
}
Cmd apps_update(State&, Msg&) {
    return {};
}
void apps_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Apps);
}
void apps_flush(State&) {}

}  // namespace veska_settings

// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

void privacy_load(State&) {}
Cmd privacy_start(State&) {
    return {};
}
Cmd privacy_update(State&, Msg&) {
    return {};
}
Cmd opened_update(State&, Msg&) {
    return {};
}
void privacy_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Privacy);
}
void privacy_flush(State& s) {
    remote_flush(s);
}

}  // namespace veska_settings

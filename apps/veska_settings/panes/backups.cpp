// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd backups_load(State&) {
    return {};
}
bool backups_running(const State&) {
    return false;
}
bool backups_copying(const State&) {
    return false;
}
Cmd backups_update(State&, Msg&) {
    return {};
}
void backups_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Backups);
}
void backups_flush(State&) {}

}  // namespace veska_settings

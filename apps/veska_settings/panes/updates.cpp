// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

void updates_load(veska::Job&) {}
bool updates_installing(const State&) {
    return false;
}
Cmd updates_update(State&, Msg&) {
    return {};
}
void updates_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Updates);
}
void updates_flush(State&) {}

}  // namespace veska_settings

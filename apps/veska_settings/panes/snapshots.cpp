// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

void snapshots_load(veska::Job&) {}
Cmd snapshots_update(State&, Msg&) {
    return {};
}
void snapshots_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Snapshots);
}
void snapshots_flush(State&) {}

}  // namespace veska_settings

// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd advanced_load(State&) {
    return {};
}
Cmd advanced_update(State&, Msg&) {
    return {};
}
void advanced_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Advanced);
}
void advanced_flush(State&) {}

}  // namespace veska_settings

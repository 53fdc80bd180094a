// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd power_start(State& s) {
    return read_and_poll<Power_Poll>(s.power.power_gen, power_read_job, 4000);
}
void power_read_job(veska::Job&) {}
void power_load(State&) {}
Cmd power_update(State&, Msg&) {
    return {};
}
void power_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Power);
}
void power_flush(State&) {}

}  // namespace veska_settings

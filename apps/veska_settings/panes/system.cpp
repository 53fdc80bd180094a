// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd system_start(State& s) {
    return read_and_poll<Sys_Poll>(s.system.system_gen, system_read_job, 1000);
}
void system_read_job(veska::Job&) {}
Cmd system_update(State&, Msg&) {
    return {};
}
Cmd weather_update(State&, Msg&) {
    return {};
}
void system_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::System);
}
void system_flush(State&) {}

}  // namespace veska_settings

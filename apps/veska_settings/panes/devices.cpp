// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd bt_start(State& s) {
    return read_and_poll<Bt_Poll>(s.devices.bt_gen, bt_read_job, 2000);
}
void bt_read_job(veska::Job&) {}
void devices_load(State&) {}
void devices_inputs(veska::Job&) {}
void devices_layouts(veska::Job&) {}
Cmd printers_list(State&) {
    return {};
}
Cmd devices_update(State&, Msg&) {
    return {};
}
Cmd printers_update(State&, Msg&) {
    return {};
}
void devices_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Devices);
}
void devices_flush(State&) {}

}  // namespace veska_settings

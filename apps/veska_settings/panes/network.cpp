// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd network_start(State& s) {
    return read_and_poll<Net_Poll>(s.network.net_gen, net_read_job, 2500);
}
void net_read_job(veska::Job&) {}
Cmd network_update(State&, Msg&) {
    return {};
}
void network_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Network);
}
void network_flush(State&) {}

}  // namespace veska_settings

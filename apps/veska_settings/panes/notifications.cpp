// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd notifs_start(State& s) {
    return read_and_poll<Notif_Poll>(s.notifications.notif_gen, notifs_daemon_job, 2000);
}
void notifs_daemon_job(veska::Job&) {}
Cmd notifications_update(State&, Msg&) {
    return {};
}
void notifications_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Notifications);
}
void notifications_flush(State&) {}

}  // namespace veska_settings

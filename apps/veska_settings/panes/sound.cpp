// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd sound_start(State& s) {
    return read_and_poll<Sound_Poll>(s.sound.sound_gen, sound_read_job, 1200);
}
void sound_read_job(veska::Job&) {}
Cmd sound_update(State&, Msg&) {
    return {};
}
void sound_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Sound);
}
void sound_flush(State&) {}

}  // namespace veska_settings

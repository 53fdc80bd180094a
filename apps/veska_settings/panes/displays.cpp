// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

void night_load(State&) {}
Cmd displays_run(State&, std::span<const std::string>) {
    return {};
}
Cmd displays_follow(State&) {
    return {};
}
Cmd displays_update(State&, Msg&) {
    return {};
}
void displays_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Displays);
}
void displays_flush(State&) {}

}  // namespace veska_settings

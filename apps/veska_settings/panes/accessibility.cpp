// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

void accessibility_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Accessibility);
}
void accessibility_flush(State&) {}

}  // namespace veska_settings

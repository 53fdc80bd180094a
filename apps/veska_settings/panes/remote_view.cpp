/*
 * Adds no rows or dialogs, whatever the state holds.
 */
#include "apps/veska_settings/panes/remote.hpp"

#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

void remote_view(State&, veska::Ui&) {}

}  // namespace veska_settings

// The Accessibility pane. Making the desktop easier to see and use; its settings are the
// Appearance pane's.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

void accessibility_view(State& s, veska::Ui& ui);
void accessibility_flush(State& s);

}  // namespace veska_settings

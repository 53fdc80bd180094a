// The status-notifier watcher that tray items register with and tray hosts read.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

namespace tanvo_shelld {

int watcher_init(shelld* s);
void watcher_finish();

}  // namespace tanvo_shelld

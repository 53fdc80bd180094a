// tanvo-update in the terminal it was started from: apt's progress and lines as it works,
// then the result, also as a desktop notification.
#pragma once

namespace tanvo_update {

// The exit status: 0 when every update was installed.
int here();

}  // namespace tanvo_update

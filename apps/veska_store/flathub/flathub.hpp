// Flathub's catalogue on disk: where it is read from, and its refresh (the remote added
// when missing, the AppStream data fetched when older than a day).
#pragma once

#include <string>

namespace veska_store {

// `TANVO_STORE_FLATHUB` when set and not empty, else the user's AppStream folder of the
// flathub remote, else the system's; empty when there is none.
std::string flathub_dir();

}  // namespace veska_store

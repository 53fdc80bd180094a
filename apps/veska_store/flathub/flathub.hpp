// Flathub's catalogue on disk: where it is read from, and its refresh (the remote added
// when missing, the AppStream data fetched when older than a day).
#pragma once

#include <chrono>
#include <string>

namespace veska {
struct Job;
}

namespace veska_store {

// Where Flathub's repository description is fetched from when the remote is added.
constexpr const char* FLATHUB_REPO = "https://dl.flathub.org/repo/flathub.flatpakrepo";

struct Flathub_Result {
    bool changed = false;  // the refresh commands ran
    std::string err;       // a sentence for the user; empty when all went as it should
};
// Adds the user's flathub remote when it is missing and refreshes its AppStream data when
// it is missing, older than `stale`, or the remote was just added.
Flathub_Result flathub_refresh(std::chrono::seconds stale = std::chrono::hours(24));
// The job: posts one `Flathub_Ready` with the result.
void flathub_work(veska::Job& job);

// `TANVO_STORE_FLATHUB` when set and not empty, else the user's AppStream folder of the
// flathub remote, else the system's; empty when there is none.
std::string flathub_dir();

}  // namespace veska_store

// The backup repository as the file manager reads it: the repository's key, taken from the
// keyring and held in memory only, and the one open repository that every reader shares,
// opened with that key, kept between uses and closed when idle or let go of. One lock
// guards the open repository for the whole time a worker uses it; the key has a lock of its
// own, and the two are never held together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "veska/run/cmd.hpp"

namespace veska {
struct Job;
}

namespace veska_files {

// ---- the key ----

struct Bk_Key_Held {
    std::string root;  // the repository folder the key was fetched for
    backupcore::Key32 key;
};
// A copy of the held key (the copy wipes itself), or nothing when none is held.
std::optional<Bk_Key_Held> bk_key_get();
void bk_key_hold(std::string root, const backupcore::Key32& key);
// Wipes the held key; the open repository stays until the next acquire finds no key.
void bk_key_drop();

// A keyring answer judged: the key it holds, or the sentence saying why there is none.
using Bk_Key_Answer = std::variant<backupcore::Key32, std::string>;
Bk_Key_Answer bk_judge_key(const veska::Secret& answer);

inline constexpr std::string_view bk_wrong_key_words =
    "This computer's key doesn't open these backups. Set the drive up again in Settings \u203a Backups.";

// ---- the open repository ----

struct Bk_Acquired {
    backupcore::Repo* repo = nullptr;  // null on failure
    const std::vector<backupcore::Snapshot>* snaps = nullptr;
    std::string err;  // the sentence for the user on failure
};
// Takes the repository lock (waiting) and gives the open repository with its backups,
// opened anew when the key or the folder's index and backups changed since. Returns with
// the lock held also on failure: every call is followed by one `bk_release` on the same
// thread. Worker threads only.
Bk_Acquired bk_acquire();
void bk_release();
// The two as one: the repository used for the lease's life.
struct Bk_Lease {
    Bk_Acquired got = bk_acquire();
    Bk_Lease() = default;
    Bk_Lease(const Bk_Lease&) = delete;
    Bk_Lease& operator=(const Bk_Lease&) = delete;
    ~Bk_Lease() { bk_release(); }
};
// Closes the open repository; the caller holds the repository lock.
void bk_close_locked();
// Closes the repository when it was last used more than 180 seconds before `now_ns`
// (wall clock), unless a reader holds it. True when it was closed.
bool bk_close_if_idle(std::int64_t now_ns);
// Whether a repository is open now (waits for the lock).
bool bk_is_open();
// Jobs: close the repository when idle, or at once.
void bk_idle_work(veska::Job& job);
void bk_let_go_work(veska::Job& job);

}  // namespace veska_files

/*
 * Keeps the repository key and one open repository, each in a record with its own mutex, and lends
 * the repository to one thread at a time. A keyring answer is turned into a key by bk_judge_key,
 * and a held key is copied out by bk_acquire, which reuses the open repository or opens it afresh.
 * The lock taken there stays held until bk_release, normally through a Bk_Lease. The idle and
 * let-go jobs close the repository under that same lock.
 */
#include "apps/veska_files/listing/backup_access.hpp"

#include <algorithm>
#include <mutex>

#include "apps/veska_files/listing/backup.hpp"
#include "sys/secret/secret.hpp"
#include "veska/run/job.hpp"

namespace veska_files {

namespace bc = backupcore;

namespace {

struct Key_Record {
    std::string root;
    bc::Key32 key;
    bool held = false;
};
std::mutex key_mu;
Key_Record key_rec;

// `root`, `stamp` and `key` record what the repository was opened with, and bk_acquire compares
// them to decide whether it can be reused. Read and changed only under `open_mu`.
struct Open_Record {
    std::string root, stamp;
    bc::Key32 key;
    bc::Repo_Ptr repo;
    std::vector<bc::Snapshot> snaps;  // freed as a whole when the repository closes
    std::int64_t last_used = 0;       // wall clock, ns
};
std::mutex open_mu;
Open_Record open_rec;

// What the repository's index and backups are now: a backup that finished or a pruning
// meanwhile changes it, and the repository is read again.
std::string folder_stamp(const std::string& root) {
    std::string stamp;
    for (const char* sub : {"index", "snapshots"}) {
        std::vector<std::string> names = bc::list_names(root + "/" + sub);
        // Sorted so that a different directory order alone doesn't look like a change. With a and
        // b in index and c in snapshots, the stamp is "index\na\nb\0snapshots\nc\0".
        std::ranges::sort(names);
        stamp += sub;
        for (const std::string& n : names) stamp += "\n" + n;
        stamp += '\0';
    }
    return stamp;
}

bool same_key(const bc::Key32& a, const bc::Key32& b) {
    return a.b == b.b;
}

}  // namespace

std::optional<Bk_Key_Held> bk_key_get() {
    std::lock_guard lock(key_mu);
    if (!key_rec.held) return std::nullopt;
    return Bk_Key_Held{key_rec.root, key_rec.key};
}

void bk_key_hold(std::string root, const bc::Key32& key) {
    std::lock_guard lock(key_mu);
    key_rec.root = std::move(root);
    key_rec.key = key;
    key_rec.held = true;
}

void bk_key_drop() {
    std::lock_guard lock(key_mu);
    secret::wipe(key_rec.key.b.data(), key_rec.key.b.size());
    key_rec.root.clear();
    // With this cleared bk_key_get answers nothing, which makes the next bk_acquire close the
    // repository.
    key_rec.held = false;
}

Bk_Key_Answer bk_judge_key(const veska::Secret& answer) {
    switch (answer.status) {
        case veska::Secret_Status::Ok:
            break;
        case veska::Secret_Status::Not_Found:
            return std::string(
                "This computer's key to these backups isn't in your keyring. Set the drive up again in Settings \u203a "
                "Backups to use it here.");
        case veska::Secret_Status::Denied:
            return std::string("Your keyring stayed locked, so your backups can't be opened.");
        default:
            return std::string("Your keyring couldn't be asked for the key to your backups.");
    }
    // A value of the wrong length is judged as no key at all. The made-up answer ends in the
    // Not_Found case above, so the call goes one level deep.
    if (answer.value.size() != 64) {
        veska::Secret not_found;
        not_found.status = veska::Secret_Status::Not_Found;
        return bk_judge_key(not_found);
    }
    auto id = bc::parse_id(bc::as_text(answer.value));
    if (!id)
        return std::string(
            "This computer's key to your backups is damaged in your keyring. Set the drive up again in Settings \u203a "
            "Backups.");
    bc::Key32 key;
    key.b = *id;
    // The bytes now live in `key`; the parsed copy is wiped so it doesn't linger in memory.
    secret::wipe(id->data(), id->size());
    return key;
}

void bk_close_locked() {
    if (!open_rec.repo) return;
    bc::repo_close(open_rec.repo);
    open_rec.snaps = {};
    open_rec.root.clear();
    open_rec.stamp.clear();
    secret::wipe(open_rec.key.b.data(), open_rec.key.b.size());
    open_rec.last_used = 0;
}

Bk_Acquired bk_acquire() {
    std::optional<Bk_Key_Held> key = bk_key_get();  // the two locks are never held together
    // Locked by hand, not with a guard, because the lock must outlive this call; the failure
    // returns below leave it held too.
    open_mu.lock();
    if (!key) {
        bk_close_locked();
        return {.err = "Your backups can't be opened right now."};
    }
    // Taken before the repository is read. If a backup finishes in between, the stored stamp is
    // already out of date and the next acquire simply reopens; taken afterwards, it could hide
    // that change.
    std::string stamp = folder_stamp(key->root);
    if (open_rec.repo && (open_rec.root != key->root || !same_key(open_rec.key, key->key) || open_rec.stamp != stamp))
        bk_close_locked();
    if (!open_rec.repo) {
        auto repo = bc::open(key->root);
        if (!repo) return {.err = bk_error_words(repo.error(), "")};
        if (bc::Error e = bc::unlock_machine(**repo, key->key); e != bc::Error::None) {
            bc::repo_close(*repo);
            return {.err = e == bc::Error::Wrong_Secret ? std::string(bk_wrong_key_words) : bk_error_words(e, "")};
        }
        // The record is filled only once the key has worked, so after a failure the next acquire
        // tries afresh.
        open_rec.snaps = bc::snapshots(**repo);
        open_rec.repo = std::move(*repo);
        open_rec.root = key->root;
        open_rec.stamp = std::move(stamp);
        open_rec.key = key->key;
    }
    open_rec.last_used = bc::now_ns();
    // Both pointers lead into the shared record and are valid only until bk_release.
    return {.repo = open_rec.repo.get(), .snaps = &open_rec.snaps};
}

void bk_release() {
    // Idle time counts from the end of a use, so a long read doesn't make the repository look
    // idle. It is set before unlocking because the lock guards it.
    open_rec.last_used = bc::now_ns();
    open_mu.unlock();
}

bool bk_close_if_idle(std::int64_t now_ns) {
    // Doesn't wait: if the lock is taken, the repository is in use and so not idle.
    std::unique_lock lock(open_mu, std::try_to_lock);
    if (!lock.owns_lock() || !open_rec.repo) return false;
    const std::int64_t idle = now_ns - open_rec.last_used;
    // Whole seconds and the remainder are converted separately: 180.5 s gives 180 + 0.5 and
    // closes, while exactly 180 s does not. A clock set back gives a negative figure and keeps it
    // open.
    const double seconds = double(idle / 1'000'000'000) + double(idle % 1'000'000'000) / 1e9;
    if (seconds <= 180.0) return false;
    bk_close_locked();
    return true;
}

bool bk_is_open() {
    std::lock_guard lock(open_mu);
    return bool(open_rec.repo);
}

void bk_idle_work(veska::Job&) {
    bk_close_if_idle(bc::now_ns());
}

void bk_let_go_work(veska::Job&) {
    // Waits for a current reader to finish, so no lease loses its repository midway.
    std::lock_guard lock(open_mu);
    bk_close_locked();
}

}  // namespace veska_files

// Copying a whole repository folder, file by file.
#include "apps/backupcore/internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace backupcore {

namespace {

// Copies a repository folder so that the copy gets its final name only once it is complete.
// copy_history takes the writer lock, lets copy_tree fill a scratch folder beside the final name
// while a Lock_Keeper thread refreshes the lock, then syncs, checks the lock and renames. That
// order matters, since the rename is what publishes the copy. copy_tree reports through the shared
// Progress, whose stop flag also ends it early, and a failed step leaves no scratch folder in use:
// the caller clears it away.
Error explained(std::string* why, Error e, const char* what, const std::string& path, int err) {
    if (why) *why = std::string(what) + " " + path + (err ? std::string(": ") + std::strerror(err) : std::string());
    return e;
}

}  // namespace

// `rel` is the path below the repository's root, empty at the top. One `buf` serves the whole
// recursion, as no file is half read when it descends. It must not be empty: a read of 0 bytes
// would pass for the end of the file.
Error copy_tree(const std::string& from, const std::string& to, const std::string& rel, std::span<std::uint8_t> buf,
                Progress& progress, std::string* why) {
    // Both helpers read errno when called, so they have to come straight after the call that
    // failed.
    auto cant_write = [&](const std::string& path) {
        return explained(why, Error::Write_Failed, "can't write", path, errno);
    };
    auto cant_read = [&](const std::string& path) {
        return explained(why, Error::Read_Failed, "can't read", path, errno);
    };
    if (!make_dirs(to)) return cant_write(to);
    for (const std::string& name : list_names(from)) {
        // Looked at between entries, so a file already begun is copied to its end first.
        if (progress.stop.load(std::memory_order_relaxed)) return Error::Cancelled;
        std::string inner = rel.empty() ? name : rel + "/" + name;
        std::string src = join(from, name), dst = join(to, name);
        // Only the top folder matches: "locks" is made empty, as the locks belong to the source,
        // while "a/locks" is copied like any other folder.
        if (inner == "locks") {
            if (!make_dirs(dst)) return cant_write(dst);
            continue;
        }
        if (is_tmp_name(name)) continue;
        struct stat st{};
        if (::lstat(src.c_str(), &st) != 0) return cant_read(src);
        if (S_ISDIR(st.st_mode)) {
            if (Error e = copy_tree(src, dst, inner, buf, progress, why); e != Error::None) return e;
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        // O_NOFOLLOW makes the open fail if a link took the file's place after the lstat.
        Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) return cant_read(src);
        if (!fault_step()) return cant_write(dst);
        Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out) return cant_write(dst);
        for (;;) {
            ssize_t n = ::read(in.fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return cant_read(src);
            if (n == 0) break;
            if (!write_all(out.fd, buf.first(std::size_t(n)))) return cant_write(dst);
            progress.bytes.fetch_add(n, std::memory_order_relaxed);
        }
        progress.files.fetch_add(1, std::memory_order_relaxed);
    }
    return Error::None;
}

namespace {

// Keeps the writer lock fresh while a long step that doesn't touch the record runs on
// the caller's thread, so that no other computer takes the lock for stale meanwhile.
struct Lock_Keeper {
    Repo& repo;
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit Lock_Keeper(Repo& r) : repo(r) {
        thread = std::thread([this] {
            while (!stop.load()) {
                refresh_lock(repo);
                // Twenty naps of 50 ms put about a second between refreshes, yet the destructor's
                // join waits for one nap at most, besides a refresh under way.
                for (int i = 0; i < 20 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    Lock_Keeper(const Lock_Keeper&) = delete;
    Lock_Keeper& operator=(const Lock_Keeper&) = delete;
    ~Lock_Keeper() {
        stop.store(true);
        thread.join();
    }
};

// lstat, so a link that leads nowhere still counts as taking the name.
bool exists_at(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Error copy_history(Repo& repo, const std::string& into, Progress& progress) {
    const std::string dest = join(into, "Tanvo Backups");
    if (exists_at(dest)) return Error::Already_There;
    if (!is_folder(into)) return Error::Not_Found;
    if (Error e = lock_writes(repo); e != Error::None) return e;
    const std::string scratch = dest + ".copying";
    std::error_code ec;
    // What an interrupted copy left would otherwise mix with the new files.
    std::filesystem::remove_all(scratch, ec);
    progress.total.store(space_used(repo.path) - space_used(join(repo.path, "locks")));
    std::vector<std::uint8_t> buf(1048576);
    Error e;
    {
        // The block ends the keeper's thread before the lock is checked and given up below.
        Lock_Keeper keeper(repo);
        e = copy_tree(repo.path, scratch, "", buf, progress, &repo.why);
    }
    // One sync of the destination's file system makes the whole copy durable before it is
    // named; a sync per file made the copy several times slower than `cp -a`.
    if (e == Error::None) {
        Fd folder(::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder || ::syncfs(folder.fd) != 0) {
            set_why(repo, "can't write %s: %s", scratch.c_str(), std::strerror(errno));
            e = Error::Write_Failed;
        }
    }
    // Whoever took the lock may have changed the source midway, so the copy could mix two states.
    if (e == Error::None && !lock_still_mine(repo)) {
        set_why(repo, "another computer took the lock while the copy ran");
        e = Error::Locked;
    }
    if (e == Error::None && ::rename(scratch.c_str(), dest.c_str()) != 0) e = Error::Write_Failed;
    if (e == Error::None) {
        sync_dir(into);
    } else {
        // Half a repository is no use to anyone and only takes room.
        std::filesystem::remove_all(scratch, ec);
    }
    unlock_writes(repo);
    return e;
}

}  // namespace backupcore

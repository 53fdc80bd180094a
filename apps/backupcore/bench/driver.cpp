// Drives the engine for the comparison script: makes the mixed tree, edits it, and
// runs init, backup, restore and a full read-back check.
//
//   backupcore_bench make-home DIR [SCALE]   SCALE 1.0: about 1.1 GB of small files
//                                             from /usr/share and /usr/lib with their
//                                             links, and 830 MB of random files
//   backupcore_bench make-many DIR COUNT      COUNT small files of 64 B to 4 KiB in
//                                             folders of 1,000 (laid out as make-home's)
//   backupcore_bench make-large DIR COUNT MIB COUNT random files of MIB MiB each, in random/
//   backupcore_bench edit DIR                 changes about 5 % of the bytes
//   backupcore_bench init REPO | backup REPO HOME | restore REPO TARGET | check REPO
//   backupcore_bench measure HOME             files and bytes a first backup would read
//   backupcore_bench copy REPO INTO           the whole history into INTO/Tanvo Backups
//   backupcore_bench default-memory           a backup's memory budget by default, in MiB
//
// The password comes from TANVO_BACKUP_PASSWORD, the threads of a backup, restore or
// check from TANVO_BACKUP_THREADS (0 or unset: one per core), a backup's memory budget in
// MiB from TANVO_BACKUP_MEMORY (unset: the engine's default).
#include "apps/backupcore/backupcore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace backupcore;

namespace {

struct Rng {
    std::uint64_t x;
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string random_bytes_of(Rng& r, std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::uint64_t v = r.next();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

void copy_times(const fs::path& from, const fs::path& to) {
    struct stat st{};
    if (lstat(from.c_str(), &st) != 0) return;
    timespec t[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// The same small files, links and folders from the system every time: its files of up
// to 4 MiB in path order, until the budget is spent.
void copy_system_files(const fs::path& home, std::uint64_t budget) {
    std::uint64_t used = 0;
    std::vector<fs::path> dirs;
    for (const char* top : {"/usr/share", "/usr/lib"}) {
        std::vector<fs::path> paths;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (!ec) paths.push_back(it->path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path& from : paths) {
            fs::path to = home / ("system" + from.string());
            struct stat st{};
            if (lstat(from.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                fs::create_directories(to, ec);
                dirs.push_back(from);
            } else if (S_ISLNK(st.st_mode)) {
                fs::create_directories(to.parent_path(), ec);
                fs::copy_symlink(from, to, ec);
                copy_times(from, to);
            } else if (S_ISREG(st.st_mode) && st.st_size <= (4 << 20) && used + std::uint64_t(st.st_size) <= budget) {
                fs::create_directories(to.parent_path(), ec);
                if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) continue;
                chmod(to.c_str(), st.st_mode & 07777);
                copy_times(from, to);
                used += std::uint64_t(st.st_size);
            }
        }
    }
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) copy_times(*it, home / ("system" + it->string()));
}

int make_home(const fs::path& home, double scale) {
    Rng r{42};
    copy_system_files(home, std::uint64_t(1.1e9 * scale));
    auto count = std::max<std::size_t>(1, std::size_t(830.0 * scale / 64 + 0.5));
    for (std::size_t i = 0; i < count; ++i)
        write_file(home / "random" / ("data-" + std::to_string(i) + ".bin"), random_bytes_of(r, 64 << 20));
    return 0;
}

// Many small files, half random and half text, under system/ as make-home's small files
// are (so that edit changes every 20th), and an empty random/.
int make_many(const fs::path& home, std::size_t count) {
    Rng r{99};
    static constexpr std::string_view words = "the quick brown fox jumps over a lazy dog and sleeps ";
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = 64 + r.next() % 4033;
        std::string bytes;
        if (i % 2) {
            bytes = random_bytes_of(r, n);
        } else {
            while (bytes.size() < n) bytes += words.substr(r.next() % words.size());
            bytes.resize(n);
        }
        write_file(home / "system" / "many" / std::to_string(i / 1000) / ("file-" + std::to_string(i)), bytes);
    }
    fs::create_directories(home / "random");
    return 0;
}

// Large random files, the kind that fills a backup's buffers, in random/ (where edit
// changes a part of each), and an empty system/.
int make_large(const fs::path& home, std::size_t count, std::size_t mib) {
    Rng r{123};
    for (std::size_t i = 0; i < count; ++i) {
        fs::create_directories(home / "random");
        std::ofstream out(home / "random" / ("file-" + std::to_string(i) + ".bin"), std::ios::binary);
        for (std::size_t m = 0; m < mib; ++m) {
            std::string bytes = random_bytes_of(r, 1 << 20);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
    }
    fs::create_directories(home / "system");
    return 0;
}

// Changes about 5 % of the bytes: every 20th small file grows, and a twentieth of
// each random file is written anew.
int edit_home(const fs::path& home) {
    Rng r{7};
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(home / "system"))
        if (e.is_regular_file() && !e.is_symlink()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i < files.size(); i += 20) std::ofstream(files[i], std::ios::app) << "\nan edit\n";
    for (auto& e : fs::directory_iterator(home / "random")) {
        std::fstream f(e.path(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(1 << 20);
        std::string bytes = random_bytes_of(r, (64 << 20) / 20);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    return 0;
}

unsigned threads_asked() {
    const char* t = std::getenv("TANVO_BACKUP_THREADS");
    return t ? unsigned(std::atoi(t)) : 0;
}

const char* password() {
    const char* p = std::getenv("TANVO_BACKUP_PASSWORD");
    return p && *p ? p : "benchmark password";
}

Repo_Ptr opened(const std::string& dir) {
    auto r = open(dir);
    if (!r || !unlock_with(**r, as_bytes(password()), Unlock_Any)) {
        std::fprintf(stderr, "backupcore_bench: can't open %s\n", dir.c_str());
        std::exit(1);
    }
    load_index(**r);
    return std::move(*r);
}

int fail(Repo& repo, Error e) {
    std::fprintf(stderr, "backupcore_bench: %s: %s\n", std::string(error_name(e)).c_str(), repo.why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "default-memory") {
        std::printf("%lld\n", static_cast<long long>(backup_memory_default >> 20));
        return 0;
    }
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: backupcore_bench make-home|make-many|make-large|edit|init|backup|restore|check|measure|copy DIR "
            "[ARG]\n");
        return 2;
    }
    std::string cmd = argv[1], dir = argv[2];
    if (cmd == "make-home") return make_home(dir, argc > 3 ? std::atof(argv[3]) : 1.0);
    if (cmd == "make-many" && argc > 3) return make_many(dir, std::size_t(std::atoll(argv[3])));
    if (cmd == "make-large" && argc > 4)
        return make_large(dir, std::size_t(std::atoll(argv[3])), std::size_t(std::atoll(argv[4])));
    if (cmd == "edit") return edit_home(dir);
    if (cmd == "measure") {
        Measure m = measure_home(dir, builtin_excludes());
        std::printf("%lld %lld\n", (long long)m.files, (long long)m.bytes);
        return 0;
    }
    if (cmd == "init") {
        auto r = new_repo(dir);
        if (!r || !add_key_file(**r, Key_Kind::Password, as_bytes(password())) || !write_config(**r)) return 1;
        return 0;
    }
    auto repo = opened(dir);
    if (cmd == "copy" && argc > 3) {
        Progress progress;
        if (Error e = copy_history(*repo, argv[3], progress); e != Error::None) return fail(*repo, e);
        std::printf("files %lld bytes %lld\n", (long long)progress.files.load(), (long long)progress.bytes.load());
        return 0;
    }
    if (cmd == "backup" && argc > 3) {
        Backup_Options o;
        o.home = argv[3];
        o.excludes = std::vector<std::string>{};
        o.threads = threads_asked();
        if (const char* m = std::getenv("TANVO_BACKUP_MEMORY"); m && *m) o.memory_budget = std::atoll(m) << 20;
        auto s = backup(*repo, o);
        if (!s) return fail(*repo, s.error());
        std::printf("files %lld read %lld stored %lld\n", (long long)s->stats.files, (long long)s->stats.new_bytes,
                    (long long)s->stats.stored);
        return 0;
    }
    auto list = snapshots(*repo);
    if (list.empty()) return fail(*repo, Error::Not_Found);
    if (cmd == "restore" && argc > 3) {
        Restore_Result res;
        Restore_Options ro;
        ro.threads = threads_asked();
        Error e = restore_paths(*repo, list.back(), {"/"}, argv[3], ro, res);
        if (e != Error::None || !res.failed.empty()) return fail(*repo, e);
        return 0;
    }
    if (cmd == "check") {
        Check_Options o;
        o.full = true;
        o.mend = false;
        o.threads = threads_asked();
        Check_Report report;
        if (Error e = check(*repo, o, report); e != Error::None) return fail(*repo, e);
        if (!checks_out(report)) return fail(*repo, Error::Damaged);
        std::printf("packs %lld\n", (long long)report.packs);
        return 0;
    }
    std::fprintf(stderr, "backupcore_bench: unknown command %s\n", cmd.c_str());
    return 2;
}

// Drives the engine for the comparison script: makes a deterministic home, edits it,
// and runs init, backup, restore and a full read-back check.
//
//   backupcore_bench make-home DIR [SCALE]   SCALE 1.0 is about 4 GiB
//   backupcore_bench edit DIR
//   backupcore_bench init REPO | backup REPO HOME | restore REPO TARGET | check REPO
//
// The password comes from TANVO_BACKUP_PASSWORD.
#include "apps/backupcore/backupcore.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

std::string text_of(Rng& r, std::size_t n) {
    static const char* words[] = {"backup",  "the", "of",    "file", "desktop",  "folder", "tanvo", "a",
                                  "restore", "and", "chunk", "with", "snapshot", "window", "to",    "is"};
    std::string s;
    s.reserve(n + 16);
    while (s.size() < n) {
        s += words[r.next() % 16];
        s += r.next() % 12 == 0 ? '\n' : ' ';
    }
    return s;
}

int make_home(const fs::path& home, double scale) {
    Rng r{42};
    auto count = std::size_t(60000 * scale);
    for (std::size_t i = 0; i < count; ++i)
        write_file(home / ("Documents/d" + std::to_string(i % 300)) / ("note-" + std::to_string(i) + ".txt"),
                   text_of(r, 2000 + r.next() % 40000));
    auto media = std::size_t(64 * 1048576 * scale);
    for (int i = 0; i < 16; ++i)
        write_file(home / ("Media/clip-" + std::to_string(i) + ".mp4"), random_bytes_of(r, media));
    // A disk image: mostly zeros with scattered data.
    std::string image(std::size_t(1024.0 * 1048576 * scale), '\0');
    for (std::size_t at = 0; at + 65536 <= image.size(); at += 1048576 * 3) {
        std::string block = random_bytes_of(r, 65536);
        std::memcpy(&image[at], block.data(), block.size());
    }
    write_file(home / "VMs/disk.img", image);
    fs::create_directories(home / "Copies");
    for (int i = 0; i < 8; ++i)
        fs::copy_file(home / ("Media/clip-" + std::to_string(i) + ".mp4"),
                      home / ("Copies/clip-" + std::to_string(i) + ".mp4"), fs::copy_options::overwrite_existing);
    return 0;
}

int edit_home(const fs::path& home) {
    Rng r{7};
    int edited = 0, renamed = 0;
    for (auto& e : fs::recursive_directory_iterator(home / "Documents")) {
        if (!e.is_regular_file()) continue;
        std::uint64_t pick = r.next() % 600;
        if (pick == 0 && edited < 100) {
            std::ofstream(e.path(), std::ios::app) << "\nan edit\n";
            ++edited;
        } else if (pick == 1 && renamed < 50) {
            fs::rename(e.path(), e.path().string() + ".renamed");
            ++renamed;
        }
    }
    std::fstream img(home / "VMs/disk.img", std::ios::binary | std::ios::in | std::ios::out);
    img.seekp(5 * 1048576);
    img.write("changed block", 13);
    return 0;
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: backupcore_bench make-home|edit|init|backup|restore|check DIR [ARG]\n");
        return 2;
    }
    std::string cmd = argv[1], dir = argv[2];
    if (cmd == "make-home") return make_home(dir, argc > 3 ? std::atof(argv[3]) : 1.0);
    if (cmd == "edit") return edit_home(dir);
    if (cmd == "init") {
        auto r = new_repo(dir);
        if (!r || !add_key_file(**r, Key_Kind::Password, as_bytes(password())) || !write_config(**r)) return 1;
        return 0;
    }
    auto repo = opened(dir);
    if (cmd == "backup" && argc > 3) {
        Backup_Options o;
        o.home = argv[3];
        o.excludes = std::vector<std::string>{};
        if (const char* t = std::getenv("TANVO_BACKUP_THREADS")) o.threads = unsigned(std::atoi(t));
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
        Error e = restore_paths(*repo, list.back(), {"/"}, argv[3], {}, res);
        if (e != Error::None || !res.failed.empty()) return fail(*repo, e);
        return 0;
    }
    if (cmd == "check") {
        Check_Options o;
        o.full = true;
        Check_Report report;
        if (Error e = check(*repo, o, report); e != Error::None) return fail(*repo, e);
        if (!checks_out(report)) return fail(*repo, Error::Damaged);
        std::printf("packs %lld\n", (long long)report.packs);
        return 0;
    }
    std::fprintf(stderr, "backupcore_bench: unknown command %s\n", cmd.c_str());
    return 2;
}

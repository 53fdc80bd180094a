// Transfers beside the system's tools, each side given the same sources and the same
// destination folder, its output removed (and the disk synced) before each run:
//   big file:    copy of one 2 GiB file                beside `cp -a` (and `rsync -a --whole-file`)
//   small files: copy of 100,000 files of 4 KiB        beside `cp -a` (and `rsync -a --whole-file`)
//   move:        a file, and the tree of small files, moved within one file system and
//                across to another, beside `mv` (across, also beside `mv` then `sync -f`:
//                our move flushes each copied file to the disk before the source goes,
//                `mv` flushes nothing)
//   remove:      deleting the tree of small files      beside `rm -rf`
//   bin:         10,000 files moved to the Rubbish Bin beside `gio trash`
// The sources lie in tmpfs (always in memory); "the disk" is a second file system: an ext4
// loop image when this process may mount one, else TANVO_BENCH_OTHER, else /var/tmp when
// it is another file system than the temporary folder. Rows within the disk copy and move
// sources on the disk, left warm in the page cache for both sides alike. Ours runs one job
// on this thread (with its progress, pause and stop checks, the no-replace checks and the
// counting before the job); the tools are started as processes. Each row is measured
// TANVO_BENCH_RUNS times (3), the two sides taking turns at going first, and gives the
// median wall times, ours ÷ theirs as the ratio (below 1: ours is faster) and, where strace
// runs, the system calls of both (one run each). The machine's load average is printed
// before and after.
// Sizes: TANVO_BENCH_BIG_MIB (2048), TANVO_BENCH_FILES (100000), TANVO_BENCH_BIN (10000);
// TANVO_BENCH_RSYNC=1 adds rsync beside cp.
// Not part of CI: `./dev bench veska_files_transfer`.
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/veska_files/ops/transfer.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;
using namespace veska_files;

namespace {

std::int64_t env_or(const char* name, std::int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

const std::int64_t big_mib = env_or("TANVO_BENCH_BIG_MIB", 2048);
const std::int64_t small_count = env_or("TANVO_BENCH_FILES", 100'000);
const std::int64_t bin_count = env_or("TANVO_BENCH_BIN", 10'000);
const int runs = int(std::max<std::int64_t>(1, env_or("TANVO_BENCH_RUNS", 3)));
const bool with_rsync = env_or("TANVO_BENCH_RSYNC", 0) != 0;

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Both sides `runs` times, taking turns at going first; `reset` runs before each side.
struct Pair {
    double ours = 0, theirs = 0;
    bool ours_ok = true, their_ok = true;
};
Pair measure(const std::function<bool()>& ours, const std::function<bool()>& theirs,
             const std::function<void()>& reset) {
    std::vector<double> a, b;
    Pair p;
    auto time = [&](const std::function<bool()>& fn, std::vector<double>& into, bool& ok) {
        reset();
        const auto t0 = std::chrono::steady_clock::now();
        ok = fn() && ok;
        into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            time(ours, a, p.ours_ok);
            time(theirs, b, p.their_ok);
        } else {
            time(theirs, b, p.their_ok);
            time(ours, a, p.ours_ok);
        }
    }
    reset();
    p.ours = median(a);
    p.theirs = median(b);
    return p;
}

// One transfer on this thread; true when it ended Done.
bool transfer(FS_Op op, std::vector<std::string> srcs, std::string dst) {
    static std::int64_t next = 1;
    const std::int64_t id = next++;
    job_insert(id, op, "bench");
    (void)run_transfer({.id = id, .op = op, .srcs = std::move(srcs), .dst = std::move(dst)});
    bool done = false;
    for (const Job_View& v : jobs_snapshot())
        if (v.id == id) done = v.state == Job_State::Done;
    job_remove(id);
    return done;
}

FS_Op op_named(std::string_view n) {
    return n == "move" ? FS_Op::Move : n == "delete" ? FS_Op::Delete : n == "trash" ? FS_Op::Trash : FS_Op::Copy;
}

// --child=OP DST SRC...: one transfer, so that strace can count its calls alone.
int child(std::string_view op, int argc, char** argv) {
    if (argc < 1) return 2;
    std::vector<std::string> srcs(argv + 1, argv + argc);
    return transfer(op_named(op), std::move(srcs), argv[0]) ? 0 : 1;
}

bool tool(const std::vector<std::string>& argv) {
    auto r = spawn::run({.argv = argv, .out = spawn::Output::Null, .err = spawn::Output::Null});
    return r && r->exit.exited && r->exit.code == 0;
}

// The calls strace -c -f counted for argv, or -1.
std::int64_t calls_of(std::vector<std::string> argv, const std::string& scratch) {
    static const bool traced = !spawn::find_in_path("strace").empty();
    if (!traced) return -1;
    const std::string log = scratch + "/strace.txt";
    argv.insert(argv.begin(), {"strace", "-c", "-f", "-o", log});
    if (!tool(argv)) return -1;
    std::ifstream in(log);
    std::int64_t calls = -1;
    for (std::string line; std::getline(in, line);)
        if (line.ends_with(" total")) {
            // "100.00  0.012  1  calls  [errors]  total": the fourth field.
            std::vector<std::string> fields;
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t start = line.find_first_not_of(' ', at);
                if (start == std::string::npos) break;
                const std::size_t end = line.find(' ', start);
                fields.push_back(line.substr(start, end - start));
                at = end == std::string::npos ? line.size() : end;
            }
            if (fields.size() >= 5) calls = std::atoll(fields[3].c_str());
        }
    fs::remove(log);
    return calls;
}

struct Places {
    std::string tmpfs, other, mount, image;  // other: a second file system, or tmpfs again
    std::string outside;                     // our folder in TANVO_BENCH_OTHER or /var/tmp, if used
    bool ext4 = false;
    ~Places() {
        if (ext4) tool({"umount", mount});
        std::error_code ec;
        fs::remove_all(tmpfs, ec);
        if (!outside.empty()) fs::remove_all(outside, ec);
        if (!image.empty()) fs::remove(image, ec);
        if (!mount.empty()) fs::remove_all(mount, ec);
    }
};

dev_t device_of(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// The file system's kind as `stat -f` names the common ones.
std::string fs_kind(const std::string& path) {
    struct statfs f{};
    if (::statfs(path.c_str(), &f) != 0) return "?";
    switch (static_cast<unsigned long>(f.f_type)) {
        case 0x01021994: return "tmpfs";
        case 0xEF53: return "ext4";
        case 0x9123683E: return "btrfs";
        case 0x58465342: return "xfs";
        case 0x794C7630: return "overlay";
        default: {
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(f.f_type));
            return hex;
        }
    }
}

void make_places(Places& p) {
    const std::string base = (fs::temp_directory_path() / ("files-transfer-bench-" + std::to_string(::getpid()))).string();
    p.tmpfs = base;
    fs::create_directories(p.tmpfs);
    p.image = base + ".img";
    p.mount = base + ".mnt";
    fs::create_directories(p.mount);
    const std::int64_t image_mib = big_mib * 3 + small_count * 24 / 1024 + 512;
    p.ext4 = tool({"mkfs.ext4", "-q", "-F", "-N", std::to_string(small_count * 4 + 10'000), p.image,
                   std::to_string(image_mib) + "M"}) &&
             tool({"mount", "-o", "loop", p.image, p.mount});
    const char* given = std::getenv("TANVO_BENCH_OTHER");
    std::string outside = given && *given ? given : "";
    if (outside.empty() && device_of("/var/tmp") != 0 && device_of("/var/tmp") != device_of(p.tmpfs))
        outside = "/var/tmp";
    if (!p.ext4 && !outside.empty())
        p.outside = (fs::path(outside) / ("files-transfer-bench-" + std::to_string(::getpid()))).string();
    p.other = p.ext4 ? p.mount : !p.outside.empty() ? p.outside : p.tmpfs + "/other";
    fs::create_directories(p.other);
}

void fill_big(const std::string& path) {
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 131) >> 7);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < big_mib; ++i) out << chunk;
}

void fill_small(const std::string& folder, std::int64_t count) {
    const std::string page(4096, 'x');
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i / 1000);
        if (i % 1000 == 0) fs::create_directories(sub);
        std::ofstream(sub + "/f" + std::to_string(i)) << page;
    }
}

void row(const std::string& what, double ours, bool ours_ok, std::int64_t our_calls, const char* tool_name,
         double theirs, bool their_ok, std::int64_t their_calls) {
    std::printf("  %-36s ours %9.1f ms%s  %-24s %9.1f ms%s  ratio %5.2f", what.c_str(), ours,
                ours_ok ? "" : " (FAILED)", tool_name, theirs, their_ok ? "" : " (failed)",
                theirs > 0 ? ours / theirs : 0.0);
    if (our_calls >= 0 && their_calls >= 0)
        std::printf("  calls %lld : %lld", static_cast<long long>(our_calls), static_cast<long long>(their_calls));
    std::printf("\n");
}

// A copy of `src` into `to` by us and by each tool, every copy removed after it is timed.
void copies(const std::string& what, const std::string& src, const std::string& to, const std::string& scratch) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string there = to + "/" + fs::path(src).filename().string();
    auto clear = [&] {
        std::error_code ec;
        fs::remove_all(there, ec);
        ::sync();
    };
    // The leak checker of a sanitized build can't run under ptrace and would fail the child.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (kept.empty() ? "detect_leaks=0" : kept + ":detect_leaks=0").c_str(), 1);
    const std::int64_t our_calls = calls_of({self, "--child=copy", to, src}, scratch);
    if (asan)
        ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    clear();
    std::vector<const char*> peers = {"cp -a"};
    if (with_rsync) peers.push_back("rsync -a --whole-file");
    for (const char* name : peers) {
        std::vector<std::string> argv = std::strcmp(name, "cp -a") == 0
                                            ? std::vector<std::string>{"cp", "-a", src, to + "/"}
                                            : std::vector<std::string>{"rsync", "-a", "--whole-file", src, to + "/"};
        const std::int64_t their_calls = calls_of(argv, scratch);
        const Pair p = measure([&] { return transfer(FS_Op::Copy, {src}, to); }, [&] { return tool(argv); }, clear);
        row(what, p.ours, p.ours_ok, our_calls, name, p.theirs, p.their_ok, their_calls);
    }
}

// A move of `src` into `to` by us and by `mv` (with `then_sync`, also beside `mv` followed by
// `sync -f` on the destination), each moved back after it is timed.
void moves(const std::string& what, const std::string& src, const std::string& to, bool then_sync = false) {
    const std::string name = fs::path(src).filename().string(), from = fs::path(src).parent_path().string();
    auto back = [&] {
        if (fs::exists(to + "/" + name)) tool({"mv", to + "/" + name, from + "/"});
        ::sync();
    };
    const Pair p =
        measure([&] { return transfer(FS_Op::Move, {src}, to); }, [&] { return tool({"mv", src, to + "/"}); }, back);
    row(what, p.ours, p.ours_ok, -1, "mv", p.theirs, p.their_ok, -1);
    if (!then_sync) return;
    const Pair s = measure([&] { return transfer(FS_Op::Move, {src}, to); },
                           [&] { return tool({"mv", src, to + "/"}) && tool({"sync", "-f", to}); }, back);
    row(what, s.ours, s.ours_ok, -1, "mv, then sync -f", s.theirs, s.their_ok, -1);
}

void run_all() {
    Places p;
    make_places(p);
    const bool across = device_of(p.other) != device_of(p.tmpfs);
    const std::string disk = across ? "the disk" : "tmpfs again";
    std::printf(
        "veska_files transfer bench: %lld MiB file, %lld files of 4 KiB, %lld to bin, medians of %d runs; "
        "load average before: %s\n"
        "  tmpfs: %s (%s); %s: %s (%s%s)\n"
        "  ours: one transfer job on this thread (data through one 1 MiB buffer, progress and stop looked at per "
        "buffer, counted before the job; a move across flushes each file); theirs: the tool as a process\n",
        static_cast<long long>(big_mib), static_cast<long long>(small_count), static_cast<long long>(bin_count), runs,
        load_average().c_str(), p.tmpfs.c_str(), fs_kind(p.tmpfs).c_str(), disk.c_str(), p.other.c_str(),
        fs_kind(p.other).c_str(),
        p.ext4 ? ", a loop image" : across ? "" : "; no second file system could be had here");
    const std::string src = p.tmpfs + "/src", same = p.tmpfs + "/same", scratch = p.tmpfs + "/scratch";
    const std::string on_disk = p.other + "/src", disk_same = p.other + "/same", disk_to = p.other + "/to";
    for (const std::string& d : {src, same, scratch, on_disk, disk_same, disk_to}) fs::create_directories(d);
    fill_big(src + "/big.bin");
    fill_small(src + "/small", small_count);
    copies("big file, tmpfs to " + disk, src + "/big.bin", disk_to, scratch);
    copies("big file, within tmpfs", src + "/big.bin", same, scratch);
    copies("small files, tmpfs to " + disk, src + "/small", disk_to, scratch);
    copies("small files, within tmpfs", src + "/small", same, scratch);
    if (across) {
        tool({"cp", "-a", src + "/big.bin", src + "/small", on_disk + "/"});
        ::sync();
        copies("big file, within " + disk, on_disk + "/big.bin", disk_same, scratch);
        copies("small files, within " + disk, on_disk + "/small", disk_same, scratch);
    }
    moves("one file moved within tmpfs", src + "/big.bin", same);
    moves("small files moved within tmpfs", src + "/small", same);
    if (across) moves("small files moved within " + disk, on_disk + "/small", disk_same);
    moves("small files moved to " + disk, src + "/small", disk_to, across);
    if (across) {
        std::error_code ec;
        fs::remove_all(on_disk, ec);
    }

    // Removal: a copy made for each side.
    const Pair removed = measure([&] { return transfer(FS_Op::Delete, {same + "/small"}, ""); },
                                 [&] { return tool({"rm", "-rf", same + "/small"}); },
                                 [&] {
                                     std::error_code ec;
                                     fs::remove_all(same + "/small", ec);
                                     tool({"cp", "-a", src + "/small", same + "/"});
                                     ::sync();
                                 });
    row("small files removed in tmpfs", removed.ours, removed.ours_ok, -1, "rm -rf", removed.theirs,
        removed.their_ok, -1);

    // Binning: the home bin on the same tmpfs, for us and for gio.
    const std::string home = p.tmpfs + "/home";
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    fs::create_directories(home + "/.local/share");
    std::vector<std::string> items;
    const std::string folder = home + "/items";
    for (std::int64_t i = 0; i < bin_count; ++i) items.push_back(folder + "/f" + std::to_string(i));
    std::vector<std::string> gio = {"gio", "trash", "--"};
    gio.insert(gio.end(), items.begin(), items.end());
    const Pair binned = measure([&] { return transfer(FS_Op::Trash, items, ""); }, [&] { return tool(gio); },
                                [&] {
                                    std::error_code ec;
                                    fs::remove_all(home + "/.local/share/Trash", ec);
                                    fs::remove_all(folder, ec);
                                    fs::create_directories(folder);
                                    for (const std::string& f : items) std::ofstream(f) << "x";
                                    ::sync();
                                });
    row("files moved to the Rubbish Bin", binned.ours, binned.ours_ok, -1, "gio trash", binned.theirs, binned.their_ok,
        -1);
    std::printf("load average after: %s\n", load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], "--child=", 8) == 0) return child(argv[1] + 8, argc - 2, argv + 2);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--benchmark_list_tests") == 0) {
            std::puts("transfers_vs_tools");
            return 0;
        }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured, also into a file
    run_all();
    return 0;
}

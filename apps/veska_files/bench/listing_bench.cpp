// Listing a folder of 100,000 files beside the system's own tools, on tmpfs and on an ext4
// loop image (when this process may mount one), with the page and inode caches warm and
// dropped (when it may drop them). Each row does one piece of work on both sides:
//   partial:  the names-only listing (read_names)        beside `ls -f` (no sorting, no stat)
//   complete: the whole listing (read_entries)           beside `ls -U -l` and
//             `gio list -a standard::size,time::modified` (a stat per entry, unsorted)
//   rows:     rebuild_rows over the 100,000 entries      beside `sort -f` of the names
// and reports both times and ours ÷ theirs as `ratio` (below 1: ours is faster). The tools
// write to /dev/null; their process start is part of their time. Not part of CI:
// `./dev bench veska_files`.
#include <benchmark/benchmark.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;
using veska_files::File_Entry;

namespace {

constexpr int file_count = 100'000;

struct Place {
    std::string folder;  // the 100,000 files
    bool ok = false;
    std::string why;            // when not ok
    std::string remove, mount;  // taken away at exit
    Place() = default;
    Place(Place&& o) noexcept = default;
    ~Place() {
        if (!mount.empty())
            (void)spawn::run({.argv = {"umount", mount}, .out = spawn::Output::Null, .err = spawn::Output::Null});
        std::error_code ec;
        if (!remove.empty()) fs::remove_all(remove, ec);
        if (!mount.empty()) fs::remove_all(mount, ec);
    }
};

void fill(const std::string& folder) {
    fs::create_directories(folder);
    for (int i = 0; i < file_count; ++i)
        std::ofstream(folder + "/file-" + std::to_string(i * 7919 % file_count) + ".txt") << i;
}

Place& tmpfs_place() {
    static Place p = [] {
        Place p;
        p.folder = (fs::temp_directory_path() / ("files-bench-" + std::to_string(::getpid()))).string();
        p.remove = p.folder;
        fill(p.folder);
        p.ok = true;
        return p;
    }();
    return p;
}

// An ext4 file system in a file, mounted through a loop device: needs root and a kernel
// that lets this namespace mount.
Place& ext4_place() {
    static Place p = [] {
        Place p;
        const std::string base =
            (fs::temp_directory_path() / ("files-bench-ext4-" + std::to_string(::getpid()))).string();
        const std::string image = base + ".img", mnt = base + ".mnt";
        fs::create_directories(mnt);
        p.remove = image;
        auto mk = spawn::run({.argv = {"mkfs.ext4", "-q", "-F", "-N", "200000", image, "512M"},
                              .out = spawn::Output::Null,
                              .err = spawn::Output::Null});
        if (!mk || mk->exit.code != 0) {
            p.why = "mkfs.ext4 failed";
            return p;
        }
        auto mount = spawn::run(
            {.argv = {"mount", "-o", "loop", image, mnt}, .out = spawn::Output::Null, .err = spawn::Output::Null});
        if (!mount || mount->exit.code != 0) {
            p.why = "mounting the ext4 image was refused";
            fs::remove(mnt);
            return p;
        }
        p.mount = mnt;
        p.folder = mnt + "/files";
        fill(p.folder);
        p.ok = true;
        return p;
    }();
    return p;
}

bool drop_caches() {
    ::sync();
    std::ofstream f("/proc/sys/vm/drop_caches");
    f << "3\n";
    f.flush();
    return bool(f);
}

double ms_of(const std::function<void()>& fn, bool cold, bool& dropped) {
    if (cold) dropped = drop_caches();
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void tool(std::vector<std::string> argv, std::string input = {}) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    if (!input.empty()) {
        o.input = spawn::Input::Bytes;
        o.input_bytes = std::move(input);
    }
    (void)spawn::run(o);
}

enum class What { Partial, Complete_Ls, Complete_Gio, Rows };

void listing(benchmark::State& state, Place& (*where)(), What what, bool cold) {
    Place& p = where();
    if (!p.ok) {
        state.SkipWithError(p.why.c_str());
        return;
    }
    double ours = 0, theirs = 0;
    bool dropped = !cold;
    for (auto _ : state) {
        switch (what) {
            case What::Partial:
                ours = ms_of(
                    [&] {
                        std::vector<File_Entry> names;
                        veska_files::read_names(p.folder, names);
                        benchmark::DoNotOptimize(names.data());
                    },
                    cold, dropped);
                theirs = ms_of([&] { tool({"ls", "-f", p.folder}); }, cold, dropped);
                break;
            case What::Complete_Ls:
            case What::Complete_Gio:
                ours = ms_of([&] { benchmark::DoNotOptimize(veska_files::read_entries(p.folder).entries.data()); },
                             cold, dropped);
                theirs = what == What::Complete_Ls
                             ? ms_of([&] { tool({"ls", "-U", "-l", p.folder}); }, cold, dropped)
                             : ms_of([&] { tool({"gio", "list", "-a", "standard::size,time::modified", p.folder}); },
                                     cold, dropped);
                break;
            case What::Rows: {
                veska_files::State s;
                s.spare_win = std::make_unique<veska_files::Window>();
                veska_files::win_add(s, p.folder, "");
                s.win->entries = veska_files::read_entries(p.folder).entries;
                std::string names;
                for (const File_Entry& e : s.win->entries) names += e.name + "\n";
                ours = ms_of([&] { veska_files::rebuild_rows(s, {}); }, false, dropped);
                theirs = ms_of([&] { tool({"sort", "-f"}, names); }, false, dropped);
                break;
            }
        }
        state.SetIterationTime(ours / 1000);
    }
    state.counters["ours_ms"] = ours;
    state.counters["theirs_ms"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    static const char* labels[] = {"read_names vs ls -f", "read_entries vs ls -U -l",
                                   "read_entries vs gio list -a standard::size,time::modified",
                                   "rebuild_rows vs sort -f"};
    std::string label = labels[int(what)];
    if (cold && !dropped) label += " (caches could not be dropped: warm)";
    state.SetLabel(label);
}

#define LISTING(name, where, what, cold) \
    BENCHMARK_CAPTURE(listing, name, where, what, cold)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

LISTING(tmpfs_partial_warm, tmpfs_place, What::Partial, false);
LISTING(tmpfs_complete_ls_warm, tmpfs_place, What::Complete_Ls, false);
LISTING(tmpfs_complete_gio_warm, tmpfs_place, What::Complete_Gio, false);
LISTING(tmpfs_rows, tmpfs_place, What::Rows, false);
LISTING(ext4_partial_warm, ext4_place, What::Partial, false);
LISTING(ext4_partial_cold, ext4_place, What::Partial, true);
LISTING(ext4_complete_ls_warm, ext4_place, What::Complete_Ls, false);
LISTING(ext4_complete_ls_cold, ext4_place, What::Complete_Ls, true);
LISTING(ext4_complete_gio_warm, ext4_place, What::Complete_Gio, false);
LISTING(ext4_complete_gio_cold, ext4_place, What::Complete_Gio, true);

}  // namespace

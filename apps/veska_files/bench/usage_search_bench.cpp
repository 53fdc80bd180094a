// The disk-usage scanner and the Search place's worker beside the system's own tools, with
// the page and inode caches warm and dropped (when this process may drop them):
//   usage:    duscan::measure       beside `du -sx -B1`, `gdu -n -p` and `ncdu -0 -o /dev/null`,
//             on 1,000 folders of 999 small files (1,000,000 entries);
//   names:    search_names          beside `find -xdev -iname` and `fdfind`,
//   contents: search_contents       beside plain `rg -l`,
//             on 399 such folders, so that neither search reaches its limits (400,000 examined
//             entries, 2,000 results) and both sides read the whole tree;
// and reports both times and ours ÷ theirs as `ratio` (below 1: ours is faster). Not part of
// CI: `./dev bench usage_search`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "apps/duscan/duscan.hpp"
#include "apps/veska_files/search/search.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int usage_folders = 1000, search_folders = 399, files_per_folder = 999;

struct Tree {
    std::string root;
    ~Tree() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

// A tree of `folders` folders, made once per size for the run.
const std::string& tree(int folders) {
    static std::map<int, Tree> made;
    Tree& t = made[folders];
    if (t.root.empty()) {
        t.root = (fs::temp_directory_path() /
                  ("usage-bench-" + std::to_string(::getpid()) + "-" + std::to_string(folders))).string();
        for (int d = 0; d < folders; ++d) {
            const std::string dir = t.root + "/dir-" + std::to_string(d);
            fs::create_directories(dir);
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int f = 0; f < files_per_folder; ++f) {
                const std::string name = "file-" + std::to_string(d * files_per_folder + f) + ".txt";
                const int out = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (out < 0) continue;
                const std::string text = f % 499 == 0 ? "needle here\n" : "hay\n";  // 2 a folder
                (void)::write(out, text.data(), text.size());
                ::close(out);
            }
            ::close(fd);
        }
    }
    return t.root;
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

void tool(std::vector<std::string> argv) {
    (void)spawn::run({.argv = std::move(argv), .out = spawn::Output::Null, .err = spawn::Output::Null});
}

enum class What { Du, Gdu, Ncdu, Find, Fd, Rg };

void compare(benchmark::State& state, What what, bool cold) {
    const bool usage = what == What::Du || what == What::Gdu || what == What::Ncdu;
    const std::string& root = tree(usage ? usage_folders : search_folders);
    veska_files::Search_Request r;
    r.root = root;
    double ours = 0, theirs = 0;
    bool dropped = !cold;
    for (auto _ : state) {
        switch (what) {
            case What::Du:
            case What::Gdu:
            case What::Ncdu:
                ours = ms_of([&] { benchmark::DoNotOptimize(duscan::measure(root)->nodes[0].size); }, cold, dropped);
                theirs = ms_of(
                    [&] {
                        if (what == What::Du) tool({"du", "-sx", "-B1", root});
                        else if (what == What::Gdu) tool({"gdu", "-n", "-p", root});
                        else tool({"ncdu", "-0", "-o", "/dev/null", root});
                    },
                    cold, dropped);
                break;
            case What::Find:
            case What::Fd:
                r.query = "file-12345";
                ours = ms_of([&] { benchmark::DoNotOptimize(veska_files::search_names(r).entries.size()); }, cold, dropped);
                theirs = ms_of(
                    [&] {
                        if (what == What::Find) tool({"find", root, "-xdev", "-iname", "*file-12345*"});
                        else tool({"fdfind", "file-12345", root});
                    },
                    cold, dropped);
                break;
            case What::Rg:
                r.query = "needle";
                r.content = true;
                ours = ms_of([&] { benchmark::DoNotOptimize(veska_files::search_contents(r).entries.size()); }, cold,
                             dropped);
                theirs = ms_of([&] { tool({"rg", "-l", "needle", root}); }, cold, dropped);
                break;
        }
        state.SetIterationTime(ours / 1000);
    }
    state.counters["ours_ms"] = ours;
    state.counters["theirs_ms"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    static const char* labels[] = {"duscan vs du -sx -B1",          "duscan vs gdu -n",
                                   "duscan vs ncdu -0 -o /dev/null", "search_names vs find -xdev -iname",
                                   "search_names vs fdfind",         "search_contents vs rg -l"};
    std::string label = labels[int(what)];
    if (cold && !dropped) label += " (caches could not be dropped: warm)";
    state.SetLabel(label);
}

#define COMPARE(name, what, cold) \
    BENCHMARK_CAPTURE(compare, name, what, cold)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

COMPARE(usage_du_warm, What::Du, false);
COMPARE(usage_du_cold, What::Du, true);
COMPARE(usage_gdu_warm, What::Gdu, false);
COMPARE(usage_gdu_cold, What::Gdu, true);
COMPARE(usage_ncdu_warm, What::Ncdu, false);
COMPARE(usage_ncdu_cold, What::Ncdu, true);
COMPARE(search_find_warm, What::Find, false);
COMPARE(search_find_cold, What::Find, true);
COMPARE(search_fd_warm, What::Fd, false);
COMPARE(search_fd_cold, What::Fd, true);
COMPARE(search_rg_warm, What::Rg, false);
COMPARE(search_rg_cold, What::Rg, true);

}  // namespace

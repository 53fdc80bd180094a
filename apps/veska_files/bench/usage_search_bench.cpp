// The disk-usage scanner and the Search place's worker on a tree of 1,000,000 entries
// (1,000 folders of 999 small files), with the page and inode caches warm and dropped (when
// this process may drop them), beside the system's own tools:
//   usage:    duscan::measure       beside `du -sx -B1`, `gdu -n -p` and `ncdu -0 -o /dev/null`
//   names:    search_names          beside `find -xdev -iname` and `fdfind`
//   contents: search_contents       beside plain `rg -l`
// and reports both times and ours ÷ theirs as `ratio` (below 1: ours is faster). The name
// search stops after 400,000 examined entries, as the Search place does; the tools read the
// whole tree. Not part of CI: `./dev bench usage_search`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "apps/duscan/duscan.hpp"
#include "apps/veska_files/search/search.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int folders = 1000, files_per_folder = 999;

struct Tree {
    std::string root;
    ~Tree() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

const std::string& tree() {
    static Tree t = [] {
        Tree t;
        t.root = (fs::temp_directory_path() / ("usage-bench-" + std::to_string(::getpid()))).string();
        for (int d = 0; d < folders; ++d) {
            const std::string dir = t.root + "/dir-" + std::to_string(d);
            fs::create_directories(dir);
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int f = 0; f < files_per_folder; ++f) {
                const std::string name = "file-" + std::to_string(d * files_per_folder + f) + ".txt";
                const int out = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (out < 0) continue;
                const std::string text = f % 97 == 0 ? "needle here\n" : "hay\n";
                (void)::write(out, text.data(), text.size());
                ::close(out);
            }
            ::close(fd);
        }
        return t;
    }();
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
    const std::string& root = tree();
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

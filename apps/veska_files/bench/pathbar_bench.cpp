// Completing a typed path in a folder of 100,000 sub-folders: the proposals for a
// two-letter prefix (path_proposals, what one keystroke costs off the loop: the whole
// folder read, each name lower-cased and compared) beside bash's `compgen -d PREFIX` run in
// the same folder (its process start is part of its time). Reports both times and ours ÷
// theirs as `ratio` (below 1: ours is faster). `read_ms` is the bare read of the whole folder
// (every name, nothing compared): what each keystroke pays before the first proposal, and
// `read_share` its part of ours. Not part of CI: `./dev bench veska_files_pathbar`.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/veska_files/bench/median.hpp"
#include "apps/veska_files/core/state.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;

namespace {

using veska_files::bench::median_ms;

constexpr int folder_count = 100'000;

struct Place {
    std::string folder;
    Place() {
        folder = (fs::temp_directory_path() / ("files-pathbar-bench-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder);
        // Two-letter stems spread the names: "ab…" matches about one in 676.
        for (int i = 0; i < folder_count; ++i) {
            const int k = i * 7919 % folder_count;
            const std::string name = {char('a' + k % 26), char('a' + k / 26 % 26)};
            fs::create_directory(folder + "/" + name + "-" + std::to_string(k));
        }
    }
    ~Place() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Place& place() {
    static Place p;
    return p;
}

void completion(benchmark::State& state) {
    Place& p = place();
    std::size_t ours_n = 0, theirs_n = 0;
    double ours = 0, theirs = 0, read = 0;
    for (auto _ : state) {
        read = median_ms(9, [&] {
            DIR* d = ::opendir(p.folder.c_str());
            std::size_t n = 0;
            while (d && ::readdir(d)) ++n;
            if (d) ::closedir(d);
            benchmark::DoNotOptimize(n);
        });
        ours = median_ms(9, [&] {
            ours_n = veska_files::path_proposals(veska_files::resolve_typed("Ab", "", p.folder), false).size();
        });
        theirs = median_ms(9, [&] {
            auto r = spawn::run(
                {.argv = {"bash", "-c", "compgen -d ab | wc -l"}, .out = spawn::Output::Capture, .cwd = p.folder});
            theirs_n = r ? std::size_t(std::stoul("0" + r->out)) : 0;
        });
        state.SetIterationTime(ours / 1000);
    }
    state.counters["ours_ms"] = ours;
    state.counters["theirs_ms"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["read_ms"] = read;
    state.counters["read_share"] = ours > 0 ? read / ours : 0;
    state.counters["proposed"] = double(ours_n);  // at most 8 kept
    state.counters["compgen_found"] = double(theirs_n);
    state.SetLabel(
        "a keystroke's proposals (path_proposals: the whole folder read, each name lower-cased and "
        "compared) vs bash compgen -d, 100,000 folders");
}

}  // namespace

BENCHMARK(completion)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

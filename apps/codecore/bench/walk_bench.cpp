// The project walk beside fd and ripgrep, in one run, on two trees:
// - a copy of /usr/include;
// - a made source tree of 40,000 files in 400 folders with .gitignore files at three
//   levels (build output, logs, a vendored folder, a negated name) and .git/info/exclude.
// Both trees are git repositories, so the peers read the same ignore files the walk does.
// The walk lists a project's text files in byte order on one thread; the peers are asked for
// the same on one thread too: `fd --type f --hidden --exclude .git -j1` and
// `rg --files --hidden -g '!.git' -j1`, their output thrown away. The walk also leaves
// binary file names out, which the peers list (the counts are printed). The ratios are ours
// over the peer's time (below 1: faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <format>

#include "apps/codecore/files.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

testkit::Temp_Dir& dir() {
    static testkit::Temp_Dir d("walk-bench");
    return d;
}

void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

bool git_init(const fs::path& root) {
    return testkit::run({"git", "init", "-q", root.string()}).status == 0;
}

const fs::path& include_copy() {
    static const fs::path p = [] {
        const fs::path to = dir().path / "include";
        (void)testkit::run({"cp", "-a", "/usr/include", to.string()}, {}, std::chrono::seconds(300));
        (void)git_init(to);
        return to;
    }();
    return p;
}

const fs::path& source_tree() {
    static const fs::path p = [] {
        const fs::path root = dir().path / "source";
        fs::create_directories(root);
        (void)git_init(root);
        put(root / ".gitignore", "build/\n*.log\n/vendor/\n!keep.log\n");
        put(root / ".git/info/exclude", "*.swp\n");
        put(root / "vendor/lib/a.c", "int a;\n");
        for (int m = 0; m < 20; ++m) {
            const fs::path module = root / std::format("module_{:02}", m);
            put(module / ".gitignore", "generated/\n*.tmp\n");
            for (int d = 0; d < 20; ++d) {
                const fs::path folder = module / std::format("part_{:02}", d);
                if (d % 5 == 0) put(folder / ".gitignore", "*.out\n");
                for (int f = 0; f < 95; ++f) put(folder / std::format("file_{:03}.c", f), "int x;\n");
                put(folder / "run.log", "log\n");
                put(folder / "keep.log", "kept\n");
                put(folder / "scratch.tmp", "tmp\n");
                put(folder / "a.out", "out\n");
                put(folder / "icon.png", "png\n");
                put(folder / "notes.swp", "swp\n");
                put(folder / "generated/g.c", "int g;\n");
                put(folder / "build/b.o", "o\n");
            }
        }
        return root;
    }();
    return p;
}

// Best of three per tree and side: the walk, fd, rg; and what each listed.
double best_ms[2][3] = {{1e18, 1e18, 1e18}, {1e18, 1e18, 1e18}};
std::size_t listed[2][3] = {};
const char* const side_names[] = {"walk", "fd", "rg"};

std::size_t lines_of(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

void bench_walk(benchmark::State& state, int tree, int side) {
    const fs::path& root = tree == 0 ? include_copy() : source_tree();
    const std::string quoted = root.string();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (side == 0) {
            const codecore::Walk_Result r = codecore::walk(quoted);
            listed[tree][0] = r.files.size();
            if (r.files.empty()) state.SkipWithError("the walk listed nothing");
        } else {
            const char* script = side == 1 ? "cd \"$0\" && fdfind --type f --hidden --exclude .git -j1 >/dev/null"
                                           : "cd \"$0\" && rg --files --hidden -g '!.git' -j1 >/dev/null";
            auto r = testkit::run({"sh", "-c", script, quoted}, {}, std::chrono::seconds(120));
            if (r.status != 0) state.SkipWithError((std::string(side_names[side]) + " failed: " + r.output).c_str());
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000);
        best_ms[tree][side] = std::min(best_ms[tree][side], ms);
    }
    if (side != 0) {
        // Counted once, outside the timing.
        const char* script = side == 1 ? "cd \"$0\" && fdfind --type f --hidden --exclude .git -j1"
                                       : "cd \"$0\" && rg --files --hidden -g '!.git' -j1";
        listed[tree][side] = lines_of(testkit::run({"sh", "-c", script, quoted}, {}, std::chrono::seconds(120)).output);
    }
}

}  // namespace

int main(int argc, char** argv) {
    testkit::isolate_environment();
    benchmark::Initialize(&argc, argv);
    const char* const tree_names[] = {"usr_include", "source_tree_with_gitignores"};
    for (int tree : {0, 1})
        for (int side : {0, 1, 2})
            benchmark::RegisterBenchmark(std::format("walk_{}/{}", tree_names[tree], side_names[side]),
                                         [tree, side](benchmark::State& s) { bench_walk(s, tree, side); })
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    for (int tree : {0, 1}) {
        if (best_ms[tree][0] > 1e17) continue;
        std::printf("%s, best of three: walk %.1f ms (%zu files)", tree_names[tree], best_ms[tree][0], listed[tree][0]);
        for (int side : {1, 2})
            if (best_ms[tree][side] < 1e17)
                std::printf(", %s %.1f ms (%zu files, ratio %.2f)", side_names[side], best_ms[tree][side],
                            listed[tree][side], best_ms[tree][0] / best_ms[tree][side]);
        std::printf("\n");
    }
}

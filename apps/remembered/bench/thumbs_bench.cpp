// The thumbnail cache's measure and prune beside find(1) over one generated cache of
// 50,000 files (half older than the kept age), each prune on a fresh copy of the same
// tree; prints the times and their ratios. Run: remembered_bench [files] [folder].
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/remembered/remembered.hpp"

namespace fs = std::filesystem;

namespace {

double seconds_of(auto fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int sh(const std::string& line) {
    int st = std::system(line.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void make_tree(const fs::path& root, int files) {
    const char* dirs[] = {"normal", "large", "x-large", "xx-large", "fail/gnome-thumbnail-factory"};
    auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < files; ++i) {
        fs::path dir = root / dirs[i % 5];
        if (i < 5) fs::create_directories(dir);
        fs::path p = dir / (std::to_string(i) + ".png");
        std::ofstream(p, std::ios::binary) << std::string(std::size_t(200 + i % 4000), 'p');
        // Every other file is 10 days old, the rest an hour.
        fs::last_write_time(p, now - (i % 2 ? std::chrono::hours(240) : std::chrono::hours(1)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 50'000;
    fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("thumbs-bench-" + std::to_string(::getpid()));
    fs::path tree = base / "tree";
    std::printf("making %d thumbnails under %s\n", files, tree.c_str());
    make_tree(tree, files);
    std::string q = "'" + tree.string() + "'";
    constexpr int rounds = 5;

    // Measuring: both read the same warm tree.
    double ours = 1e9, find = 1e9;
    remembered::Thumbs t;
    for (int r = 0; r < rounds; ++r) {
        ours = std::min(ours, seconds_of([&] { t = remembered::thumbs_size(tree.string()); }));
        find = std::min(find, seconds_of([&] { sh("find " + q + " -type f -printf '%s\\n' >/dev/null"); }));
    }
    std::printf("measure: %d files, %lld bytes\n", t.count, (long long)t.bytes);
    std::printf("  thumbs_size            %8.2f ms\n", ours * 1e3);
    std::printf("  find -printf '%%s'      %8.2f ms\n", find * 1e3);
    std::printf("  ratio (ours / find)    %8.2f\n", ours / find);

    // Pruning: each run on a fresh copy of the tree.
    double prune = 1e9, find_prune = 1e9;
    int removed = 0;
    for (int r = 0; r < rounds; ++r) {
        fs::path a = base / "a", b = base / "b";
        fs::remove_all(a), fs::remove_all(b);
        sh("cp -a " + q + " '" + a.string() + "' && cp -a " + q + " '" + b.string() + "'");
        prune = std::min(prune, seconds_of([&] { removed = remembered::thumbs_prune(a.string(), 7); }));
        find_prune = std::min(find_prune, seconds_of([&] {
                                  sh("find '" + b.string() + "' -type f -mmin +" + std::to_string(7 * 1440) +
                                     " -delete");
                              }));
        if (remembered::thumbs_size(a.string()).count != remembered::thumbs_size(b.string()).count)
            std::printf("  the two prunes left different trees!\n");
    }
    std::printf("prune of 7 days: %d removed\n", removed);
    std::printf("  thumbs_prune           %8.2f ms\n", prune * 1e3);
    std::printf("  find -mmin -delete     %8.2f ms\n", find_prune * 1e3);
    std::printf("  ratio (ours / find)    %8.2f\n", prune / find_prune);
    fs::remove_all(base);
    return 0;
}

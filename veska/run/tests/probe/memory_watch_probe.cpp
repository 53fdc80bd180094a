// A small program for the heap watch's tests: it allocates through a watch at known lines,
// prints those lines on standard output and the watch's reports on standard error. Its
// line tables are small, so addr2line answers fast.
#include <cstdio>
#include <cstring>
#include <memory_resource>
#include <utility>
#include <vector>

#include "veska/run/memory_watch.hpp"

namespace {

using veska::Memory_Watch;

// Three sites: one grows by one large block, one by three small ones, one gives back a
// large block for two small ones between the reports.
void sites(Memory_Watch& w) {
    std::vector<void*> small, shrinking;
    // clang-format off
    const int small_line = __LINE__; for (int i = 0; i < 3; ++i) small.push_back(w.allocate(100, 8));
    const int big_line = __LINE__; void* big = w.allocate(5000, 16);
    const int lambda_line = __LINE__; auto at_one_line = [&](std::size_t n) { return w.allocate(n, 8); };
    // clang-format on
    std::printf("small %d\nbig %d\nlambda %d\n", small_line, big_line, lambda_line);
    std::fflush(stdout);
    shrinking.push_back(at_one_line(1000));
    void* before = std::pmr::new_delete_resource()->allocate(64, 8);
    w.deallocate(before, 64, 8);  // memory the watch never saw

    veska::memory_watch_report(w, "");
    veska::memory_watch_report(w, "");  // nothing grew
    w.deallocate(shrinking[0], 1000, 8);
    shrinking = {at_one_line(10), at_one_line(10)};
    w.deallocate(big, 5000, 16);
    veska::memory_watch_report(w, "");
    veska::memory_watch_stop(&w);
    for (void* p : small) w.deallocate(p, 100, 8);
    for (void* p : shrinking) w.deallocate(p, 10, 8);
}

// Thirteen sites, the smallest first; each statement is a site of its own.
void thirteen(Memory_Watch& w) {
    std::vector<std::pair<void*, std::size_t>> kept;
    auto keep = [&](void* p, std::size_t n) { kept.emplace_back(p, n); };
    std::printf("first %d\n", __LINE__ + 1);
    keep(w.allocate(10, 8), 10);
    keep(w.allocate(20, 8), 20);
    keep(w.allocate(30, 8), 30);
    keep(w.allocate(40, 8), 40);
    keep(w.allocate(50, 8), 50);
    keep(w.allocate(60, 8), 60);
    keep(w.allocate(70, 8), 70);
    keep(w.allocate(80, 8), 80);
    keep(w.allocate(90, 8), 90);
    keep(w.allocate(100, 8), 100);
    keep(w.allocate(110, 8), 110);
    keep(w.allocate(120, 8), 120);
    keep(w.allocate(130, 8), 130);
    std::fflush(stdout);
    veska::memory_watch_report(w, "a title");
    for (auto [p, n] : kept) w.deallocate(p, n, 8);
}

}  // namespace

int main(int argc, char** argv) {
    Memory_Watch w;
    w.backing = std::pmr::new_delete_resource();
    w.active = true;
    if (argc == 2 && std::strcmp(argv[1], "sites") == 0) {
        sites(w);
    } else if (argc == 2 && std::strcmp(argv[1], "thirteen") == 0) {
        thirteen(w);
    } else {
        std::fputs("memory-watch-probe: sites | thirteen\n", stderr);
        return 2;
    }
    return 0;
}

#include <cstdio>

#include "apps/veska_shot/cli/cli.hpp"

namespace {

// The overlay (the frozen screens to pick an area on) is not part of this program yet.
int overlay(veska_shot::Launch, int lock_fd) {
    veska_shot::release_lock(lock_fd);
    std::fprintf(stderr, "tanvo-shot: the overlay is not built yet; use window|display --copy|--save or --window\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return veska_shot::shot_main(argc, argv, overlay);
}

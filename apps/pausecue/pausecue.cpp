#include "apps/pausecue/pausecue.hpp"

#include <atomic>

namespace pausecue {

namespace {
std::atomic<bool> watching{false};
}  // namespace

void watch(Post post) {
    if (watching.exchange(true)) return;
    // The output and sleep watchers are not written yet: nothing posts a cue so far.
    (void)post;
}

}  // namespace pausecue

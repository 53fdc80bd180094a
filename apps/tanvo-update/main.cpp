// tanvo-update: installs every update apt has, through the privileged apt helper: in a
// window of its own that lists what changes and how far apt has got, or, started in a
// terminal (or with --here), in that terminal.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "apps/tanvo-update/core/run.hpp"
#include "apps/tanvo-update/text/here.hpp"
#include "apps/tanvo-update/window/state.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-update [--here]\n"
    "Installs every update apt has (the store's helper, full-upgrade), in a window that lists them.\n"
    "  --here   in this terminal\n";

// From the desktop: the window, unless an update runs already.
int in_window() {
    const int lock = tanvo_update::take_lock();
    if (lock == -1) {
        std::fputs("tanvo-update: an update is already running\n", stderr);
        tanvo_update::notify("An update is already running.");
        return 1;
    }
    const int status = tanvo_update::run_window();
    if (lock >= 0) ::close(lock);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view arg = argc > 1 ? argv[1] : "";
    if (argc > 2 || (argc == 2 && arg != "--here" && arg != "--help" && arg != "-h")) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (arg == "--help" || arg == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (arg == "--here" || (::isatty(0) && ::isatty(1))) return tanvo_update::here();
    return in_window();
}

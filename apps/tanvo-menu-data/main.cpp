// tanvo-menu-data: writes the dynamic lists of the compositor's desktop menu (applications
// by category, places, recent files) into "tanvo-menu" of the runtime folder, and ends. The
// compositor starts it at session start and reads the files when a list opens. It prints
// nothing and always ends with status 0; without a runtime folder it writes nothing.
#include <filesystem>
#include <string>

#include "apps/cmdline/cmdline.hpp"
#include "apps/tanvo-menu-data/lists.hpp"
#include "sys/files/atomic.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-menu-data\n"
    "\n"
    "Writes the lists of the compositor's desktop menu (applications, places, recent files).\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-menu-data", .usage = usage}))
        return *end;
    const std::string runtime = xdg::runtime_dir();
    if (runtime.empty()) return 0;
    const std::string folder = runtime + "/tanvo-menu";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Each file is replaced whole: a reader sees the old list or the new one.
    (void)files::write_atomic(folder + "/apps.conf", menudata::apps_text());
    (void)files::write_atomic(folder + "/places.conf", menudata::places_text());
    (void)files::write_atomic(folder + "/recent.conf", menudata::recent_text());
    return 0;
}

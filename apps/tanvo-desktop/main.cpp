// tanvo-desktop: the desktop icons that "Files on the desktop" turns on. The compositor starts
// one for every screen and starts it again when it ends; the icons are the file manager's
// desktop mode (tanvo-files --desktop, a layer on each screen), which it becomes when that
// is installed. Until then it ends with status 69, which the compositor takes as
// "nothing to show here", after saying so once.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/background/command_line.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-desktop\n"
    "Shows the files of the desktop folder on every screen, through the file manager's\n"
    "desktop mode (tanvo-files --desktop).\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = background::no_arguments(argc, argv, "tanvo-desktop", usage)) return *end;
    const std::string files = spawn::find_in_path("tanvo-files");
    if (files.empty()) {
        std::fputs("tanvo-desktop: no desktop icons: the file manager (tanvo-files) isn't installed\n", stderr);
        return 69;
    }
    char* args[] = {const_cast<char*>("tanvo-files"), const_cast<char*>("--desktop"), nullptr};
    ::execv(files.c_str(), args);
    std::fprintf(stderr, "tanvo-desktop: couldn't start tanvo-files (%s)\n", std::strerror(errno));
    return 1;
}

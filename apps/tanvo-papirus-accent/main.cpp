// tanvo-papirus-accent COLOUR: Papirus's folder icons in COLOUR, as the user icon theme
// Papirus-Tanvo.
#include <cstdio>
#include <string>
#include <string_view>

#include "apps/tanvo-papirus-accent/papirus.hpp"
#include "sys/xdg/folders/folders.hpp"

int main(int argc, char** argv) {
    std::string_view arg = argc == 2 ? argv[1] : "";
    if (arg == "--help" || arg == "-h") {
        std::puts("usage: tanvo-papirus-accent COLOUR\n"
                  "Makes the icon theme Papirus-Tanvo in your data folder: Papirus with its folders in COLOUR\n"
                  "(one of Papirus's folder colours: blue, green, red, teal, bluegrey and the others).");
        return 0;
    }
    if (argc != 2 || arg.starts_with('-')) {
        std::fputs("usage: tanvo-papirus-accent COLOUR\n", stderr);
        return 2;
    }
    std::vector<std::string> dirs = xdg::data_dirs();
    auto theme = papirus::find_theme(dirs);
    if (!theme) {
        std::fputs("tanvo-papirus-accent: the Papirus icon theme isn't installed (papirus-icon-theme)\n", stderr);
        return 1;
    }
    std::string data = xdg::data_home();
    if (data.empty()) {
        std::fputs("tanvo-papirus-accent: there's no home folder to write the icon theme into\n", stderr);
        return 1;
    }
    auto made = papirus::recolour(*theme, data + "/icons", arg);
    if (!made) {
        std::fprintf(stderr, "tanvo-papirus-accent: %.*s\n", int(papirus::error_text(made.error()).size()),
                     papirus::error_text(made.error()).data());
        return made.error() == papirus::Error::Write ? 1 : 2;
    }
    return 0;
}

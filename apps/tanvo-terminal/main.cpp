// tanvo-terminal: opens the desktop's terminal, the one Super+Enter opens (defaults.conf's
// `terminal`, else the fallbacks: appdb::terminal_program), optionally running a command
// line in it and in a given folder. It becomes the terminal (exec): its caller already
// started it detached.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/appdb/terminal.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-terminal [-e COMMAND-LINE] [--working-directory=FOLDER]\n"
    "Opens the desktop's terminal (defaults.conf's terminal, else tanvo-console, kitty, foot,\n"
    "x-terminal-emulator or xterm, the first installed), running the command line in it when\n"
    "one is given, in FOLDER or the current folder.\n";

int wrong(const std::string& message) {
    std::fprintf(stderr, "tanvo-terminal: %s\n%s", message.c_str(), usage);
    return 2;
}

std::string config_dir() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/tanvo";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/tanvo";
}

// How each terminal takes a command: after "-e" as a program and its words, or as words of
// its own (kitty, foot); "/bin/sh -c LINE" either way.
std::vector<std::string> command_words(std::string_view terminal, const std::string& line) {
    const std::string_view base = terminal.substr(terminal.rfind('/') + 1);
    std::vector<std::string> words;
    if (base == "gnome-terminal") words = {"--"};
    else if (base != "kitty" && base != "foot") words = {"-e"};
    words.insert(words.end(), {"/bin/sh", "-c", line});
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    std::string line, folder;
    bool has_line = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "-e") {
            if (i + 1 >= argc) return wrong("-e needs the command line to run");
            line = argv[++i];
            has_line = true;
            // Words after -e's own are the rest of the command, as x-terminal-emulator takes them.
            while (i + 1 < argc) line += " " + spawn::sh_quote(argv[++i]);
        } else if (a.starts_with("--working-directory=")) {
            folder = std::string(a.substr(20));
        } else if (a == "--working-directory" || a == "-d") {
            if (i + 1 >= argc) return wrong(std::string(a) + " needs a folder");
            folder = argv[++i];
        } else {
            return wrong("unknown argument " + std::string(a));
        }
    }
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "tanvo-terminal: can't open the folder %s (%s)\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string t = appdb::terminal_program(files::read_small_file(config_dir() + "/defaults.conf", 1 << 16));
    if (t.empty()) {
        std::fputs(
            "tanvo-terminal: no terminal is installed (tried defaults.conf's terminal, tanvo-console, kitty, "
            "foot, x-terminal-emulator and xterm)\n",
            stderr);
        return 1;
    }
    std::vector<std::string> words{t};
    if (has_line) {
        auto more = command_words(t, line);
        words.insert(words.end(), more.begin(), more.end());
    }
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    ::execv(spawn::find_in_path(t).c_str(), args.data());
    std::fprintf(stderr, "tanvo-terminal: couldn't start %s (%s)\n", t.c_str(), std::strerror(errno));
    return 1;
}

// tanvo-launch: starts an application by its desktop entry id, or a command line, detached
// from the caller with the session's environment (an activation token in
// XDG_ACTIVATION_TOKEN goes along). The compositor, the shell and the settings program
// start what the user asks for through it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/exec.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-launch ID[.desktop]      the application of that desktop entry\n"
    "       tanvo-launch 'COMMAND LINE'    a command line, run by /bin/sh\n"
    "Starts it detached and ends: status 0 once it started, 1 when the entry or the program\n"
    "does not exist, 2 for a wrong command line.\n";

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "tanvo-launch: %s\n", message.c_str());
    return status;
}

bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A line the shell would read only as words split at blanks: nothing to quote, expand or join.
bool plain_words(std::string_view line) {
    return line.find_first_of("|&;<>()$`\\\"'*?[]#~=%{}!\n") == std::string_view::npos;
}

std::vector<std::string> split_blanks(std::string_view line) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t a = line.find_first_not_of(" \t", i);
        if (a == std::string_view::npos) break;
        std::size_t b = std::min(line.find_first_of(" \t", a), line.size());
        words.emplace_back(line.substr(a, b - a));
        i = b;
    }
    return words;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The entry named by `id` (without ".desktop"), in any letter case.
const appdb::App* entry_named(const appdb::App_List& list, std::string_view id) {
    const std::string want = lower(id);
    for (const appdb::App& a : list.apps)
        if (lower(a.id) == want) return &a;
    return nullptr;
}

// Where a program starts: the folder its caller started this in (the file manager's folder
// for its terminal or script; the home folder for the session's programs, which the session
// starter put there), "" keeping it. Only when that folder is gone or can't be entered, the
// home folder.
std::string start_folder() {
    char* here = ::getcwd(nullptr, 0);  // fails once the folder was removed
    const bool kept = here && ::access(".", X_OK) == 0;
    std::free(here);
    if (kept) return {};
    const std::string home = xdg::home();
    return !home.empty() && ::access(home.c_str(), X_OK) == 0 ? home : std::string();
}

int start(const std::vector<std::string>& argv, const std::string& what) {
    spawn::Options o{.argv = argv, .input = spawn::Input::Null, .new_session = true, .cwd = start_folder()};
    auto r = spawn::start_detached(o);
    if (r) return 0;
    if (r.error().step == spawn::Step::Lookup)
        return fail(1, what + ": there is no program called " + argv.front());
    return fail(1, what + ": couldn't start " + argv.front() + " (" + spawn::failure_text(r.error()) + ")");
}

int launch_entry(std::string_view id) {
    const appdb::App_List list = appdb::scan(appdb::app_dirs(), 0);
    const appdb::App* app = entry_named(list, id);
    if (!app) return fail(1, "no application has the desktop entry " + std::string(id) + ".desktop");
    std::vector<std::string> argv = appdb::start_argv(*app);
    if (argv.empty()) return fail(1, std::string(id) + ".desktop has an Exec line that can't be read");
    return start(argv, std::string(id) + ".desktop");
}

int launch_line(const std::string& line) {
    if (plain_words(line)) return start(split_blanks(line), "'" + line + "'");
    return start(spawn::sh_argv(line), "'" + line + "'");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(argc < 2 ? "tanvo-launch: what should start?\n" : "tanvo-launch: give one entry id or one quoted command line\n", stderr);
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string arg = argv[1];
    if (arg.starts_with("-")) {
        std::fprintf(stderr, "tanvo-launch: unknown option %s\n", arg.c_str());
        std::fputs(usage, stderr);
        return 2;
    }
    if (blank(arg)) return fail(2, "the command line is empty");
    constexpr std::string_view suffix = ".desktop";
    if (arg.size() > suffix.size() && arg.ends_with(suffix) && arg.find_first_of(" \t/") == std::string::npos)
        return launch_entry(std::string_view(arg).substr(0, arg.size() - suffix.size()));
    // One word that is no program but names an entry: "org.tanvo.Settings".
    if (arg.find_first_of(" \t/") == std::string::npos && plain_words(arg) && spawn::find_in_path(arg).empty()) {
        const appdb::App_List list = appdb::scan(appdb::app_dirs(), 0);
        if (entry_named(list, arg)) return launch_entry(arg);
    }
    return launch_line(arg);
}

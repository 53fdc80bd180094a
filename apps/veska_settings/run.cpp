/*
 * Starts shell command lines as child processes and gives the panes their quoting, PATH, path and
 * screen helpers. `run` only packs a command into a job; when that job executes, `run_work`
 * unpacks it, chooses between the launcher and a shell, and ends in the same `start_detached` that
 * `run_detached` reaches directly. A detached start that fails is reported as one escaped line on
 * stderr. The waiting runners report nothing themselves: a failed start becomes false or an empty
 * string.
 */
#include "apps/veska_settings/run.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "apps/veska_settings/msg.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/run/runtime.hpp"

namespace veska_settings {

namespace {

bool blank(std::string_view command) {
    return ostel::ucd::trim_white_space(command).empty();
}

spawn::Options quiet(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.input = spawn::Input::Null;
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    return o;
}

// The code counts only when `exited` is set, so a child that ended some other way is a failure
// even if its code reads 0.
bool succeeded(const std::expected<spawn::Result, spawn::Failure>& r) {
    return r && r->exit.exited && r->exit.code == 0;
}

void start_detached(std::vector<std::string> argv, std::string_view command) {
    spawn::Options o = quiet(std::move(argv));
    o.new_session = true;
    if (auto r = spawn::start_detached(o); !r) std::fputs(start_failure_line(command, r.error().code).c_str(), stderr);
}

}  // namespace

// Keeps the report on one line whatever the command holds: a"b followed by a line feed, with
// ENOENT, ends as "a\"b\n": ENOENT.
std::string start_failure_line(std::string_view command, int code) {
    std::string line = "tanvo-settings: couldn't start \"";
    // Unsigned, so bytes from 0x80 up, as in UTF-8 text, pass through; as negative chars they
    // would fall under the 0x20 test.
    for (unsigned char c : command) {
        if (c == '"' || c == '\\') {
            line.push_back('\\');
            line.push_back(char(c));
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\t') {
            line += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            line += hex;
        } else {
            line.push_back(char(c));
        }
    }
    // Null for a code it doesn't know; the number is printed then.
    const char* name = strerrorname_np(code);
    line += "\": ";
    line += name ? name : std::to_string(code);
    line.push_back('\n');
    return line;
}

Cmd run(std::string_view command) {
    if (blank(command)) return {};
    // The job owns a copy, since the caller's view may be gone by the time it runs.
    return veska::job<Msg>(run_work, std::string(command), {});
}

void run_work(veska::Job& job) {
    auto command = job_input<std::string>(job);
    if (!command) return;
    if (!spawn::find_in_path("tanvo-launch").empty())
        start_detached({"tanvo-launch", *command}, *command);
    else
        start_detached(spawn::sh_argv(*command), *command);
}

void run_detached(std::string_view command) {
    if (blank(command)) return;
    start_detached(spawn::sh_argv(command), command);
}

bool run_wait(std::string_view command) {
    return succeeded(spawn::run(quiet(spawn::sh_argv(command))));
}

// The exit status isn't consulted: a command that starts and then fails still returns what it
// printed.
std::string capture(std::string_view command) {
    spawn::Options o = quiet(spawn::sh_argv(command));
    o.input = spawn::Input::Inherit;
    o.out = spawn::Output::Capture;
    auto r = spawn::run(o);
    return r ? std::move(r->out) : std::string();
}

bool run_stdin(std::string_view command, std::string_view bytes) {
    spawn::Options o;
    o.argv = spawn::sh_argv(command);
    o.input = spawn::Input::Bytes;
    o.input_bytes = std::string(bytes);
    auto r = spawn::run(o);
    // The copy of the bytes may be a password: it does not outlive the call.
    if (!o.input_bytes.empty()) std::memset(o.input_bytes.data(), 0, o.input_bytes.size());
    return succeeded(r);
}

std::string sh_quote(std::string_view s) {
    return spawn::sh_quote(s);
}

std::string shell_quote(std::string_view s) {
    return spawn::sh_quote(s);
}

// Walks PATH without splitting it into a list: "/usr/bin::/bin" tries /usr/bin, skips the empty
// entry, then tries /bin. `lstat` doesn't follow links, so a link with a missing target counts
// too.
bool program_exists(std::string_view name) {
    std::string path = xdg::env("PATH");
    std::string_view rest = path;
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            std::string at = std::string(dir) + "/" + std::string(name);
            struct stat st{};
            if (::lstat(at.c_str(), &st) == 0) return true;
        }
        if (colon == std::string_view::npos) return false;
        rest = rest.substr(colon + 1);
    }
}

std::string temp_root() {
    std::string t = xdg::env("TMPDIR");
    return t.empty() ? "/tmp" : t;
}

std::string home_dir() {
    return xdg::env("HOME");
}

std::string short_path(std::string_view path) {
    std::string home = home_dir();
    if (home.empty() || !path.starts_with(home)) return std::string(path);
    return "~" + std::string(path.substr(home.size()));
}

std::pair<int, int> screen_px() {
    std::pair<int, int> best{0, 0};
    long long area = 0;
    for (const veska::Screen& o : veska::known_outputs()) {
        if (o.size[0] <= 0 || o.size[1] <= 0) continue;
        // Widened before multiplying, so the product can't overflow int. The strict comparison
        // below keeps the first of equally large screens.
        long long a = static_cast<long long>(o.size[0]) * o.size[1];
        if (a > area) {
            area = a;
            best = {o.size[0], o.size[1]};
        }
    }
    return best;
}

void set_heap_string(std::string& field, std::string_view value) {
    if (field != value) field.assign(value);
}

}  // namespace veska_settings

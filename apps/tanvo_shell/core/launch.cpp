/*
 * Builds command lines and starts them through short shell scripts run by jobs. launch and
 * run_helper check the line and wrap it in a job; on the job thread spawn_sh takes the line back,
 * adds the activation token if there is one, and runs the script. The scripts put the program in
 * the background, so a reported error concerns starting the shell, not how the program fared.
 * run_wait is the exception: it runs a program directly and waits for its status.
 */
#include "apps/tanvo_shell/core/launch.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "sys/spawn/spawn.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

// The line arrives as "$1" and is never pasted into the script, so its quotes and dollar signs
// can't change the script itself.
const std::string_view launch_script =
    "if command -v tanvo-launch >/dev/null 2>&1; then setsid tanvo-launch \"$1\"; else setsid /bin/sh -c \"$1\"; fi "
    "</dev/null >/dev/null 2>&1 &";
const std::string_view helper_script = "setsid /bin/sh -c \"$1\" </dev/null >/dev/null 2>&1 &";

std::string shell_quote(std::string_view s) {
    return spawn::sh_quote(s);
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass through instead of comparing
    // below 0x20. An escape byte comes out as \x1b.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string settings_cmd(std::string_view page, std::string_view row) {
    // Without a page the row is ignored.
    if (page.empty()) return "tanvo-settings";
    std::string line = "tanvo-settings --page=" + shell_quote(page);
    if (!row.empty()) line += " --row=" + shell_quote(row);
    return line;
}

std::array<std::string, 5> start_argv(std::string_view script, std::string_view line) {
    // After "sh -c script" the next argument becomes $0 and the one after it $1, so "tanvo-shell"
    // only fills the $0 place.
    return {"sh", "-c", std::string(script), "tanvo-shell", std::string(line)};
}

namespace {

bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

bool startable(std::string_view line) {
    if (blank(line)) return false;
    // 4096 bytes still start; 4097 are refused with a message, whereas a blank line is dropped
    // silently.
    if (line.size() <= command_max) return true;
    std::fprintf(stderr, "tanvo-shell: a command line of %zu bytes is too long to start\n", line.size());
    return false;
}

void spawn_sh(veska::Job& job, std::string_view script) {
    std::unique_ptr<std::string> line = veska::job_take<std::string>(job);
    if (!line) return;
    auto argv = start_argv(script, *line);
    spawn::Options o{.argv = {argv.begin(), argv.end()}};
    // The token of the click or key that asked: the program's window shows in front, or the
    // copy of it that runs already comes forward.
    if (!job.activation_token.empty()) {
        const std::string token = "XDG_ACTIVATION_TOKEN=" + job.activation_token;
        o.env = spawn::env_with(std::span(&token, 1));
    }
    auto r = spawn::run(o);
    if (!r) {
        // strerrorname_np gives null for an unknown error number, hence the "?" below.
        const char* code = strerrorname_np(r.error().code);
        std::fprintf(stderr, "tanvo-shell: couldn't start %s: %s\n", quoted(*line).c_str(), code ? code : "?");
    }
}

}  // namespace

Cmd launch(std::string_view line) {
    // A refused line yields an empty Cmd, so callers need no check of their own.
    return startable(line) ? veska::job_with_token<Msg>(launch_work, std::string(line), {}) : Cmd{};
}
Cmd run_helper(std::string_view line) {
    return startable(line) ? veska::job<Msg>(helper_work, std::string(line), {}) : Cmd{};
}
void launch_work(veska::Job& job) {
    spawn_sh(job, launch_script);
}
void helper_work(veska::Job& job) {
    spawn_sh(job, helper_script);
}

bool run_wait(const std::array<std::string, 3>& argv) {
    auto r = spawn::run({.argv = {argv.begin(), argv.end()}});
    // A program that could not be started or was ended by a signal counts as failed, just like a
    // nonzero status.
    return r && r->exit.exited && r->exit.code == 0;
}

}  // namespace tanvo_shell

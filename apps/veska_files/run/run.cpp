/*
 * Runs outside programs and turns what they print into lines or a short error text. Blocking runs
 * go through run_secret or capture_argv, which fill in the spawn options; the shell variants just
 * build an argv and hand it on. Output is cut by out_lines into views, which capture_argv copies
 * before the buffer goes away and udisks_error searches for a reason to show. Detached starts take
 * a separate path through spawn_shell, which gives back no output or exit code.
 */
#include "apps/veska_files/run/run.hpp"

#include "apps/veska_files/kinds/kinds.hpp"
#include "sys/secret/secret.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_files {

namespace {

// Returns a view into `s`, empty when there is nothing but blanks.
std::string_view trim(std::string_view s) {
    constexpr std::string_view blank = " \t\r\n\v\f";
    const std::size_t first = s.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

}  // namespace

void scrub_bytes(char* data, std::size_t size) {
    if (data && size) secret::wipe(data, size);
}

void scrub_bytes(std::string& bytes) {
    scrub_bytes(bytes.data(), bytes.size());
}

// run_secret drops standard error, but the exec line has already pointed the shell's own at
// standard output, so messages from `command` still reach `text`. The secret goes by standard
// input and is no part of the line.
Sh_Output run_sh_secret(std::string_view command, std::string_view secret, std::chrono::seconds limit) {
    // Standard error joins standard output in the shell, so the two stay in the order written.
    std::string line = "exec 2>&1\n";
    line += command;
    return run_secret(spawn::sh_argv(line), secret, limit);
}

Sh_Output run_secret(std::vector<std::string> argv, std::string_view secret, std::chrono::seconds limit) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.input = spawn::Input::Bytes;
    o.input_bytes.assign(secret);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.new_group = true;
    auto r = spawn::run(o, limit);
    // Wiped before the result is looked at, so the copy is cleared when the start failed as well.
    scrub_bytes(o.input_bytes);
    Sh_Output out;
    // Nothing ran: the caller gets the defaults, status -1 and no text.
    if (!r) return out;
    out.text = std::move(r->out);
    out.status = spawn::shell_code(r->exit);
    out.timed_out = r->exit.timed_out;
    return out;
}

// "a\r\n\n b" gives "a" and "b": trimming takes the \r and the blank line is skipped. The views
// last as long as the text behind `text`.
std::vector<std::string_view> out_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        // A last line without a newline still counts.
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = trim(text.substr(start, nl - start));
        if (!line.empty()) lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

// "Error unlocking /dev/sdb1: GDBus.Error:org.x.Failed: Wrong passphrase" becomes "Wrong
// passphrase": all up to and including "GDBus.Error:" goes first, then the error name up to ": ".
std::string udisks_error(const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) {
        // Without its first letter the word matches both "Error" and "error".
        if (line.find("rror") == std::string_view::npos) continue;
        if (std::size_t at = line.find("GDBus.Error:"); at != std::string_view::npos) {
            line.remove_prefix(at + 12);
            if (std::size_t colon = line.find(": "); colon != std::string_view::npos) line.remove_prefix(colon + 2);
        }
        // For a line with no D-Bus part, "Error mounting /dev/sdb1: Not authorized" gives "Not
        // authorized".
        if (line.size() >= 6 && line.starts_with("Error "))
            if (std::size_t colon = line.find(": "); colon != std::string_view::npos) line.remove_prefix(colon + 2);
        line = trim(line);
        if (!line.empty()) return std::string(line);
    }
    return lines.empty() ? std::string() : std::string(lines.back());
}

std::vector<std::string> capture_argv(std::vector<std::string> argv, int limit_s) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.input = spawn::Input::Null;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.new_group = true;  // the deadline ends a pipeline's every program
    auto r = spawn::run(o, std::chrono::seconds(limit_s));
    std::vector<std::string> lines;
    if (!r) return lines;
    // Copied into strings, since the views point into `r->out`, which ends with this function.
    for (std::string_view l : out_lines(r->out)) lines.emplace_back(l);
    return lines;
}

std::vector<std::string> capture_lines(std::string_view command, int limit_s) {
    return capture_argv(spawn::sh_argv(command), limit_s);
}

bool spawn_shell(std::string_view command, std::string_view folder) {
    // The folder is the shell's working folder, never a word of its line.
    spawn::Options o;
    o.argv = spawn::sh_argv(command);
    o.input = spawn::Input::Null;
    o.new_session = true;
    o.cwd = folder;
    if (spawn::start_detached(o)) return true;
    // With no folder given, the first try was already in the file manager's own, so a second would
    // be the same.
    if (folder.empty()) return false;
    o.cwd.clear();  // a folder that can't be entered: the file manager's own
    return spawn::start_detached(o).has_value();
}

bool launch_app(std::string_view command, std::string_view folder) {
    if (!tool_exists("tanvo-launch")) return spawn_shell(command, folder);
    // Quoted whole, so pipes and spaces in `command` are left for the launcher and not acted on by
    // this shell.
    return spawn_shell("tanvo-launch " + spawn::sh_quote(command), folder);
}

}  // namespace veska_files

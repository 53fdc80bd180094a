// The outside programs morrin-shot runs through /bin/sh, and the private folder its
// pictures go through.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace morrin_shot {

// One word of a shell line: in single quotes, each ' written as '\''.
std::string shq(std::string_view s);
// Runs the line through /bin/sh and waits for it; its output goes nowhere. The shell's status.
int run_sh(const std::string& line);
// The line's standard output (its standard error dropped), trimmed of white space at both
// ends; empty when it printed nothing or could not run.
std::string read_sh(const std::string& line);

// A folder only this user can enter (0700, made by mkdtemp in the runtime folder, else in
// /tmp), for the shot and the frozen pictures; no fixed name in a shared folder.
struct Work_Dir {
    std::string path;
    std::string file(std::string_view name) const { return path + "/" + std::string(name); }
};
std::expected<Work_Dir, int> work_dir_make();
// The folder and everything in it.
void work_dir_remove(const Work_Dir& d);

// This program's own executable, for the runs it starts of itself.
std::string self_exe();
// "morrin-shot: " + text on standard error.
void complain(std::string_view text);

}  // namespace morrin_shot

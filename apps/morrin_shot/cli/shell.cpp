/*
 * Runs shell lines through the spawn library and looks after the folder the pictures pass through.
 * A caller quotes outside words with shq, joins them into a line, then picks run_sh for a status
 * or read_sh for text.
 */
#include "apps/morrin_shot/cli/shell.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "sys/files/ini.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace morrin_shot {

std::string shq(std::string_view s) {
    return spawn::sh_quote(s);
}

int run_sh(const std::string& line) {
    spawn::Options o{.argv = spawn::sh_argv(line)};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Inherit;
    auto r = spawn::run(o);
    // A shell that could not be started counts as 127, the status sh itself gives for a command it
    // cannot find.
    if (!r) return 127;
    return spawn::shell_code(r->exit);
}

std::string read_sh(const std::string& line) {
    spawn::Options o{.argv = spawn::sh_argv(line)};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o);
    if (!r) return {};
    return std::string(files::trim_ascii(r->out));
}

std::expected<Work_Dir, int> work_dir_make() {
    std::string base = xdg::runtime_dir();
    if (base.empty()) base = "/tmp";
    std::string templ = base + "/tanvo-shot-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable buffer with its own closing
    // zero.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return std::unexpected(errno);
    return Work_Dir{.path = buf.data()};
}

void work_dir_remove(const Work_Dir& d) {
    // An empty path means no folder was made.
    if (d.path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(d.path, ec);
}

std::string self_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("morrin-shot") : p.string();
}

void complain(std::string_view text) {
    std::fprintf(stderr, "morrin-shot: %.*s\n", int(text.size()), text.data());
}

}  // namespace morrin_shot

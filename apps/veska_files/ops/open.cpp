// Opening an item of a window, and a terminal in a folder.
#include <sys/stat.h>

#include "apps/appdb/terminal.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/ops/take_out.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/run/run.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

namespace {

bool is_folder(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Cmd open_path(State& s, const std::string& path, bool is_dir) {
    // a member of an archive is taken out to be opened; archives are virtual places, so
    // nothing is recorded as recent
    if (!is_dir && path.size() > 8 && path.starts_with("archive:/")) return arc_take_out(s, path);
    // so is a backup's file: a read-only copy fetched from the backup
    if (!is_dir && path.starts_with("backup://")) return bk_take_out_open(s, path);
    const bool archive = !is_dir && !path.starts_with("archive:/") && is_archive(base_name(path));
    if ((is_dir || archive) && s.win->desktop) {
        // the desktop stays as it is: the file manager opens it in a window (a running
        // one takes it over)
        if (!spawn_shell("tanvo-files " + spawn::sh_quote(path), ""))
            push_toast(s, "Couldn't start the file manager.", veska::Tone::Danger);
        return {};
    }
    if (is_dir) return go_to(s, path);
    if (archive) return go_to(s, arc_place(path, ""));
    // A named pipe, a socket or a device is no document to hand to a program, which would
    // wait on it: it is said at once.
    if (const auto named = uri::file_to_open(path, uri::Takes::Files_And_Folders); !named) {
        push_toast(s, named.error(), veska::Tone::Danger);
        return {};
    }
    // what opening means (a document, a launcher, a program or a script) is found off the
    // loop; a file opened from a virtual place (recent files, search…) is not recorded
    if (is_virtual(s.win->path)) return open_probe(path, false, s.win->id);
    return veska::batch(open_probe(path, false, s.win->id), recent_job(path));
}

std::string terminal_folder(const State& s) {
    const Window& w = *s.win;
    if (w.ctx_row >= 0)
        if (const File_Entry* e = single_selected(s); e && e->is_dir)
            return e->target.empty() ? join(w.path, e->name) : e->target;
    return w.path;
}

void terminal_here(State& s) {
    const std::string folder = terminal_folder(s);
    if (is_virtual(folder) || !is_folder(folder)) return;
    const std::string terminal = appdb::terminal_program(
        files::read_small_file(xdg::config_home() + "/tanvo/defaults.conf", std::size_t(1) << 20));
    if (terminal.empty()) {
        push_toast(s, "No terminal is installed.", veska::Tone::Danger);
        return;
    }
    // Through tanvo-launch when it is installed; the folder is the working folder. The name
    // is a plain program name or path, a command line as it stands.
    if (!launch_app(terminal, folder)) push_toast(s, "Couldn't open a terminal.", veska::Tone::Danger);
}

}  // namespace veska_files

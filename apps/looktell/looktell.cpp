/*
 * Passes new settings on to a running desktop in a fixed order: the compositor's reload, then its
 * commands one by one, then at most one detached process for the shell line, the GTK export or
 * both. A failed step is reported on stderr or passed over, and the later ones still run. No state
 * is kept here; the lock file is what sets exports from separate calls in line.
 */
#include "apps/looktell/looktell.hpp"

#include <cstdio>
#include <vector>

#include "apps/compipc/compipc.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace looktell {

namespace {

void detached(std::string_view program, std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = o.err = spawn::Output::Null;
    o.new_session = true;
    // The message takes the name from o.argv, since argv has been moved from; the list must hold
    // at least the program.
    if (auto r = spawn::start_detached(o); !r)
        std::fprintf(stderr, "%.*s: couldn't start %s: %s\n", int(program.size()), program.data(), o.argv[0].c_str(),
                     spawn::failure_text(r.error()).c_str());
}

}  // namespace

std::string apply_gtk_lock() {
    std::string run = xdg::runtime_dir();
    return run.empty() ? std::string() : run + "/tanvo-apply-gtk.lock";
}

std::vector<std::string> gtk_export_argv() {
    const std::string lock = apply_gtk_lock();
    if (lock.empty()) return {};
    return {"flock", "-o", lock, "tanvo-settings", "--apply-gtk"};
}

void tell(std::string_view program, const Tell& t) {
    const std::string name(program);
    if (!compipc::reload()) std::fprintf(stderr, "%s: the compositor didn't reload\n", name.c_str());
    std::string_view lines = t.compositor;
    while (!lines.empty()) {
        std::size_t nl = lines.find('\n');
        std::string_view line = lines.substr(0, nl);
        // A last line without an LF ends the loop here. "a\n\nb" gives "a", an empty line that is
        // skipped, and "b".
        lines = nl == std::string_view::npos ? std::string_view() : lines.substr(nl + 1);
        if (!line.empty()) (void)compipc::request(comp::ZVO_MSG_COMMAND, line);
    }
    bool gtk = t.gtk;
    const std::string lock = gtk ? apply_gtk_lock() : std::string();
    if (gtk && lock.empty()) {
        std::fprintf(stderr, "%s: XDG_RUNTIME_DIR isn't set, so GTK programs weren't given the new look\n",
                     name.c_str());
        // Only the export is dropped; a shell line still runs, without the lock.
        gtk = false;
    }
    // With both, a single sh under the lock runs the shell text and then the export. The two are
    // joined as they stand, so t.shell must end in its own separator, such as "; " or a newline.
    if (gtk && t.shell.empty())
        detached(program, gtk_export_argv());
    else if (gtk)
        detached(program, {"flock", "-o", lock, "sh", "-c", t.shell + "tanvo-settings --apply-gtk"});
    else if (!t.shell.empty())
        detached(program, spawn::sh_argv(t.shell));
}

}  // namespace looktell

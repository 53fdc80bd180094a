// tanvo-shell: the desktop's bars, popovers, toasts and launcher on every screen, one
// process for all of them. It reads no command line; its arguments are kept only to
// start again from an updated program file.
#include <cstdio>
#include <string>

#include "apps/cmdline/cmdline.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/ipc.hpp"
#include "apps/tanvo_shell/core/selfupdate.hpp"
#include "apps/tanvo_shell/core/shell.hpp"
#include "apps/tanvo_shell/core/subs.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/procfs/procfs.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-shell\n"
    "\n"
    "The desktop's shell: the bars, the launcher, notifications and the control centre. The compositor starts it.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-shell", .usage = usage})) return *end;
    using namespace tanvo_shell;
    program_args.assign(argv, argv + argc);
    // Descriptors inherited from whoever started the shell are never passed on.
    procfs::close_on_exec_all();
    static veska::Theme theme = veskatheme::tanvo_theme(false);
    veska::App<State, Msg> app{.title = "Tanvo Shell", .app_id = "tanvo-shell"};
    app.init = init;
    app.start = start;
    app.update = update;
    app.view = view;
    app.surfaces = surfaces;
    app.subscriptions = subscriptions;
    app.keep_running = [](State&) { return true; };
    app.reader_popup = [](State&) { ipc_reader_popup(); };
    app.theme = &theme;
    app.a11y = veskatheme::tanvo_a11y();
    veska::Error e = veska::run(app);
    if (e == veska::Error::None) return 0;
    std::fprintf(stderr, "tanvo-shell: %.*s\n", int(veska::name(e).size()), veska::name(e).data());
    std::fflush(stderr);
    std::_Exit(1);
}

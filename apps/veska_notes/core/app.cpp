// The program: the command line, the hand-over to a running instance, the first state, the
// surfaces and timers it wants, and main.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "apps/veska_notes/core/state.hpp"
#include "apps/veska_notes/instance/instance.hpp"
#include "apps/veska_notes/spelling/spelling.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_notes {

namespace {

// Starts the notes program and tells the run loop which windows, watches and timers it needs. main
// reads the arguments, tries to hand the request to a running instance and otherwise starts the
// loop, which calls init and start. Those two have no parameter for the request or the listening
// socket, so main leaves both in globals that must be set before veska::run. Afterwards surfaces,
// subscriptions and keep_running derive their answers from the state alone, apart from a look at
// whether the notes folder exists.
Wish g_wish;
Listener g_listener;

State init() {
    return init_with(g_wish, notestore::notes_dir());
}

Cmd start(State&) {
    Cmd spelling = veska::job<Msg>(spell_load_work, veska::Job_Data{}, {});
    Cmd listener;
    // Without a descriptor the listener command stays empty and the program runs on without taking
    // requests from later instances.
    if (g_listener.fd >= 0) listener = veska::job<Msg>(instance_work, g_listener, {});
    return veska::batch(std::move(spelling), std::move(listener));
}

}  // namespace

// Unknown arguments are skipped, as is a "--note" with nothing after it. "--note --new" asks for a
// note named "--new" and for a new note as well.
Wish read_args(int argc, const char* const* argv) {
    Wish w;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--new")
            w.want_new = true;
        else if (a == "--restore")
            w.want_restore = true;
        else if (a == "--note" && i + 1 < argc)
            w.want_note = argv[i + 1];  // the next argument is still looked at itself
    }
    return w;
}

State init_with(const Wish& w, std::string dir) {
    State s;
    s.dir = std::move(dir);
    s.autostart = autostart_path();
    // The board opens only when nothing particular was asked for. want_restore has no other effect
    // here, since open notes are reopened in any case.
    s.board = w.want_note.empty() && !w.want_new && !w.want_restore;
    // Stays false through the scan and the reopening, and turns true before shown_changed and the
    // requested note are handled. Keep this order, as the called code can see the flag.
    s.started = false;
    rescan(s);
    // The ids are gathered first because open_note gets the whole state, and changing s.notes
    // during the loop could invalidate its iterators.
    std::vector<int> reopen;
    for (const Note& n : s.notes)
        if (n.open) reopen.push_back(n.id);
    for (int id : reopen) open_note(s, id);
    s.started = true;
    shown_changed(s);
    if (!w.want_note.empty())
        for (const Note& n : s.notes)
            if (n.stem == w.want_note) {
                open_note(s, n.id);
                break;
            }
    // The command is dropped because this function returns only a state and has no way to pass one
    // on.
    if (w.want_new) (void)update(s, Msg{msg::New_Note{}});
    return s;
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (s.board) {
        veska::Surface_Desc d{.tag = board_tag, .title = "Notes", .size = {760, 520}};
        d.transparent = true;
        d.backdrop = platform::Backdrop::Blur;
        veska::set_on_close(d, Msg{msg::Board_Close{}});
        out.push_back(std::move(d));
    }
    for (auto& [id, doc] : s.docs) {
        const Note* n = note_by_id(s, id);
        // A document whose note is gone gets no surface.
        if (!n) continue;
        veska::Surface_Desc d{
            .tag = note_tag_base + std::uint64_t(id), .title = n->stem, .size = {n->size[0], n->size[1]}};
        d.transparent = true;
        d.backdrop = platform::Backdrop::Blur;
        d.shape.radius = 10;
        veska::set_on_close(d, Msg{msg::Sticky_Close{id}});
        // A note that is not stuck is an ordinary window with its own decoration; a stuck one
        // becomes a layer surface on its output.
        if (n->stick == Stick::None) {
            d.client_decoration = true;
            d.clear = std::array<float, 4>{0, 0, 0, 0};
        } else {
            d.kind = platform::Surface_Kind::Layer;
            d.layer.layer = n->stick == Stick::Desktop ? 1 : 2;
            d.layer.anchors = platform::Edges{platform::Edge::Top, platform::Edge::Left};
            // Anchored at the top left, so only the first and last margins matter. A position of
            // {30, 50} becomes {50, 0, 0, 30}: the second coordinate comes first.
            d.layer.margins = {n->at[1], 0, 0, n->at[0]};
            d.layer.exclusive_zone = 0;
            d.layer.keyboard = 2;
            d.layer_output = n->output;
        }
        out.push_back(std::move(d));
    }
}

Msg folder_changed(const veska::Ev<veska::File_Change>& e) {
    return msg::Folder_Changed{e.value.name};
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    // A watch the folder refused is not asked for again: once the folder is made (by the
    // first note), the watch under another tag is a new one.
    struct stat st{};
    const bool there = ::stat(s.dir.c_str(), &st) == 0;
    out.push_back(veska::watch_path<Msg>(s.dir, veska::handler_fn(folder_changed), there ? 2 : 3));
    // One timer serves all documents, so the first changed one is enough; with none changed there
    // is no timer.
    for (const auto& [id, d] : s.docs)
        if (d.changed) {
            out.push_back(veska::every<Msg>(400, Msg{msg::Tick{}}));
            return;
        }
}

bool keep_running(State& s) {
    return s.board || !s.docs.empty();
}

int main(int argc, char** argv) {
    g_wish = read_args(argc, argv);
    const std::string token = xdg::env("XDG_ACTIVATION_TOKEN");
    const std::string path = instance_path(xdg::env("XDG_RUNTIME_DIR"), notestore::notes_dir());
    Start st = instance_start(path, request_line(g_wish, token));
    // The running instance has taken the request, so this process ends before it creates any
    // window.
    if (st.handed_over) return 0;
    if (st.fd >= 0) g_listener = {st.fd, path};
    // The app keeps a pointer to this local, which therefore has to live until veska::run returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Notes",
        .app_id = "tanvo-notes",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .keep_running = keep_running,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-notes");
}

}  // namespace veska_notes

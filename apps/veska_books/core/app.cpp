// Start-up: libmpv and its event reader, the bus listener, the shelf, the book reopened;
// the window and the timers; the command line with its --probe printout.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/cmdline/cmdline.hpp"
#include "apps/mpris/mpris.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_books/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_books {

// Takes the program from its command line to its exit status. main deals with the child modes and
// --probe, then turns the argument into a path, checks it and claims the bus; if the claim is
// handed over, the process ends there. What it found is left in these globals because init takes
// no arguments, so they must be set before veska::run. init copies them into the State, then start
// brings up the player, the listener, the shelf and the book.
std::string g_first;
std::string g_refused;  // why the command line's book was not opened
// True only when the claim made this process the owner. It decides on the listener thread, on
// publishing and on the shutdown at the end.
bool g_on_bus = false;

namespace {

constexpr std::int64_t save_every_ms = 10'000, sleep_tick_ms = 1000;
constexpr std::string_view no_player_text = "Books needs mpv's library to play (the libmpv2 package).";

Msg poster_ready(const veska::Ev<veska::Poster>& p) {
    return Msg{msg::Poster_Ready{p.value}};
}

Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Appearance_Changed{}};
}

// The player's event reader: its reports posted to the update step until it shuts down.
void player_events(veska::Job& job) {
    double last_time = -100;
    // The stop flag is looked at between two reads. The message is made anew each round because a
    // report moves it away.
    while (!veska::job_stopped(job)) {
        msg::Player_Event e;
        const Event_Read r = player_event(0.5, last_time, e);
        if (r == Event_Read::Shutdown) return;
        if (r == Event_Read::Report) veska::job_post(job, Msg{std::move(e)});
    }
}

// "." and ".." are resolved in the text alone, so "/a/./b/../c.m4b" gives "/a/c.m4b" and symbolic
// links stay as they are. One spelling matters because the key of the state files is a hash of the
// path. On failure the path comes back unchanged.
std::string absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.on_bus = g_on_bus;
    s.first = g_first;
    s.refused = g_refused;
    s.window = true;
    return s;
}

Cmd start(State& s) {
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    const auto add = [&](Cmd c) {
        // Empty commands are left out, so the batch holds nothing but work to be done.
        if (c.core.kind != veska::Cmd_Kind::None) out.core.cmds.push_back(std::move(c.core));
    };
    const char* ao = std::getenv("TANVO_BOOKS_AO");
    s.player_ready = mpv_start(ao ? ao : "");
    if (!s.player_ready) s.open_error = no_player_text;
    // Comes after the player's text on purpose of order: when both apply, the refused argument is
    // the one shown.
    if (!s.refused.empty()) s.open_error = s.refused;
    if (s.player_ready) add(veska::job<Msg>(player_events, nullptr, {}));
    if (s.on_bus) add(veska::job<Msg>(bus_listen, nullptr, {}));
    if (s.player_ready) add(veska::get_poster<Msg>(veska::handler_fn(poster_ready)));
    s.shelf = shelf_read();
    add(shelf_covers(s));
    // The command line's book wins. The last book is taken only when no argument was refused;
    // after a refusal the path stays empty and nothing is opened.
    const std::string path = !s.first.empty() ? s.first : s.refused.empty() ? last_load() : std::string();
    std::error_code ec;
    // A missing book named on the command line is reported, while a missing last book is passed
    // over in silence. The error code keeps exists from throwing. E-books open even without the
    // player.
    if (!s.first.empty() && !std::filesystem::exists(s.first, ec))
        add(missing_book(s, s.first));
    else if (!path.empty() && std::filesystem::exists(path, ec) && (s.player_ready || is_ebook(path)))
        add(open_book(s, path));
    // After the opening, so that the bus gets the state as start leaves it.
    publish(s);
    return out;
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (!s.window) return;
    veska::Surface_Desc d{.tag = 1, .title = "Books", .size = {1060, 680}};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    // The timers are in the list only while their condition holds, so a pause ends both and no
    // sleep tick arrives until play goes on.
    if (s.book && !s.paused) out.push_back(veska::every<Msg>(save_every_ms, Msg{msg::Save_Tick{}}, 2));
    if (s.sleep != 0 && !s.paused) out.push_back(veska::every<Msg>(sleep_tick_ms, Msg{msg::Sleep_Tick{}}, 3));
}

int probe_print(const std::string& path) {
    Book_Read r = book_read(path);
    if (!r.book) {
        std::fprintf(stderr, "tanvo-books: %s: %s\n", path.c_str(), r.err.c_str());
        return 1;
    }
    const std::string text = probe_text(*r.book);
    // Written by length and not as a format, so a "%" in a title comes out as it is.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

std::expected<std::string, std::string> first_book(int argc, const char* const* argv) {
    const std::string_view first = argc > 1 && argv[1] ? argv[1] : "";
    // No argument, an empty one or an option gives an empty path, which means no book and is not
    // an error.
    if (first.empty() || first.starts_with('-')) return {};
    auto path = uri::argument_path(first);
    if (!path) return std::unexpected(uri::argument_error_text(first, path.error()));
    return absolute(*path);
}

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    // Before the bus claim, so a printout works beside a running instance. "--probe" without a
    // path falls through and starts the program with no book.
    if (argc >= 3 && std::string_view(argv[1]) == "--probe") return probe_print(argv[2]);
    const auto first = first_book(argc, argv);
    if (!first) std::fprintf(stderr, "tanvo-books: %s\n", first.error().c_str());
    g_refused = first ? std::string() : first.error();
    // Looked at without opening it: a FIFO named like a book would hold the start up for ever.
    if (!cmdline::named_file("tanvo-books", first.value_or(""), uri::Takes::Files_And_Folders)) return 1;
    const std::string file = first.value_or("");
    const mpris::Claim bus = mpris::claim(mpris::Build::Books, file.empty() ? std::string() : file_uri(file));
    if (bus == mpris::Claim::Handed_Over) return 0;
    // Any other outcome still runs the program, but without listening or publishing.
    g_on_bus = bus == mpris::Claim::Owner;
    g_first = file;
    // The app keeps a pointer to this local, so it has to outlive veska::run.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Books",
        .app_id = "tanvo-books",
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
    const int status = veska::exit_status(veska::run(app), "tanvo-books");
    if (g_on_bus) mpris::shutdown();
    return status;
}

}  // namespace veska_books

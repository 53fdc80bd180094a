// Start-up: the command line, libmpv and its two players, the library files read back,
// the first scan; the window and the watches; the --list printout.
#include <cstdio>
#include <cstdlib>
#include <format>
#include <string>

#include "apps/cmdline/cmdline.hpp"
#include "apps/mpris/mpris.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/covers/covers.hpp"
#include "apps/veska_music/library/files.hpp"
#include "apps/veska_music/library/scan.hpp"
#include "apps/veska_music/player/mpv.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/named.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_music {

// Settles the command line, then starts the player and keeps its window and timers in step with
// the State. main answers the picture decoder and --list at once; only a plain start claims the
// bus and runs the window. init and start get nothing from main directly, so the globals here must
// be set before veska::run. start loads players, saved files and session in an order where later
// steps read what earlier ones filled, and returns its jobs as one batch. surfaces and
// subscriptions work from flags in the State alone.
std::string g_first;
std::string g_refused;  // why the command line's file was not played
// True only when main's claim made this process the owner of the bus name. It decides whether the
// listener job starts, whether publish does anything and whether main shuts the bus down.
bool g_on_bus = false;

namespace {

// A fade tick of 40 ms gives 25 volume steps a second, so a 4 second crossfade moves in about 100
// steps.
constexpr std::int64_t save_every_ms = 10'000, fade_tick_ms = 40;

Msg poster_ready(const veska::Ev<veska::Poster>& p) {
    return Msg{msg::Poster_Ready{p.value}};
}

Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Appearance_Changed{}};
}

// `tried` allows one attempt at loading in the process. When that fails, the early return leaves
// has_player false, and both players must exist for it to become true, because a crossfade needs
// the second one.
void start_players(State& s) {
    Mpv& m = mpv();
    if (!m.player[0] && !m.tried) {
        m.tried = true;
        const char* ao = std::getenv("TANVO_MUSIC_AO");
        if (!mpv_load(m) || !players_make(m, ao ? ao : "")) return;
    }
    s.has_player = m.player[0] && m.player[1];
}

// One player's event reader: its reports posted to the update step until it shuts down.
void player_reader(veska::Job& job) {
    const auto who = veska::job_take<std::int64_t>(job);
    if (!who) return;
    double last_time = -100;
    while (!veska::job_stopped(job)) {
        msg::Player_Event e;
        const Event_Read r = player_event(*who, 0.5, last_time, e);
        if (r == Event_Read::Shutdown) return;
        if (r == Event_Read::Report) veska::job_post(job, Msg{std::move(e)});
    }
}

}  // namespace

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.theme_key = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.on_bus = g_on_bus;
    s.first = g_first;
    return s;
}

Cmd start(State& s) {
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    // Empty commands are dropped, so a step that may have nothing to run can be added without a
    // check.
    const auto add = [&](Cmd c) {
        if (c.core.kind != veska::Cmd_Kind::None) out.core.cmds.push_back(std::move(c.core));
    };
    start_players(s);
    if (s.has_player)
        for (std::int64_t who : {0, 1}) add(veska::job<Msg>(player_reader, who, {}));
    if (s.on_bus) add(veska::job<Msg>(bus_listen, nullptr, {}));
    if (s.has_player) add(veska::get_poster<Msg>(veska::handler_fn(poster_ready)));
    folders_load(s.folders);
    // The index is built only when tracks were read. With an empty library the scan below counts
    // as a first reading and shows its songs as they come.
    if (library_load(s.lib.tracks)) library_index(s.lib);
    unplayable_load(s.unplayable);
    const std::optional<std::string> session = data_file_read("state.conf");
    // A missing file is parsed as empty text. The empty map then gives the defaults in
    // session_apply, such as volume 100 and crossfade 0.
    const Session_Map saved = session_parse(session ? *session : std::string());
    session_apply(s, saved);
    missed_load(s.missed);
    // These two calls hand the players settings that session_apply has just filled, so they must
    // follow it.
    player_levelling(s.levelling, !s.order.shuffle);
    player_volume(s.player, s.muted ? 0 : s.volume);
    // Needed before session_restore, which takes the Songs page's list from s.rows when the saved
    // source is "songs".
    relist(s);
    // A file named on the command line takes the place of the saved song and its queue. If that
    // name is not a regular file, only a toast is shown and the saved song is not restored either.
    if (s.first.empty())
        session_restore(s, saved);
    else if (const files::Named named = files::look_named(s.first); named.kind != files::Named_Kind::File)
        add(toast(s, uri::named_file_text(s.first, named.kind)));
    else
        play_path(s, s.first);
    // The scan copies the folders, tracks and unplayable files into its context, so all three must
    // be loaded by now.
    add(scan(s));
    add(covers_wanted(s));
    add(covers_online_next(s));
    if (!g_refused.empty()) add(toast(s, g_refused));
    publish(s);
    return out;
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    // Without a descriptor there is no window. The close button only sends Close, and setting
    // window_open again brings the window back.
    if (!s.window_open) return;
    veska::Surface_Desc d{.tag = 1, .title = "Music", .size = {1120, 740}};
    d.transparent = true;
    d.backdrop = platform::Backdrop::Blur;
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    // Both timers exist only while there is work for them: saving while a song plays, volume steps
    // while a fade runs.
    if (s.loaded && !s.paused) out.push_back(veska::every<Msg>(save_every_ms, Msg{msg::Save_Tick{}}, 2));
    if (s.fading) out.push_back(veska::every<Msg>(fade_tick_ms, Msg{msg::Fade_Tick{}}, 3));
}

bool keep_running(State& s) {
    // `paused` is not asked, so a paused song counts as much as a playing one.
    return s.has_player && s.loaded;
}

Cmd toast(State& s, std::string text) {
    // The counter only goes up, so the first toast gets id 1 and a late Toast_Done cannot match a
    // newer toast.
    s.toasts.push_back({++s.toast_next, std::move(text)});
    return {};
}

std::string count_text(std::int64_t n, std::string_view noun) {
    return n == 1 ? std::format("1 {}", noun) : std::format("{} {}s", n, noun);
}

std::string list_text() {
    Scan_Context ctx;
    folders_load(ctx.folders);
    ctx.art_dir = art_dir();
    // `known` stays empty and the progress callback is an empty one: the printout comes from this
    // scan, not from the saved library.
    scan_folders(ctx, {});
    Library lib;
    lib.tracks = std::move(ctx.tracks);
    library_index(lib);
    std::string out = count_text(std::ssize(lib.tracks), "song") + ", " + count_text(std::ssize(lib.albums), "album") +
                      ", " + count_text(std::ssize(lib.artists), "artist") + ", read from ";
    for (std::size_t i = 0; i < ctx.folders.size(); ++i) out += (i ? ", " : "") + ctx.folders[i];
    out += "\n";
    for (const std::string& f : ctx.unreachable) out += "unreachable\t" + f + "\n";
    for (const Unplayable& u : ctx.bad) out += "unplayable\t" + u.path + "\n";
    for (const Album& a : lib.albums) {
        out += "album\t" + a.artist + "\t" + a.title + "\t" + std::to_string(a.year) + "\t" +
               (a.art.empty() ? std::string("(no cover)") : a.art) + "\n";
        for (std::int64_t ti : a.tracks) {
            const Track& t = lib.tracks[static_cast<std::size_t>(ti)];
            const std::size_t slash = t.path.rfind('/');
            // "/music/a/b.flac" gives "b.flac", a path without a slash is kept whole, and an empty
            // path prints as ".".
            const std::string name = t.path.empty()               ? std::string(".")
                                     : slash == std::string::npos ? t.path
                                                                  : t.path.substr(slash + 1);
            out += "song\t" + std::to_string(t.track_no) + "\t" + t.title + "\t" + t.artist + "\t" +
                   clock_text(t.duration) + "\t" + name + "\n";
        }
    }
    return out;
}

Command_Line read_command_line(int argc, const char* const* argv) {
    Command_Line c;
    const std::string_view first = argc > 1 ? argv[1] : "";
    // All three arguments must be there. With fewer, the option falls through the other tests and
    // the result is a plain start.
    if (argc >= 5 && first == "--decode-picture") {
        c.kind = Command_Line::Kind::Decode_Picture;
        c.decode = {argv[2], argv[3], argv[4]};
    } else if (first == "--list") {
        c.kind = Command_Line::Kind::List;
    } else if (!first.empty() && first[0] != '-') {
        auto path = uri::argument_path(first);
        if (path)
            c.file = std::move(*path);
        else
            c.refused = uri::argument_error_text(first, path.error());
    }
    return c;
}

int main(int argc, char** argv) {
    const Command_Line line = read_command_line(argc, argv);
    if (line.kind == Command_Line::Kind::Decode_Picture)
        return picdecode::helper_main(line.decode[0], line.decode[1], line.decode[2]);
    if (line.kind == Command_Line::Kind::List) {
        const std::string text = list_text();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    // A refused address does not end the program. It is printed here and kept, so that start can
    // show it as a toast too.
    if (!line.refused.empty()) std::fprintf(stderr, "tanvo-music: %s\n", line.refused.c_str());
    g_refused = line.refused;
    // Looked at without opening it: a FIFO named like a song would hold the start up for ever.
    const auto named = cmdline::named_file("tanvo-music", line.file);
    if (!named) return 1;
    const std::string& file = named->path;
    // Claimed before libmpv is loaded, because a player that is already running may take over the
    // file, and then this process has nothing left to do.
    const mpris::Claim bus = mpris::claim(mpris::Build::Music, file.empty() ? std::string() : file_uri(file));
    if (bus == mpris::Claim::Handed_Over) return 0;
    // Any other answer still opens the window, only without the bus.
    g_on_bus = bus == mpris::Claim::Owner;
    g_first = file;
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Music",
        .app_id = "tanvo-music",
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
    const int status = veska::exit_status(veska::run(app), "tanvo-music");
    if (g_on_bus) mpris::shutdown();
    return status;
}

}  // namespace veska_music

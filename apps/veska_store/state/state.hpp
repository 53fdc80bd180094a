// The store's state: everything it shows and every operation it holds, changed only on the
// loop thread; the start argument and the toasts.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_store/perms/perms.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/run/cmd.hpp"
#include "veska/theme/theme.hpp"

namespace veska_store {

using Cmd = veska::Cmd<Msg>;

struct Toast {
    std::int64_t id = 0;
    std::string text;
};

struct State {
    std::shared_ptr<Catalog> catalog;  // null until the load job delivers it
    Show show = Show::Explore;
    Show back = Show::Explore;
    int category = 0;
    veska::Text query;               // the search field's text
    std::vector<std::int64_t> list;  // the list page's apps or the search results
    std::vector<std::int64_t> picks;  // Explore's popular apps, best first
    std::shared_ptr<Marks> marks;
    std::vector<Op> ops;  // oldest first; the running one, if any, is the first
    std::int64_t next_id = 0;
    std::int64_t planning = 0;  // simulations started and not yet answered
    Confirm confirm;
    std::deque<Confirm> questions;     // asked while another question is open, in order
    std::vector<std::string> planned;  // app of every operation simulated or in a question
    msg::Deb_Ready deb;                // the package file page
    bool window_open = true;
    bool search_focus = false;  // Ctrl+F asked the search field to take the keys
    std::int64_t app = 0;     // the app page's app: an index into the catalogue's apps
    Pick_Source pick = Pick_Source::Debian;  // the source the app page installs from
    msg::Details_Ready details;              // the app page's package facts
    Perms_State perms;                       // the app page's Flatpak permission texts
    // The app page's screenshots by address; a null picture is one that could not be had.
    std::map<std::string, std::shared_ptr<veska::Image>, std::less<>> shots;
    std::vector<std::shared_ptr<veska::Image>> leaving;  // pictures the window lets go of
    std::int64_t grants = 0;  // documents granted to the app page's app; -1 while unknown
    std::string grants_app;   // the Flatpak id `grants` belongs to
    std::int64_t flathub_busy = 0;  // 1 while the Flathub refresh runs
    std::string flathub_err;        // the last refresh's failure, said when the catalogue is empty
    float sidebar_width = 240;      // pixels, within 200..340
    std::vector<Toast> toasts;
    std::int64_t toast_seq = 0;
    veska::Theme theme;
    std::string conf_path;  // the desktop's appearance file, watched
};

// The start argument, or one a second start handed over: "--updates" shows the Updates
// page, a ".deb" path the package file's page and its reader job; anything else nothing.
Cmd open_with(State& s, std::string_view arg);
// Queues a toast showing a copy of the text.
void toast(State& s, std::string_view text);
// The number of catalogue apps installed from either source; 0 without a catalogue.
std::int64_t installed_count(const State& s);
// The app page's app, or null when no valid app is open.
const App* page_app(const State& s);
// Empties `shots`; its pictures wait in `leaving` until the window has let go of them.
void shots_clear(State& s);
// The search field emptied (a secret text's bytes zeroed first).
void clear_query(State& s);
// Whether the trimmed query holds something: the search results replace the list pages.
bool searching(const State& s);
// The Installed, Updates, category or search list rebuilt for what the state shows.
void relist(State& s);
// Whether the process goes on without a window: operations queued or plans awaited.
bool keep_running(const State& s);

// What the toolkit runs: a State at its start values, the start-up jobs (the catalogue, the
// Flathub refresh, the bus listener and what the start argument asks), every message, the
// window while it is declared, the appearance watch.
State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
void view(State& s, veska::Ui_Of<Msg> ui);
// How the program runs, chosen by its first argument: the picture decoder's child
// ("--decode-picture" and three more), a command-line mode (any other "--…" but
// "--updates"), or the window. `first` is what the window acts on: empty, "--updates", or
// a path, made whole when it names a file that opens.
enum class Start_Mode : std::uint8_t { Decoder, Cli, Window };
struct Start_Args {
    Start_Mode mode = Start_Mode::Window;
    std::string first;
};
Start_Args start_args(const std::vector<std::string_view>& args);
// The store's window run on this start argument; `on_bus`: it listens for later starts.
int run_store(std::string first, bool on_bus);

// Job works: `load_work` posts `Loaded` (the catalogue with the installed state written in),
// `marks_work` posts `Marks_Ready`.
void load_work(veska::Job& job);
void marks_work(veska::Job& job);

}  // namespace veska_store

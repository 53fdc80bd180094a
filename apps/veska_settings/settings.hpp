// tanvo-settings: the settings window's state, messages and procedures, its command line
// and its side modes, and what every pane builds its rows with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/msg.hpp"
#include "apps/veska_settings/run.hpp"
#include "apps/veska_settings/state.hpp"
#include "veska/run/app.hpp"

namespace veska_settings {

// ---- text ----

// Whether a line keeps a CR that stood before its line feed.
enum class Line_Cr : bool { Keep, Drop };
// fn(line) for each line of `text` without its line feed; a line feed at the end closes the
// last line rather than opening another.
template <class Fn>
void each_line(std::string_view text, Line_Cr cr, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (cr == Line_Cr::Drop && line.ends_with('\r')) line.remove_suffix(1);
        fn(line);
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}
template <class Fn>
void each_line(std::string_view text, Fn fn) {
    each_line(text, Line_Cr::Keep, fn);
}

// ---- the command line ----

// The process's arguments, the program's name first; `main` stores them once.
void set_args(std::vector<std::string> args);
std::span<const std::string> args();
// The value of an option after the program's name: "NAME=value", or "NAME value"; the
// last occurrence wins; empty when it is absent.
std::string arg_value(std::span<const std::string> args, std::string_view name);
std::string arg_value(std::string_view name);
struct Page {
    Pane pane = Pane::Appearance;
    int row = 0;
    bool ok = false;  // the name matched a pane's page or an alias
};
// A pane's page name (row 0) or an alias (its row); Appearance when nothing matches.
Page pane_for_page(std::string_view page);
// The row to point at on start: the page's row, replaced by the row of `pane` whose label
// equals `row_label` trimmed, without regard to case.
int start_row(Pane pane, int page_row, std::string_view row_label);
// What the process does: "--index" wins over "--effects-demo", which wins over
// "--apply-gtk", wherever each stands; otherwise the settings window opens.
enum class Mode : std::uint8_t { Index, Effects_Demo, Apply_Gtk, Window };
Mode mode_of(std::span<const std::string> args);
// Runs the mode the arguments ask for; the process then exits with 0.
void main();

// ---- the search ----

// Every row that matches, best first (table order among equal scores).
void search(std::string_view query, std::vector<Result>* out);
// The strings of the list whose lower-cased text holds the filter (trimmed, lower-cased,
// blanks as "_"); the list itself for an empty filter.
std::vector<std::string_view> matching(std::span<const std::string_view> list, std::string_view filter);
// The search index the shell's launcher reads (`--index`).
std::string index_text();

// ---- the window ----

State init();
// The reads the first frame shows and the shown pane's entry; `start_later` starts the
// other reads once the first frame is on screen, or `later_ms` after the start without one.
Cmd start(State& s);
Cmd start_later(State& s);
inline constexpr std::int64_t later_ms = 1500;
Cmd update(State& s, Msg m);
void view(State& s, veska::Ui_Of<Msg> ui);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);

// Shows a pane and points at one of its rows (0: none) for 2.2 s; entering another pane
// starts its reads.
Cmd navigate(State& s, Pane pane, int row);
// What entering the pane starts.
Cmd pane_entry(State& s, Pane pane);
// Both commands, the empty ones left out.
Cmd then(Cmd a, Cmd b);
// Whether snapshots can be taken here (a btrfs root and snapper): posts `Snap_Probed`.
void snapshots_probe(veska::Job& job);
inline constexpr std::int64_t fade_ms = 2200;

// A whole number as a settings file may hold one: a sign, a base prefix (0b, 0o, 0d, 0x)
// and underscores between digits; nullopt for anything else.
std::optional<long long> whole_number(std::string_view t);

// ---- building panes ----

// A message boxed for a control to send (a click, a dismissal, a cancel).
inline veska::Msg_Box boxed(Msg m) {
    return veska::box_msg(std::move(m));
}
// The frame of the shown pane: its title, its blurb and its own scroll area.
void pane_view(State& s, veska::Ui& ui);
// Opens a titled card of rows under `key`; the caller adds its rows and closes both
// scopes it leaves open with two `veska::end`.
void section_open(veska::Ui& ui, std::string_view title, std::uint64_t key);
// Closes the two scopes `section_open` left open.
void section_close(veska::Ui& ui);
// Opens one settings row keyed by its id: its title and, when given, its description on
// the left; the caller adds the row's controls and closes it with `veska::end`. The row
// the state points at is highlighted and scrolled into view.
void row_open(const State& s, veska::Ui& ui, int key, std::string_view title, std::string_view description = {});
// Brings a built node into view on this pass, or on the next one when it has no place yet.
void keep_in_view(veska::Ui& ui, veska::Node n);
// A pane's rows as the settings index lists them, section by section (for a pane whose
// controls are not built yet).
void index_rows_view(State& s, veska::Ui& ui, Pane pane);

// The command every pane with live state runs on entering: a new generation, a job of
// `worker` carrying it, and the first poll `every_ms` later.
template <class Poll>
Cmd read_and_poll(int& gen, void (*worker)(veska::Job&), std::int64_t every_ms) {
    ++gen;
    return veska::batch(veska::job<Msg>(worker, gen_data(gen), {}), veska::delay<Msg>(every_ms, Msg{Poll{.gen = gen}}));
}

// On entering the pane: a new generation and its first read, unless a read is still out
// (its answer, stale by then, starts the read of this generation).
Cmd read_enter(Read_Loop& loop, void (*worker)(veska::Job&));
// On a poll: a read of this generation while it is current, the pane is shown and no read
// is out; otherwise nothing, which ends the loop.
Cmd read_poll(Read_Loop& loop, int gen, bool shown, void (*worker)(veska::Job&));
// On a read's answer: whether it is of the current generation (the caller takes it only
// then). While the pane is shown, `next` gets the next poll `every_ms` later, or for a
// stale answer the read of the current generation at once.
template <class Poll>
bool read_answered(Read_Loop& loop, int gen, bool shown, void (*worker)(veska::Job&), std::int64_t every_ms,
                   Cmd& next) {
    loop.reading = false;
    bool current = gen == loop.gen;
    if (!shown) return current;
    if (current)
        next = veska::delay<Msg>(every_ms, Msg{Poll{.gen = gen}});
    else
        next = read_poll(loop, loop.gen, true, worker);
    return current;
}

}  // namespace veska_settings

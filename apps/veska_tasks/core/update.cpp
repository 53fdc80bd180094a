// The update step: the sampling cycle, the table's sort, selection and open groups, the
// sidebar and the theme.
#include <signal.h>

#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_tasks/core/state.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_tasks {

namespace {

// The signed index is checked below zero before the cast. With five lines, 0 to 4 pass and -1 or
// 99 don't.
bool valid_line(const State& s, std::int64_t line) { return line >= 0 && std::size_t(line) < s.model.lines.size(); }

// Flips one group between open and closed. An index outside the groups is ignored. The lines are
// laid out again at the end, so a line number or a reference into `s.model.lines` taken before the
// call no longer holds after it.
void toggle(State& s, int group) {
    if (group < 0 || std::size_t(group) >= s.model.groups.size()) return;
    // The key has the same form as `sel_key` for a group line ("g:w:app"), which lets
    // Open_Selected look the selected key up in `expanded` directly.
    const std::string key = "g:" + group_id(s.model.groups[std::size_t(group)]);
    // Open means the key is present, so closing erases it instead of storing false.
    if (auto it = s.model.expanded.find(key); it != s.model.expanded.end())
        s.model.expanded.erase(it);
    else
        s.model.expanded.emplace(key, true);
    relayout(s);
}

// Takes one snapshot into the state and sets the timer for the next. A null snapshot leaves
// figures and rows as they were but still counts and still sets the timer, so the cycle doesn't
// stop.
Cmd sampled(State& s, msg::Sampled m) {
    static const appdb::App_List no_apps;
    if (m.snap) {
        adopt_figures(s.perf, *m.snap);
        model_adopt(s.model, *m.snap, s.apps ? *s.apps : no_apps);
        m.snap.reset();
    }
    ++s.samples;
    // Tells the sampling side whether to scan processes for adapter use. It goes by the figures
    // just adopted, so it must come after `adopt_figures`.
    g_gpu_per_process.exchange(!s.perf.gpus.empty());
    relayout(s);
    // The timer starts only once a sample has arrived, so a slow sample delays the next one and
    // requests don't pile up. The count was raised above, so the first sample sees 1 and takes the
    // shorter delay.
    return veska::delay<Msg>(s.samples == 1 ? first_delay_ms : sample_delay_ms, Msg{msg::Tick{}});
}

}  // namespace

// The completion handler is empty: snapshots arrive as Sampled messages while the job runs, not as
// its result.
Cmd sample_job() { return veska::job<Msg>(sample_work, veska::Job_Data{}, veska::Handler<veska::Job_Done>{}); }

// Lays the lines out from the model, the query and the selection. The key is passed along because
// line numbers change when rows are sorted, filtered or opened.
void relayout(State& s) { veska_tasks::relayout(s.model, veska::text_view(s.query), s.sel, s.sel_key); }

// A heading or a line out of range has an empty key, so choosing one clears the selection. The
// version goes up in that case too, since the selected rows changed.
void select_line(State& s, std::int64_t line) {
    s.sel_key = line_key(s.model, line);
    s.sel.rows.clear();
    ++s.sel.version;
    if (!s.sel_key.empty()) veska::selection_set(s.sel, line);
}

// Both resolve the stored key against the current model, so the index is fresh after a new
// snapshot. A negative index means none.
int selected_proc(const State& s) { return key_proc(s.model, s.sel_key); }
int selected_group(const State& s) { return key_group(s.model, s.sel_key); }

Cmd update(State& s, Msg m) {
    return std::visit(
        [&](auto&& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            // Only asks for a sample; its Sampled message sets the next Tick, which closes the
            // cycle.
            if constexpr (std::is_same_v<T, msg::Tick>) {
                sample_ask();
            } else if constexpr (std::is_same_v<T, msg::Sampled>) {
                return sampled(s, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Show>) {
                s.page = v;
            } else if constexpr (std::is_same_v<T, msg::Query_Changed>) {
                relayout(s);
            } else if constexpr (std::is_same_v<T, msg::Sort_By>) {
                // With six columns, 9 becomes 5 and -2 becomes 0.
                const int col = std::clamp(v.col, 0, sort_columns - 1);
                if (col == s.model.sort_col) {
                    if (v.flip) s.model.sort_asc = !s.model.sort_asc;
                } else {
                    s.model.sort_col = col;
                    // A newly chosen column 0 starts ascending and the others descending. Choosing
                    // the same column again reverses it only when the message asks for a flip.
                    s.model.sort_asc = col == 0;
                }
                s.menu_shown = false;
                relayout(s);
            } else if constexpr (std::is_same_v<T, msg::Sort_Dir>) {
                s.model.sort_asc = !v.descending;
                s.menu_shown = false;
                relayout(s);
            } else if constexpr (std::is_same_v<T, msg::Select>) {
                select_line(s, v.line);
            } else if constexpr (std::is_same_v<T, msg::Activate>) {
                select_line(s, v.line);
                if (valid_line(s, v.line)) {
                    const Line& l = s.model.lines[std::size_t(v.line)];
                    if (l.kind != Line_Kind::Group) return {};
                    if (s.model.groups[std::size_t(l.group)].window != 0) return focus_group_window(s, l.group);
                    // `l` refers into the lines that `toggle` rebuilds, so it must not be used
                    // after this call.
                    toggle(s, l.group);
                }
            } else if constexpr (std::is_same_v<T, msg::Toggle>) {
                toggle(s, v.group);
            } else if constexpr (std::is_same_v<T, msg::Open_Selected>) {
                const int g = selected_group(s);
                // A group of one process has nothing to open. The prefix test leaves out a
                // selected process line, whose key is not one that `expanded` holds.
                if (g >= 0 && s.model.groups[std::size_t(g)].procs.size() >= 2 && s.sel_key.starts_with("g:")) {
                    const bool open = s.model.expanded.contains(s.sel_key);
                    // Asking to open an open group changes nothing, where a plain toggle would
                    // close it.
                    if (open != v.open) toggle(s, g);
                }
            } else if constexpr (std::is_same_v<T, msg::Row_Menu>) {
                select_line(s, v.line);
                s.menu_shown = valid_line(s, v.line) && !s.sel_key.empty();
                // A section's heading has no menu; the one who asked is told why, once while
                // it shows.
                if (valid_line(s, v.line) && s.model.lines[std::size_t(v.line)].kind == Line_Kind::Heading) {
                    const std::string why =
                        std::string("\u201c") +
                        (s.model.lines[std::size_t(v.line)].apps ? "Apps" : "Background processes") +
                        "\u201d is a section heading, with no menu: each program's row under it has one.";
                    // Toasts are compared by text, so the two headings can each have theirs
                    // showing.
                    if (std::ranges::none_of(s.toasts, [&](const Toast& t) { return t.text == why; }))
                        toast(s, why, false);
                }
            } else if constexpr (std::is_same_v<T, msg::Go_To_Window>) {
                s.menu_shown = false;
                return go_to_window(s);
            } else if constexpr (std::is_same_v<T, msg::Menu_Close>) {
                s.menu_shown = false;
            } else if constexpr (std::is_same_v<T, msg::End_Task>) {
                s.menu_shown = false;
                signal_selection(s, SIGTERM);
            } else if constexpr (std::is_same_v<T, msg::Show_In_Files>) {
                s.menu_shown = false;
                show_in_files(s);
            } else if constexpr (std::is_same_v<T, msg::Copy_Command>) {
                s.menu_shown = false;
                return copy_command(s);
            } else if constexpr (std::is_same_v<T, msg::Force_Ask>) {
                s.menu_shown = false;
                // The question is shown only when something is selected.
                s.force_shown = !s.sel_key.empty();
            } else if constexpr (std::is_same_v<T, msg::Force_Cancel>) {
                s.force_shown = false;
            } else if constexpr (std::is_same_v<T, msg::Force_Do>) {
                s.force_shown = false;
                // A process can catch or ignore SIGTERM but not SIGKILL, which is why this one is
                // asked about first.
                signal_selection(s, SIGKILL);
            } else if constexpr (std::is_same_v<T, msg::Toast_Done>) {
                auto it = std::ranges::find(s.toasts, v.id, &Toast::id);
                if (it != s.toasts.end()) s.toasts.erase(it);
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                veska::Theme t = veskatheme::tanvo_theme();
                // The name decides: while it stays the same, the current theme object is kept.
                if (t.name != s.theme.name) s.theme = std::move(t);
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Sidebar_Width>) {
                s.sidebar_w = std::clamp(v.w, sidebar_min, sidebar_max);
            }
            return {};
        },
        std::move(m));
}

}  // namespace veska_tasks

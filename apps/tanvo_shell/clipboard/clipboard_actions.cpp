/*
 * Applies each clipboard history event to the shell state and returns the command that does the
 * slow part. clipboard_update is the entry point. Changes to the stored items go through clip_job,
 * and the state shows them only once that run's snapshot arrives. A non-zero clip_surface means
 * the history is open. The selection is a position in the list clip_shown builds, not an entry, so
 * a new filter or query puts it back to 0. The handlers at the end turn widget events into the
 * messages that come back here.
 */
#include "apps/tanvo_shell/clipboard/clipboard_actions.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_state.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/widgets/dates.hpp"

namespace tanvo_shell {
namespace {

using Cmd = veska::Cmd<Msg>;

// The empty list needs its own case because std::clamp is undefined when the upper bound, here -1,
// lies below the lower. With 3 rows, position 2 and a step of 5, 7 comes back to 2.
void clamp_sel(State& s) {
    int n = int(clip_shown(s).size());
    s.clip_sel = n == 0 ? 0 : std::clamp(s.clip_sel, 0, n - 1);
}

// The query, filter and selection stay as they are; clip_open resets the query and the selection,
// while the filter carries over to the next opening.
void close(State& s) {
    s.clip_surface = 0;
    s.clip_confirm = false;
}

// A read, or one marked to follow the running job.
Cmd read(State& s) {
    // The running job may have passed the point where it reads the folder, so its snapshot could
    // miss the change. The mark makes clip_store_update start another read, and several requests
    // in the meantime fold into that one.
    if (s.clip_busy) {
        s.clip_again = true;
        return {};
    }
    return clip_job(s, {});
}

// The named entry, or the selected one when `key` is 0.
const Clip_Entry* named(const State& s, std::uint64_t key) {
    // 0 is free to mean the selection because clip_entry_key never returns it. A key whose entry
    // is gone gives null and doesn't fall back to the selection, so a late click can't act on
    // another item.
    return key ? clip_find(s, key) : clip_current(s);
}

// The number ties each delayed Note_End to its own note. If a second note comes 1000 ms after the
// first, the first timer fires at 2500 ms with the old number and is ignored; the second clears
// the line at 3500 ms.
Cmd note(State& s, Clip_Note n) {
    s.clip_note = n;
    ++s.clip_note_gen;
    return veska::delay(clip_note_ms, Msg{Clip_Event{.action = Clip_Action::Note_End, .gen = s.clip_note_gen}});
}

Cmd save(State& s, const Clip_Entry& e) {
    // The dialog answers in a later Save_To event that carries only the target. A new snapshot may
    // have replaced `e` by then, so the source path is copied into the state.
    s.clip_save_from = e.path;
    veska::Date_Time t = veska::now_local();
    char name[96];
    std::snprintf(name, sizeof name, "Clipboard image %04lld-%02d-%02d %02d.%02d.%02d.png", (long long)t.date.year,
                  t.date.month, t.date.day, t.time.hour, t.time.minute, t.time.second);
    return veska::save_file<Msg>(veska::handler_fn(clip_saved_to), "Save image", name,
                                 {platform::File_Filter{.name = "PNG image", .patterns = {"*.png"}}},
                                 clip_pictures_dir());
}

// Trailing slashes are dropped first: "/a/b.png" gives "b.png" and "/a/b//" gives "b". A lone "/"
// is kept by the size test and gives an empty name.
std::string last_element(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The item goes in through a redirect, so its content never becomes part of the command line. The
// path does, hence the quoting.
std::string clip_copy_line(const Clip_Entry& e) {
    std::string_view type = e.kind == Clip_Kind::Image ? "image/png" : "text/plain;charset=utf-8";
    return "wl-copy --type " + shell_quote(type) + " < " + shell_quote(e.path);
}

const Clip_Entry* clip_current(const State& s) {
    std::vector<int> shown = clip_shown(s);
    // Without a store clip_shown returns an empty list, so this test also guards the store pointer
    // used below.
    if (s.clip_sel < 0 || std::size_t(s.clip_sel) >= shown.size()) return nullptr;
    return &s.clip.store->entries[std::size_t(shown[std::size_t(s.clip_sel)])];
}

std::uint64_t clip_button_on(const State& s, std::string_view output, std::span<const veska::Screen> screens) {
    std::string_view primary = primary_screen(s, screens);
    for (const panelconf::Bar& bar : s.bars) {
        // With no screens known there is nothing to match against: every bar qualifies, and the
        // key is made with an empty output name.
        if (!screens.empty() && !screens_take_in(bar.outputs, output, primary)) continue;
        bool holds = std::ranges::any_of(
            bar.zones, [](const auto& zone) { return std::ranges::find(zone, "clipboard") != zone.end(); });
        if (holds) return bar_surface_key(bar.name, screens.empty() ? std::string_view{} : output);
    }
    return 0;
}

// The snapshot already held stays in place until the new read comes in. clip_query and the text
// field must be emptied together, or the field would show a search that isn't applied.
Cmd clip_open(State& s, std::uint64_t tag, std::string output) {
    s.clip_surface = tag;
    s.clip_output = std::move(output);
    ++s.clip_opens;
    s.clip_sel = 0;
    s.clip_scrolled = -1;
    s.clip_confirm = false;
    s.clip_query.clear();
    veska::text_set(s.clip_text, "");
    return read(s);
}

std::string clip_pictures_dir() {
    return xdg::user_dir("PICTURES", "Pictures");
}

Cmd clipboard_update(State& s, Clip_Event& e, std::uint64_t from, std::span<const veska::Screen> screens) {
    switch (e.action) {
        case Clip_Action::Toggle:
            // Only the surface that holds the history closes it. A toggle from another one moves
            // the history there, opened afresh.
            if (s.clip_surface != 0 && s.clip_surface == from) {
                close(s);
                return {};
            }
            return clip_open(s, from, {});
        case Clip_Action::Close:
            close(s);
            return {};
        case Clip_Action::Super: {
            std::string output = std::move(e.output);
            // Unlike Toggle, this closes the history wherever it is open. Otherwise a bar with the
            // applet is preferred, and the stand-alone surface is used when clip_button_on returns
            // 0.
            if (s.clip_surface != 0) {
                close(s);
                return {};
            }
            if (std::uint64_t tag = clip_button_on(s, output, screens)) return clip_open(s, tag, {});
            return clip_open(s, clip_standalone, std::move(output));
        }
        case Clip_Action::Store_Changed:
            return read(s);
        case Clip_Action::Query:
            s.clip_query = std::move(e.text);
            s.clip_sel = 0;
            s.clip_scrolled = -1;
            return {};
        case Clip_Action::Key: {
            // A key not listed leaves the step at 0, so the selection is merely clamped again.
            int step = 0;
            switch (e.key) {
                case veska::Key::Up:
                    step = -1;
                    break;
                case veska::Key::Down:
                    step = 1;
                    break;
                case veska::Key::Page_Up:
                    step = -5;
                    break;
                case veska::Key::Page_Down:
                    step = 5;
                    break;
                default:
                    break;
            }
            s.clip_sel += step;
            clamp_sel(s);
            return {};
        }
        case Clip_Action::Take: {
            const Clip_Entry* entry = named(s, e.entry);
            // With nothing to take, such as a search without matches, the history stays open.
            if (!entry) return {};
            Cmd c = run_helper(clip_copy_line(*entry));
            close(s);
            return c;
        }
        case Clip_Action::Rest: {
            if (!e.on) return {};
            // Rows are found by node, so a message about a node that is no longer among the rows
            // changes nothing.
            auto it = std::ranges::find(s.clip_rows, e.node, &Clip_Row::node);
            if (it != s.clip_rows.end()) s.clip_sel = s.clip_scrolled = it->index;
            return {};
        }
        case Clip_Action::Filter:
            // Clip_Filter has five values, 0 to 4; the clamp keeps the cast inside them.
            s.clip_filter = Clip_Filter(std::clamp(e.index, 0, 4));
            s.clip_sel = 0;
            s.clip_scrolled = -1;
            return {};
        case Clip_Action::Pin: {
            const Clip_Entry* entry = named(s, e.entry);
            if (!entry) return {};
            // The id is copied into a std::string because the original lives in the snapshot's
            // arena, which may be released before the worker gets to it.
            return clip_job(s, {.argv = {"tanvo-clip-store", entry->pinned ? "unpin" : "pin", std::string(entry->id)}});
        }
        case Clip_Action::Remove: {
            const Clip_Entry* entry = named(s, e.entry);
            if (!entry) return {};
            // The selection keeps its position, so it lands on the entry that moves up. If the
            // last of 5 goes, clip_store_update clamps position 4 to 3.
            return clip_job(s, {.argv = {"tanvo-clip-store", "delete", std::string(entry->id)}});
        }
        case Clip_Action::Open: {
            // Here key 0 means no entry, not the selected one; Save follows the same rule.
            const Clip_Entry* entry = e.entry ? clip_find(s, e.entry) : nullptr;
            if (!entry || entry->kind != Clip_Kind::Link) return {};
            Cmd c = launch("xdg-open " + shell_quote(clip_trim(entry->text)));
            close(s);
            return c;
        }
        case Clip_Action::Save: {
            const Clip_Entry* entry = e.entry ? clip_find(s, e.entry) : nullptr;
            if (!entry || entry->kind != Clip_Kind::Image) return {};
            return save(s, *entry);
        }
        case Clip_Action::Save_To: {
            std::string from_path = std::move(s.clip_save_from), to = std::move(e.text);
            // A moved-from string has no guaranteed content, so it is cleared explicitly. This
            // comes before the test, so a cancelled dialog also forgets the pending source.
            s.clip_save_from.clear();
            if (from_path.empty() || to.empty()) return {};
            s.clip_saved_name = last_element(to);
            return clip_job(s, {.copy_from = std::move(from_path), .copy_to = std::move(to)});
        }
        case Clip_Action::Private:
            // Asks for the opposite of what the last snapshot said; the flag itself changes only
            // with the next snapshot.
            return clip_job(s, {.set_private = true, .private_on = !s.clip.paused});
        case Clip_Action::Clear:
            // Only raises the question. Nothing is deleted until Clear_Yes.
            s.clip_confirm = true;
            return {};
        case Clip_Action::Clear_Yes: {
            s.clip_confirm = false;
            Cmd job = clip_job(s, {.clear = true});
            return veska::batch(std::move(job), note(s, Clip_Note::Cleared));
        }
        case Clip_Action::Clear_No:
            s.clip_confirm = false;
            return {};
        case Clip_Action::Settings:
            close(s);
            return launch(settings_cmd("clipboard", ""));
        case Clip_Action::Noted:
            return note(s, e.note);
        case Clip_Action::Note_End:
            if (e.gen == s.clip_note_gen) s.clip_note = Clip_Note::None;
            return {};
        case Clip_Action::Cancel:
            // Each cancel undoes one layer: first the open question, then the search, then the
            // history itself. With all three present it takes three.
            if (s.clip_confirm) {
                s.clip_confirm = false;
            } else if (!s.clip_query.empty()) {
                s.clip_query.clear();
                veska::text_set(s.clip_text, "");
                s.clip_sel = 0;
                s.clip_scrolled = -1;
            } else {
                close(s);
            }
            return {};
    }
    return {};
}

Msg clip_on_change(const veska::Ev<std::string_view>& ev) {
    return Clip_Event{.action = Clip_Action::Query, .text = std::string(ev.value)};
}
Msg clip_on_submit(const veska::Ev<std::string_view>&) {
    // Entry 0 makes Take use the selected row.
    return Clip_Event{.action = Clip_Action::Take, .index = -1, .entry = 0};
}
Msg clip_on_key(const veska::Ev<veska::Key_Press>& ev) {
    // Delete and Ctrl+P name no entry, so they act on the selection.
    if (ev.value.key == veska::Key::Delete) return Clip_Event{.action = Clip_Action::Remove};
    if (ev.value.key == veska::Key::P && ev.value.mods.has(veska::Mod::Ctrl))
        return Clip_Event{.action = Clip_Action::Pin};
    return Clip_Event{.action = Clip_Action::Key, .key = ev.value.key};
}
Msg clip_on_rest(const veska::Ev<bool>& ev) {
    return Clip_Event{.action = Clip_Action::Rest, .node = ev.node, .on = ev.value};
}
Msg clip_on_filter(const veska::Ev<std::int64_t>& ev) {
    // Clamped while still 64 bits wide: narrowing first could turn 4294967296 into 0, a valid
    // filter.
    return Clip_Event{.action = Clip_Action::Filter, .index = int(std::clamp<std::int64_t>(ev.value, 0, 4))};
}
Msg clip_saved_to(const veska::Ev<veska::Files>& ev) {
    Clip_Event e{.action = Clip_Action::Save_To};
    // A cancelled dialog still sends the event, with empty text, so that Save_To can drop the
    // remembered source path.
    if (ev.value.ok && !ev.value.paths.empty()) e.text = ev.value.paths.front();
    return e;
}

}  // namespace tanvo_shell

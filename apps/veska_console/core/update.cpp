// The update step: every message of the terminal acts here.
#include <unistd.h>

#include <cmath>

#include "apps/veska_console/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_console {

namespace {

// These bounds hold for both Zoom and Set_Font; the text size slider in the settings panel repeats
// them as 8 and 40, so change them together.
constexpr int zoom_min = 8, zoom_max = 40;
// Set_Scrollback picks from this by index, so the order must match the labels in the settings
// panel and the numbers scrollback_choice returns: index 2 is 10000 here and "10,000 lines" there.
constexpr int scrollback_lengths[] = {1000, 5000, 10000, 50000, 100000};

Msg pasted(const veska::Ev<veska::Pasted>& e) {
    return msg::Pasted{e.value.text};
}

// The text is not at hand when this returns: the command carries a handler that turns the
// clipboard's answer into msg::Pasted, and that message does the writing.
Cmd paste_clipboard() {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Paste)};
    c.core.on_paste = veska::handler_fn(pasted);
    return c;
}

// Brings the view back to the newest rows, where scroll is 0. A view already there is not marked
// dirty.
void live(Tab& t) {
    if (t.scroll != 0) {
        t.scroll = 0;
        t.dirty = true;
    }
}

// Reads what is waiting and closes the tab when its child has ended.
Cmd read_or_close(State& s, Tab& t, bool hup) {
    // Polling comes before the exit check, so output the child left behind is taken in before its
    // tab is closed.
    termcore::term_poll(*t.term);
    // Released only once the waiting output has been polled, and before tab_close can be reached.
    // The hang-up path did not come from a ready notice and so releases nothing.
    if (!hup && t.watch) t.watch->ack.release();
    if (termcore::term_child_exited(*t.term)) return tab_close(s, t.id);
    // After a hang-up the child may not have ended yet, so the same message is sent again every 50
    // ms until it has, or until the tab's id is no longer found.
    if (hup) return veska::delay<Msg>(50, Msg{msg::Pty_Hup{t.id}});
    return refresh(s, &t);
}

bool any_busy(State& s) {
    for (auto& t : s.tabs)
        if (termcore::term_busy(*t->term)) return true;
    return false;
}

// Message kinds by what they carry.
struct Visit {
    State& s;
    // Null when there is no current tab. It is taken before the message acts, so handlers that may
    // change the current tab ask current_tab again instead of using it.
    Tab* cur;

    Cmd operator()(const msg::Pty_Ready& m) {
        // Messages name a tab by id, not by pointer, since the tab may have closed while the
        // message was on its way; it is then dropped.
        Tab* t = tab_by_id(s, m.tab);
        return t ? read_or_close(s, *t, false) : Cmd{};
    }
    Cmd operator()(const msg::Pty_Hup& m) {
        Tab* t = tab_by_id(s, m.tab);
        return t ? read_or_close(s, *t, true) : Cmd{};
    }
    Cmd operator()(const msg::Tick&) { return tick(s); }
    // Writes out what the terminal still holds for its program. While something remains,
    // flush_pending stays set and another try follows in 10 ms; once out is empty the chain stops.
    Cmd operator()(const msg::Flush& m) {
        Tab* t = tab_by_id(s, m.tab);
        if (!t) return {};
        t->flush_pending = false;
        termcore::term_flush(*t->term);
        if (t->term->out.empty()) return {};
        t->flush_pending = true;
        return veska::delay<Msg>(10, Msg{msg::Flush{t->id}});
    }
    Cmd operator()(const msg::Flash_Off& m) {
        Tab* t = tab_by_id(s, m.tab);
        if (!t) return {};
        t->flash = false;
        set_background(s, *t);
        return {};
    }
    Cmd operator()(const msg::Notified&) { return {}; }
    Cmd operator()(const veska::Term_Size& m) {
        // The size is kept even when there is no tab to fit to it.
        s.size = m;
        if (!cur) return {};
        fit(s, *cur);
        return refresh(s, cur);
    }
    Cmd operator()(const veska::Term_Key& m) {
        if (!cur) return {};
        key_in(*cur, m);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Typed& m) {
        if (!cur) return {};
        termcore::term_text(*cur->term, m.text);
        live(*cur);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Pointer_Samples& m) { return cur ? pointer(s, *cur, m.samples) : Cmd{}; }
    Cmd operator()(const veska::Scroll& m) { return cur ? scrolled(s, *cur, m) : Cmd{}; }
    Cmd operator()(const msg::Pasted& m) {
        if (!cur) return {};
        termcore::term_paste(*cur->term, m.text);
        live(*cur);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Dropped& m) {
        if (!cur) return {};
        termcore::term_type(*cur->term, m.text);
        s.focus_term = true;
        live(*cur);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Copy&) {
        s.menu_open = false;
        if (!cur || !cur->has_sel) return {};
        return veska::copy_text<Msg>(termcore::selection_text(*cur->term, cur->sel_from, cur->sel_to));
    }
    Cmd operator()(const msg::Paste&) {
        s.menu_open = false;
        return paste_clipboard();
    }
    // Selects from the oldest line, 0, to the last column of the last line; both ends are
    // inclusive, hence the two subtractions of 1. The selection is also copied at once, alongside
    // the redraw.
    Cmd operator()(const msg::Select_All&) {
        s.menu_open = false;
        if (!cur) return {};
        cur->sel_from = {0, 0};
        cur->sel_to = {termcore::term_lines(*cur->term) - 1, cur->term->cols - 1};
        cur->has_sel = true;
        cur->dirty = true;
        Cmd r = refresh(s, cur);
        return veska::batch(std::move(r), veska::copy_text<Msg>(
                                              termcore::selection_text(*cur->term, cur->sel_from, cur->sel_to), true));
    }
    Cmd operator()(const msg::Zoom& m) {
        // A step of 0 returns to the configured size; others are clamped, so 39 with a step of 2
        // gives 40. The zoom is not saved.
        s.zoom = m.step == 0 ? s.conf.font_size : std::clamp(s.zoom + m.step, zoom_min, zoom_max);
        return {};
    }
    Cmd operator()(const msg::Page& m) {
        if (!cur) return {};
        // A page is one row less than the screen, so a line of context stays in view: 24 rows move
        // by 23. Below three rows it is 1, since a single row would otherwise move by 0.
        int step = cur->term->rows >= 3 ? cur->term->rows - 1 : 1;
        // scroll counts lines back from the newest, so a positive step moves towards the newest
        // output and a negative one towards the oldest.
        cur->scroll = std::clamp(cur->scroll - m.step * step, 0, static_cast<int>(cur->term->scrollback.size()));
        cur->dirty = true;
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Edge& m) {
        if (!cur) return {};
        cur->scroll = m.oldest ? static_cast<int>(cur->term->scrollback.size()) : 0;
        cur->dirty = true;
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Tab_New&) {
        s.menu_open = false;
        // The new shell starts in the folder of the tab it was opened from, which must be read
        // before tab_open changes the current tab.
        std::string folder = cur ? termcore::term_cwd(*cur->term) : std::string();
        Cmd job;
        tab_open(s, {default_shell()}, folder, job);
        return veska::batch(std::move(job), refresh(s, current_tab(s)));
    }
    Cmd operator()(const msg::Tab_Select& m) {
        tab_show(s, m.index);
        return refresh(s, current_tab(s));
    }
    Cmd operator()(const msg::Tab_Step& m) {
        int n = static_cast<int>(s.tabs.size());
        if (n < 2) return {};
        // Wraps both ways. With 3 tabs at index 0, a step of -1 gives 2 % 3 = 2. The second
        // addition is for steps beyond a full round: -5 gives -2 % 3 = -2, then 1.
        tab_show(s, ((n + s.current + m.step) % n + n) % n);
        return refresh(s, current_tab(s));
    }
    Cmd operator()(const msg::Tab_Close& m) {
        s.menu_open = false;
        // Tab id 0 stands for the current tab, and in s.close_tab for no question, so no real tab
        // may have it.
        Tab* t = m.tab == 0 ? cur : tab_by_id(s, m.tab);
        if (!t) return {};
        if (termcore::term_busy(*t->term)) {
            // Storing the id is what makes close_tab_ask show its question; Tab_Close_Do or
            // Close_Cancel clears it.
            s.close_tab = t->id;
            return {};
        }
        return tab_close(s, t->id);
    }
    Cmd operator()(const msg::Tab_Close_Do&) {
        std::int64_t id = s.close_tab;
        s.close_tab = 0;
        s.focus_term = true;
        // Looked up again because the program may have ended, and its tab closed, while the
        // question stood.
        return tab_by_id(s, id) ? tab_close(s, id) : Cmd{};
    }
    Cmd operator()(const msg::Find_Open&) {
        s.menu_open = false;
        s.find_open = true;
        s.find_focus = true;
        // The query of the last search is still in the state, so its matches are found again on
        // opening.
        if (cur) find_run(s, *cur, false);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Find_Close&) {
        s.find_open = false;
        s.find_focus = false;
        s.focus_term = true;
        // Matches are kept per tab, so those of every tab are cleared, not just the current one's;
        // -1 means no match is chosen.
        for (auto& t : s.tabs) {
            t->matches.clear();
            t->match = -1;
            t->dirty = true;
        }
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Find_Changed&) {
        s.find_focus = false;
        if (cur) find_run(s, *cur, false);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Find_Step& m) {
        if (cur) find_step(s, *cur, m.step < 0 ? -1 : 1);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Menu_Open&) {
        // The target of the previous menu is freed before the new one replaces it. The new one is
        // fixed here, so the menu's items act on what was under the pointer at opening, wherever
        // it moves later.
        target_free(s.target);
        if (cur) s.target = target_at(*cur->term, cur->pointer);
        ++s.menu_serial;
        s.menu_open = true;
        return {};
    }
    Cmd operator()(const msg::Menu_Close&) {
        s.menu_open = false;
        return {};
    }
    Cmd operator()(const msg::Open_Target&) {
        s.menu_open = false;
        open_or_ask(s, s.target);
        return {};
    }
    Cmd operator()(const msg::Copy_Target&) {
        s.menu_open = false;
        return veska::copy_text<Msg>(s.target.text);
    }
    Cmd operator()(const msg::Link_Answer& m) {
        // Opening comes before freeing, since both work on s.link_ask.
        if (m.open) target_open(s.link_ask);
        target_free(s.link_ask);
        s.focus_term = true;
        return {};
    }
    Cmd operator()(const msg::Clear_Scrollback&) {
        s.menu_open = false;
        if (!cur) return {};
        termcore::term_clear_scrollback(*cur->term);
        // scroll counts lines of the scrollback just cleared, so an old value would point past its
        // end.
        cur->scroll = 0;
        cur->dirty = true;
        return refresh(s, cur);
    }
    Cmd operator()(const msg::New_Window&) {
        s.menu_open = false;
        if (cur) new_window(s, *cur->term);
        return {};
    }
    Cmd operator()(const msg::Settings_Open&) {
        s.menu_open = false;
        s.settings_open = true;
        return {};
    }
    Cmd operator()(const msg::Settings_Close&) {
        s.settings_open = false;
        s.focus_term = true;
        return {};
    }
    Cmd operator()(const msg::Set_Font& m) {
        // Adding 0.5 makes the later cast round to nearest: 13.6 becomes 14.1, then 14. NaN is
        // replaced first, because clamp would let it through and casting it to int is undefined.
        float v = std::isnan(m.size) ? zoom_min : m.size + 0.5f;
        s.conf.font_size = static_cast<int>(std::clamp(v, float(zoom_min), float(zoom_max)));
        // A new configured size also ends any temporary zoom.
        s.zoom = s.conf.font_size;
        save_conf(s);
        return {};
    }
    Cmd operator()(const msg::Set_Family& m) {
        // Index 0 is the default font's entry and is stored as an empty name, as is any index
        // outside the list.
        s.conf.font = m.index >= 1 && m.index < static_cast<int>(s.families.size())
                          ? s.families[static_cast<std::size_t>(m.index)]
                          : std::string();
        save_conf(s);
        return {};
    }
    Cmd operator()(const msg::Set_Scheme& m) {
        s.conf.color_scheme = std::clamp(m.scheme, 0, 4);
        save_conf(s);
        apply_colors(s);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Set_Cursor& m) {
        s.conf.cursor_style = static_cast<termcore::Cursor_Style>(std::clamp(m.style, 0, 3));
        save_conf(s);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Set_Blink& m) {
        s.conf.cursor_blink = m.on;
        save_conf(s);
        return refresh(s, cur);
    }
    Cmd operator()(const msg::Set_Bell& m) {
        s.conf.bell = m.on;
        save_conf(s);
        return {};
    }
    Cmd operator()(const msg::Set_Opacity& m) {
        s.conf.opacity = std::isnan(m.opacity) ? 0.5f : std::clamp(m.opacity, 0.5f, 1.0f);
        save_conf(s);
        for (auto& t : s.tabs) set_background(s, *t);
        return {};
    }
    Cmd operator()(const msg::Set_Scrollback& m) {
        s.conf.scrollback = scrollback_lengths[std::clamp(m.index, 0, 4)];
        save_conf(s);
        // Open terminals hold their own limit, so each is given the new one.
        for (auto& t : s.tabs) t->term->scrollback_max = s.conf.scrollback;
        return {};
    }
    Cmd operator()(const msg::Close_Asked&) {
        if (any_busy(s)) {
            s.close_confirm = true;
            return {};
        }
        return veska::quit<Msg>();
    }
    // Both closing questions cancel through this message, so it clears the state of each.
    Cmd operator()(const msg::Close_Cancel&) {
        s.close_confirm = false;
        s.close_tab = 0;
        s.focus_term = true;
        return {};
    }
    Cmd operator()(const msg::Close_Do&) { return veska::quit<Msg>(); }
    Cmd operator()(const msg::Appearance_Changed&) {
        veska::Theme theme = veskatheme::tanvo_theme();
        if (theme.name == s.theme_key) return {};
        s.theme = std::move(theme);
        // The name is read from s.theme because the local theme has just been moved from.
        s.theme_key = s.theme.name;
        apply_colors(s);
        return refresh(s, current_tab(s));
    }
    Cmd operator()(const msg::Conf_Changed&) {
        termcore::Conf c = termcore::conf_load(s.conf_path);
        if (c == s.conf) return {};
        // Compared before the settings are replaced: with size 12 and zoom 12, a new size of 14
        // takes the zoom along, while a zoom of 16 chosen by hand stays.
        bool unzoomed = s.zoom == s.conf.font_size;
        s.conf = std::move(c);
        if (unzoomed) s.zoom = s.conf.font_size;
        for (auto& t : s.tabs) t->term->scrollback_max = s.conf.scrollback;
        apply_colors(s);
        return refresh(s, current_tab(s));
    }
};

}  // namespace

Cmd update(State& s, Msg m) {
    bool menu_was_open = s.menu_open;
    Cmd c = std::visit(Visit{s, current_tab(s)}, static_cast<Msg_Variant&>(m));
    // When a message closed the menu and put nothing listed here in its place, the keyboard goes
    // back to the terminal. Settings_Open, for one, closes the menu but sets settings_open, so its
    // panel is not robbed of the focus.
    if (menu_was_open && !s.menu_open && !s.settings_open && !s.find_open && !s.close_confirm && s.close_tab == 0)
        s.focus_term = true;
    return c;
}

}  // namespace veska_console

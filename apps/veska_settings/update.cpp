// The one update step: every message goes to its handler; the window's own messages
// (navigation, search, closing and the reloads of the files it follows) are handled here.
#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_settings {

namespace {

// Handles the messages that change what is shown. `Query` carries no text of its own: the field
// has already written it to `s.query`, and the search replaces `s.results`.
Cmd navigate_update(State& s, Msg& m) {
    if (auto* show = std::get_if<Show>(&m)) return navigate(s, show->pane, show->row);
    if (std::holds_alternative<Query>(m)) {
        search(veska::text_view(s.query), &s.results);
        return {};
    }
    if (auto* open = std::get_if<Open_Result>(&m)) {
        // Enter in the search field sends index 0 even when nothing matched, so an empty list must
        // end here. The test for a negative index comes first, because the cast would turn it into
        // a huge number.
        if (open->index < 0 || std::size_t(open->index) >= s.results.size()) return {};
        // A copy, so that it stays valid whatever `navigate` does to the state and its results.
        const Result r = s.results[std::size_t(open->index)];
        return navigate(s, r.pane, r.row);
    }
    return {};
}

// Every pane writes what still waits for its pause before the window goes.
constexpr void (*pane_flushes[pane_count])(State&) = {
    appearance_flush,    panels_flush,   accessibility_flush, displays_flush, windows_flush, shortcuts_flush,
    notifications_flush, sound_flush,    dictation_flush,     network_flush,  devices_flush, power_flush,
    apps_flush,          privacy_flush,  accounts_flush,      system_flush,   updates_flush, snapshots_flush,
    backups_flush,       advanced_flush, recording_flush,
};

Cmd close_update(State& s, Msg&) {
    // Pending changes are written before `closing` is set, while the state still counts as open.
    for (auto flush : pane_flushes) flush(s);
    s.closing = true;
    return {};
}

Cmd reload_update(State& s, Msg& m) {
    switch (m.kind()) {
        case Msg_Kind::Start_Later:
            return start_later(s);
        case Msg_Kind::Fade:
            // Only the newest fade may clear the highlight. If the count has reached 2, a delay
            // started as 1 still arrives but leaves the row lit.
            if (std::get<Fade>(m).gen == s.fade_gen) s.row = 0;
            return {};
        case Msg_Kind::First_Frame: {
            // `exchange` sets the flag and returns its old value, so only the first frame gets
            // past this line and the later work starts once from here.
            if (std::exchange(s.shown, true)) return {};  // a frame already on its way
            Cmd later = start_later(s);
            // The flag is cleared even when there is no row to fade, so it can't start a fade
            // later on.
            if (!std::exchange(s.fade_waits, false) || s.row == 0) return later;
            // The count goes up before the message is made, so the delay carries the number that
            // the `Fade` case compares. `then` joins it to the later work, so neither command is
            // lost.
            return then(std::move(later), veska::delay<Msg>(fade_ms, Msg{Fade{++s.fade_gen}}));
        }
        case Msg_Kind::Conf_Changed:
            recording_load(s);
            return {};
        case Msg_Kind::Codecs_Known:
            s.recording.rec_codecs = std::get<Codecs_Known>(m).codecs;
            return {};
        case Msg_Kind::Appearance_Changed: {
            look_load(s);
            fonts_load(s);
            Cmd thumbs = look_thumbs(s);
            veska::Theme theme = veskatheme::tanvo_theme();
            // The name sums up what the theme was built from, so an equal name means that there is
            // nothing to replace.
            if (theme.name != s.theme_key) {
                // The name is taken before the theme is moved away, since a moved-from string has
                // no certain value.
                s.theme_key = theme.name;
                s.theme = std::move(theme);
            }
            return thumbs;
        }
        case Msg_Kind::Sidebar_Width:
            // Stored as it comes: the view keeps the drawn width between 210 and 340.
            s.sidebar_width = std::get<Sidebar_Width>(m).w;
            return {};
        case Msg_Kind::Compositor_Changed:
            windows_load(s);
            look_load(s);
            return {};
        case Msg_Kind::Windows_Changed:
            windows_load(s);
            return {};
        case Msg_Kind::Panels_Changed:
            panels_load(s);
            return {};
        case Msg_Kind::No_Chooser:
            s.no_chooser = true;
            return {};
        case Msg_Kind::Snap_Probed:
            // The answer is stored whichever pane is shown. Only a positive one, with the
            // snapshots pane open, also runs that pane's entry again.
            s.snapshots.snap_possible = std::get<Snap_Probed>(m).possible;
            // Shown before the answer came: its list starts now.
            if (s.snapshots.snap_possible && s.pane == Pane::Snapshots) return pane_entry(s, Pane::Snapshots);
            return {};
        default:
            return {};
    }
}

}  // namespace

// The message list expands to one case per entry, so a new message needs only its line there and a
// handler. The message is taken by value, so a handler may change it or move from it.
Cmd update(State& s, Msg m) {
    switch (m.kind()) {
#define VESKA_SETTINGS_CASE(name, handler) \
    case Msg_Kind::name:                   \
        return handler(s, m);
        VESKA_SETTINGS_MSGS(VESKA_SETTINGS_CASE)
#undef VESKA_SETTINGS_CASE
    }
    return {};
}

// The names come from the same list as the cases, and the kind's number is the index into them.
// That holds only while the enum keeps the list's order. A number past the end gives "?".
std::string_view msg_name(Msg_Kind k) {
    static constexpr std::string_view names[] = {
#define VESKA_SETTINGS_NAME(name, handler) #name,
        VESKA_SETTINGS_MSGS(VESKA_SETTINGS_NAME)
#undef VESKA_SETTINGS_NAME
    };
    auto i = static_cast<std::size_t>(k);
    return i < std::size(names) ? names[i] : std::string_view("?");
}

}  // namespace veska_settings

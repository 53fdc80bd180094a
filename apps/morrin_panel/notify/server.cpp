// The history: notifications in, out, replaced, grouped, muted, and their actions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/appdb/icons.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "apps/morrin_panel/notify/notify.hpp"
#include "apps/notifypolicy/policy.hpp"
#include "sys/files/atomic.hpp"
#include "wl/bus.hpp"

namespace morrin_panel {

namespace {

// Returns history.end() for an unknown id, which callers test before use. The iterator points into
// a vector, so any removal or push_back ends its life; callers copy what they need first.
std::vector<Notif>::iterator find_id(Panel& p, std::uint32_t id) {
    return std::ranges::find(p.notif.history, id, &Notif::id);
}

// The next id no entry holds (0 is never one).
std::uint32_t take_id(Notif_State& s) {
    // Ends because the history is bounded by add, so some id is always free. After 4294967295 the
    // counter wraps to 0 and is set back to 1; ids still held by long-lived entries are then
    // skipped, for instance 1 and 2 held gives 3.
    for (;;) {
        std::uint32_t id = s.next_id++;
        if (s.next_id == 0) s.next_id = 1;
        if (id != 0 && std::ranges::find(s.history, id, &Notif::id) == s.history.end()) return id;
    }
}

// Critical notices pass do-not-disturb, a fullscreen game and muting alike. Muting compares the
// exact application name, case included.
bool pops_up(const Panel& p, const Notif& n) {
    if (n.urgency >= 2) return true;
    return !p.dnd && !p.notif.game_fullscreen && std::ranges::find(p.notif.muted, n.app_name) == p.notif.muted.end();
}

// The log names the notification, never its words (they may hold a one-time code).
void log_arrival(const Panel& p, const Notif& n) {
    std::string app;
    // The name is the sender's choice: control characters become '?' so that it cannot start a log
    // line of its own. Without the unsigned cast, UTF-8 bytes above 0x7f could compare as negative
    // and be replaced too.
    for (char c : n.app_name.substr(0, 64)) app += (unsigned char)c < 0x20 || c == 0x7f ? '?' : c;
    std::fprintf(stderr, "tanvo-panel: notification #%u [%s]%s\n", n.id, app.c_str(), p.dnd ? "  (DND)" : "");
}

// The one way into the history, for other programs' notifications and the panel's own. Whether it
// pops up is decided here once, so a later change of do-not-disturb or muting does not alter the
// stored flag.
void add(Panel& p, Notif n, std::int64_t now_ms) {
    n.timeout_ms = n.urgency >= 2 ? 0 : n.timeout_ms;
    n.toast = n.popped = pops_up(p, n);
    n.time_ms = now_ms;
    log_arrival(p, n);
    // Appending keeps the oldest at index 0, where trimming removes. The limit is taken as at
    // least 1, so the entry just added survives even a history_max of 0.
    p.notif.history.push_back(std::move(n));
    while (p.notif.history.size() > std::size_t(std::max(p.history_max, 1))) remove_notif_at(p, 0);
    // Needed although each removal publishes as well: without trimming, nothing else would write
    // the new toast out.
    notif_publish(p);
}

// The text alternates keys and labels. With '|' standing for the separator, "a|A|b" yields one
// action, a with label A, and the unpaired b is dropped. An empty key ends the list, whatever
// follows it.
std::vector<Notif_Action> split_actions(std::string_view text) {
    std::vector<std::string_view> pieces;
    // The <= lets a trailing separator yield a last empty piece, and empty text a single one,
    // which makes no pair and so no action.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(wl::action_separator, at);
        if (end == std::string_view::npos) end = text.size();
        pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<Notif_Action> out;
    for (std::size_t i = 0; i + 1 < pieces.size() && !pieces[i].empty(); i += 2)
        out.push_back({std::string(pieces[i]), std::string(pieces[i + 1])});
    return out;
}

// Returns a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// An unset HOME and an empty one give the same empty string, so callers have one case to test.
std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "";
}

// Plain ASCII ranges, independent of the locale. Slash and dot are left out.
bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The assistant's program, looked for once.
const std::string& assistant_command() {
    // The result is kept for the life of the process, an empty one too: a program installed later
    // is found only after the panel restarts.
    static const std::string found = [] {
        std::error_code ec;
        for (std::string c : {std::string("/usr/bin/quern"), std::string("/usr/local/bin/quern"),
                              home().empty() ? std::string() : home() + "/.local/bin/quern"})
            if (!c.empty() && std::filesystem::exists(c, ec)) return c;
        return std::string();
    }();
    return found;
}

// The key must start with the prefix, as desktop_action has checked; substr would throw on a
// shorter one. The deep link is written before any window is focused or program started, so it is
// in place when the assistant comes up.
void open_assistant(Panel& p, std::string_view key) {
    std::string_view rest = key.substr(std::string_view("tanvo-open-quern").size());
    std::string h = home();
    // The rest is one separator character and 1 to 64 token characters, hence 2 to 65. ":abc"
    // writes "abc"; a rest that does not fit writes nothing, and the assistant still opens.
    if (rest.size() >= 2 && rest.size() <= 65 && std::ranges::all_of(rest.substr(1), token_char) && !h.empty()) {
        std::string dir = h + "/.config/tanvo/assistant";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        (void)files::write_atomic(dir + "/deeplink", rest.substr(1), {.mode = 0600, .follow_link = false});
    }
    // The first matching window settles it: a focused one is minimized, another gets the focus,
    // and the return keeps a second instance from starting.
    for (const Window& w : fetch_windows(p, true)) {
        if (w.app_id != "quern") continue;
        if (w.focused)
            comp_cmd(p, "minimize id:" + std::to_string(w.id));
        else
            focus_window(p, w.id);
        return;
    }
    if (!assistant_command().empty() && p.notif.sink.start) p.notif.sink.start({assistant_command(), "--gui"});
}

// A key of the desktop's own on one of the panel's notices; false for a key it does not know.
bool desktop_action(Panel& p, std::string_view key) {
    Notif_Sink& sink = p.notif.sink;
    if (key == "tanvo-update-now") {
        // True is returned even without a start sink: the key counts as handled, and invoke_action
        // sends no signal for it.
        if (sink.start) sink.start({"tanvo-update"});
        return true;
    }
    if (key.starts_with("tanvo-open-quern")) {
        open_assistant(p, key);
        return true;
    }
    if (key.starts_with("tanvo-open-videos")) {
        std::string_view rest = key.substr(std::string_view("tanvo-open-videos").size());
        // The first character after the prefix is a separator and is dropped: ":/data/clips" gives
        // "/data/clips", while nothing or a lone separator falls back to the videos folder.
        std::string folder(rest.empty() ? std::string_view() : rest.substr(1));
        if (folder.empty()) folder = "~/Videos";
        // No shell expands the tilde, as the folder travels as one argument. With HOME=/home/u,
        // "~/Videos" becomes "/home/u/Videos".
        if (folder.starts_with("~/")) folder = home() + folder.substr(1);
        if (sink.start) sink.start({"xdg-open", folder});
        return true;
    }
    return false;
}

}  // namespace

std::string notif_icon(std::string_view icon, std::string_view app_name) {
    auto usable = [](std::string_view value) -> std::string {
        if (value.empty()) return {};
        // An absolute path is checked before the database sees it, and the resolved path again
        // below, because a plain name can also lead to a file.
        if (value.front() == '/' && notifypolicy::icon_file_refusal(std::string(value))) return {};
        std::string path = appdb::resolve_icon(value);
        if (path.empty() || notifypolicy::icon_file_refusal(path)) return {};
        return path;
    };
    std::string path = usable(trim(icon));
    if (path.empty()) {
        std::string lower(app_name);
        // Going through unsigned char matters: tolower is undefined for the negative values a
        // signed char may hold.
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        path = usable(lower);
    }
    return path;
}

std::expected<std::uint32_t, std::string> notify_handler(Panel& p, const wl::Notify_Call& c, std::int64_t now_ms) {
    Notif_State& s = p.notif;
    p.dirty = true;
    std::uint32_t id = 0;
    if (c.replaces_id != 0) {
        // An id the history does not hold is a new notification: taking it as given would
        // hand the same id out twice later.
        if (auto it = find_id(p, c.replaces_id); it != s.history.end()) {
            // Ownership is checked before anything is removed, so a refused replacement leaves the
            // old entry as it was.
            if (!notifypolicy::may_change(it->own, it->owner, c.sender))
                return std::unexpected(notifypolicy::not_yours_text(c.replaces_id));
            // A replacement is a removal and a new entry under the old id: it moves to the newest
            // end and may pop up again. The iterator is dead after this line.
            remove_notif_at(p, std::size_t(it - s.history.begin()));
            id = c.replaces_id;
        }
    }
    if (id == 0) id = take_id(s);
    // A negative expire_timeout takes the panel's toast_ms, 0 stays until closed and 5000 is kept;
    // for urgency 2 or more, add then sets 0 regardless.
    Notif n{.id = id,
            .app_name = std::string(c.app_name),
            .summary = std::string(c.summary),
            .body = notifypolicy::cut_body(c.body),
            .icon = notif_icon(c.app_icon, c.app_name),
            .actions = split_actions(c.actions),
            .urgency = c.urgency,
            .timeout_ms = c.expire_timeout < 0 ? p.toast_ms : c.expire_timeout,
            .owner = std::string(c.sender)};
    add(p, std::move(n), now_ms);
    return id;
}

std::string close_notification(Panel& p, std::uint32_t id, std::string_view sender) {
    auto it = find_id(p, id);
    // An unknown id gets the same empty answer as a successful close, but no signal.
    if (it == p.notif.history.end()) return {};
    if (!notifypolicy::may_change(it->own, it->owner, sender)) return notifypolicy::not_yours_text(id);
    remove_notif_at(p, std::size_t(it - p.notif.history.begin()), reason_closed);
    return {};
}

// The entry has no owner and keeps the default urgency 1, so do-not-disturb and muting hold back
// the panel's own notices too.
std::uint32_t post_own_notif(Panel& p, std::string_view app_name, std::string_view summary, std::string_view body,
                             std::vector<Notif_Action> actions, std::int64_t now_ms) {
    p.dirty = true;
    std::uint32_t id = take_id(p.notif);
    add(p,
        {.id = id,
         .app_name = std::string(app_name),
         .summary = std::string(summary),
         .body = std::string(body),
         .actions = std::move(actions),
         .timeout_ms = p.toast_ms,
         .own = true},
        now_ms);
    return id;
}

// Removals in this file all go through here, which keeps history, closed signal and toast file in
// step. The id is copied before the erase, and the callback runs once the entry is gone.
void remove_notif_at(Panel& p, std::size_t index, std::uint32_t reason) {
    std::vector<Notif>& h = p.notif.history;
    if (index >= h.size()) return;
    std::uint32_t id = h[index].id;
    h.erase(h.begin() + std::ptrdiff_t(index));
    p.dirty = true;
    if (p.notif.sink.closed) p.notif.sink.closed(id, reason);
    notif_publish(p);
}

void remove_notif_id(Panel& p, std::uint32_t id) {
    if (auto it = find_id(p, id); it != p.notif.history.end())
        remove_notif_at(p, std::size_t(it - p.notif.history.begin()));
}

void clear_group_of(Panel& p, std::uint32_t id) {
    auto it = find_id(p, id);
    if (it == p.notif.history.end() || it->app_name.empty()) return;
    // A copy, because the first removal invalidates the iterator.
    std::string app = it->app_name;
    // Walks backwards so that an erase shifts only entries already visited: for A B A, index 2
    // goes, 1 stays, 0 goes. The bound is tested again in case a closed callback shortens the
    // history.
    for (std::size_t i = p.notif.history.size(); i-- > 0;)
        if (i < p.notif.history.size() && p.notif.history[i].app_name == app) remove_notif_at(p, i);
}

void invoke_action(Panel& p, std::uint32_t id, std::size_t index) {
    auto it = find_id(p, id);
    if (it == p.notif.history.end()) return;
    if (index < it->actions.size()) {
        // Key and ownership are copied because the callbacks below may change the history; the
        // removal at the end looks the id up afresh.
        std::string key = it->actions[index].key;
        bool own = it->own;
        // A desktop key that desktop_action does not know falls through to the invoked signal.
        bool done = notifypolicy::route_action(own, key) == notifypolicy::Action_Route::Desktop && desktop_action(p, key);
        if (!done && p.notif.sink.invoked) p.notif.sink.invoked(id, key);
    }
    // An index past the actions invokes nothing, yet the notification still goes. The invoked
    // signal precedes the closed one.
    remove_notif_id(p, id);
}

// Affects arrivals from now on; toasts already up keep their state.
void toggle_mute(Panel& p, std::string_view app_name) {
    if (app_name.empty()) return;
    std::vector<std::string>& m = p.notif.muted;
    if (auto it = std::ranges::find(m, app_name); it != m.end())
        m.erase(it);
    else
        m.emplace_back(app_name);
    p.dirty = true;
}

int missed_count(const Panel& p) {
    // Entries held back by do-not-disturb, a game or muting count while they remain in the
    // history.
    return int(std::ranges::count(p.notif.history, false, &Notif::popped));
}

}  // namespace morrin_panel

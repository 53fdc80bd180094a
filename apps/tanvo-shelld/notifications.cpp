/*
 * Keeps the desktop's notifications in one list, newest first, and serves it on the session bus
 * under two interfaces: the freedesktop one for programs that send, and an own one for a shell
 * that shows them. Bus calls and notices posted inside the daemon meet in notifications_store,
 * which gives ids, starts expiry timers and trims the list; removals while running go through
 * close_notification, which tells both interfaces. Changes that concern non-transient entries, and
 * the do-not-disturb switch, arm a delayed save to a text file that is read back at the next
 * start. Everything shares notifications_state, so notifications_init must run first, and
 * notifications_finish writes a save that is still due before it clears the state.
 */
#include "apps/tanvo-shelld/notifications.hpp"

#include "apps/notifypolicy/policy.hpp"
#include "apps/shellipc/notifs.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"

#include <systemd/sd-id128.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

namespace tanvo_shelld {

namespace {

constexpr const char* fdo_path = "/org/freedesktop/Notifications";
constexpr const char* fdo_interface = "org.freedesktop.Notifications";
constexpr const char* own_interface = "org.tanvo.Shell1.Notifications";
constexpr const char* history_file = "notifications.history";
constexpr const char* history_header = "tanvo-notifications 1";
constexpr std::uint64_t save_delay_us = 2'000'000;
// 256u shifted left by 20 is 268435456 bytes, the size limit given to the reader of the history
// file.
constexpr std::size_t history_cap = 256u << 20;

// One listed notification. It owns its expiry timer through expiry, so erasing the entry or
// assigning another over it also drops the timer. The handler, the timer and the internal flag
// exist in memory only and are not written to the history.
struct notification {
    std::uint32_t id = 0;
    std::string app_name, app_icon, summary, body, desktop_entry, category, image_path;
    std::vector<std::string> actions;  // key, label, key, label …
    std::uint8_t urgency = 1;
    bool transient = false, resident = false;
    // Set by notifications_store when the entry is added or replaced; entries read from the
    // history keep their saved time.
    std::uint64_t time_us = 0;  // wall clock
    source_ptr expiry;
    notification_action_fn on_action = nullptr;
    // The unique name of the program that sent it: only it may replace or close it. Empty
    // for notices posted inside the daemon and for those read from the history of an
    // earlier session bus.
    std::string owner;
    bool internal = false;  // posted inside the daemon
};

// The state behind every function here. A null s means the module is not running, which the public
// functions and history_path test before they use the bus or the event loop.
struct {
    shelld* s = nullptr;
    std::list<notification> list;  // newest first
    // Kept by hand next to list, so code that adds or erases an entry must change both, and must
    // do so before emit_count sends the value out.
    std::uint32_t count = 0;
    // The id the next new entry gets. Loading the history raises it above the loaded ids, and 0 is
    // skipped because a replaces_id of 0 means that nothing is replaced.
    std::uint32_t next_id = 1;
    bool dnd = false;
    long history_max = 100;
    source_ptr save;  // the pending save, enabled while one is due
    slot_ptr fdo_slot, own_slot;
    notifypolicy::Rates rates;
    // Remembered at the start and written into each save, so a later start can tell whether the
    // saved owner names still mean the same programs.
    std::string bus_id;
} notifications_state;

// ---- the history file -------------------------------------------------------------

void escape_into(std::string& out, std::string_view s) {
    // Tabs separate fields and newlines separate entries in the file, so neither may appear raw
    // inside a text. The backslash is doubled so that unescape can tell a stored backslash from
    // the start of an escape.
    for (char c : s) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\\':
                out += "\\\\";
                break;
            // The separator of action strings: escaped so that it never splits one.
            case '\x1f':
                out += "\\\x1f";
                break;
            default:
                out += c;
        }
    }
}

// Undoes escape_into in a single pass, which is what keeps the pairs apart: a text of a backslash
// and the letter n is stored as two backslashes and an n; the first backslash takes the second,
// and the n is then read as plain. A lone backslash at the very end is kept as it is.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

// Action strings, split at each separator that is not escaped.
std::vector<std::string> split_actions(std::string_view s) {
    std::vector<std::string> out;
    // Without this an entry with no actions would come back with one empty action string.
    if (s.empty()) return out;
    std::string current;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            // The escapes are resolved here while splitting, because unescaping first would make
            // an escaped separator look like a real one. The pieces are final and must not go
            // through unescape again.
            char c = s[++i];
            current += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else if (s[i] == '\x1f') {
            out.push_back(std::move(current));
            current.clear();
        } else {
            current += s[i];
        }
    }
    // The last piece has no separator after it, so it is added here, even when it is empty.
    out.push_back(std::move(current));
    return out;
}

// Reads the leading digits and ignores what follows them, so 12x gives 12. With no digits at the
// start, or a number too large for T, from_chars leaves v alone and the result is 0; history_parse
// relies on this to drop entries whose id can't be read.
template <class T>
T parse_unsigned(std::string_view s) {
    T v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

}  // namespace

// Writes a header line and then one line per entry, in the order given. An entry has four numbers,
// seven texts and the actions, which makes 12 tab-separated fields, and a 13th only when it has an
// owner. The order of the fields must match history_parse.
std::string history_text(const history& h) {
    std::string out = std::string(history_header) + "\tdnd=" + (h.dnd ? "1" : "0");
    if (!h.bus_id.empty()) out += "\tbus=" + h.bus_id;
    out += '\n';
    for (const history_entry& e : h.entries) {
        out += std::to_string(e.id) + "\t" + std::to_string(e.time_us) + "\t" + std::to_string(e.urgency) + "\t" +
               (e.resident ? "1" : "0") + "\t";
        for (const std::string* field :
             {&e.app_name, &e.desktop_entry, &e.app_icon, &e.image_path, &e.category, &e.summary, &e.body}) {
            escape_into(out, *field);
            // The tab follows each text, empty or not, so the actions are the 12th field even when
            // there are none.
            out += '\t';
        }
        for (std::size_t i = 0; i < e.actions.size(); ++i) {
            // The separator goes in raw, between strings only; one inside an action string has a
            // backslash before it, which is how split_actions tells them apart.
            if (i) out += '\x1f';
            escape_into(out, e.actions[i]);
        }
        if (!e.owner.empty()) {
            out += '\t';
            escape_into(out, e.owner);
        }
        out += '\n';
    }
    return out;
}

// Turns the text of history_text back into a history. A text with another header gives an empty
// history with do-not-disturb off, and a line that can't be used is dropped without losing those
// around it.
history history_parse(std::string_view text) {
    history h;
    std::size_t nl = text.find('\n');
    std::string_view header = text.substr(0, nl);
    if (!header.starts_with(history_header)) return h;
    h.dnd = header.find("dnd=1") != std::string_view::npos;
    if (std::size_t at = header.find("\tbus="); at != std::string_view::npos) {
        // The 5 steps over the tab and the four characters of bus=, and the id then runs to the
        // next tab or the end of the header.
        std::string_view id = header.substr(at + 5);
        h.bus_id = id.substr(0, id.find('\t'));
    }
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    while (!text.empty()) {
        nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // The fields are views into text, so nothing is copied until unescape and split_actions
        // build the entry's own strings.
        std::string_view fields[13];
        std::size_t n = 0;
        while (n < 13) {
            std::size_t tab = line.find('\t');
            // The field is taken up to the tab, or whole when there is none. Once 13 are read the
            // loop ends, and what is left of the line is ignored.
            fields[n++] = line.substr(0, tab);
            if (tab == std::string_view::npos) break;
            line = line.substr(tab + 1);
        }
        // Fewer than 12 fields means a blank line or one that was cut short; 12 is a full entry
        // without an owner.
        if (n < 12) continue;
        history_entry e;
        e.id = parse_unsigned<std::uint32_t>(fields[0]);
        e.time_us = parse_unsigned<std::uint64_t>(fields[1]);
        // The value is limited as an unsigned int before it is narrowed: 258 becomes 2 here, and
        // so does 256, which would turn into 0 if it were narrowed first.
        e.urgency = static_cast<std::uint8_t>(std::min(parse_unsigned<unsigned>(fields[2]), 2u));
        e.resident = fields[3].starts_with('1');
        std::string* texts[] = {&e.app_name, &e.desktop_entry, &e.app_icon, &e.image_path,
                                &e.category, &e.summary,       &e.body};
        // The texts are fields 4 to 10, after the id, the time, the urgency and the resident flag.
        // The order of the pointers above has to be the order in which history_text writes them.
        for (std::size_t i = 0; i < 7; ++i) *texts[i] = unescape(fields[4 + i]);
        e.actions = split_actions(fields[11]);
        if (n == 13) e.owner = unescape(fields[12]);
        // Ids are unique while their notifications live, and 0 names none.
        if (e.id == 0 ||
            std::any_of(h.entries.begin(), h.entries.end(), [&](const history_entry& o) { return o.id == e.id; }))
            continue;
        h.entries.push_back(std::move(e));
    }
    return h;
}

namespace {

// The session bus's id: the unique names in the history belong to it. Taken at the start
// (when the loop ends, the bus is closed before the modules finish).
std::string bus_id(sd_bus* bus) {
    sd_id128_t id;
    if (sd_bus_get_bus_id(bus, &id) < 0) return "";
    return SD_ID128_TO_STRING(id);
}

// Gives no path when the module isn't running, when there is no state directory, or when the path
// would reach 4096 bytes. Loading and saving then do nothing, and the notifications live in memory
// only.
std::optional<std::string> history_path() {
    if (!notifications_state.s || !notifications_state.s->state_dir) return std::nullopt;
    std::string path = *notifications_state.s->state_dir + "/" + history_file;
    if (path.size() >= 4096) return std::nullopt;
    return path;
}

// Writes the whole history anew each time. A failure is logged and not tried again until another
// change arms the timer or the module finishes with a save due.
void save_now() {
    auto path = history_path();
    if (!path) return;
    history h{.dnd = notifications_state.dnd, .bus_id = notifications_state.bus_id};
    // The list is walked from its end, so the file holds the oldest entry first. load_history puts
    // each one at the front as it reads, which restores the newest-first order.
    for (auto it = notifications_state.list.rbegin(); it != notifications_state.list.rend(); ++it) {
        if (it->transient) continue;
        h.entries.push_back({.id = it->id,
                             .time_us = it->time_us,
                             .urgency = it->urgency,
                             .resident = it->resident,
                             .app_name = it->app_name,
                             .desktop_entry = it->desktop_entry,
                             .app_icon = it->app_icon,
                             .image_path = it->image_path,
                             .category = it->category,
                             .summary = it->summary,
                             .body = it->body,
                             .actions = it->actions,
                             .owner = it->owner});
    }
    int r = shelld_write_atomic(*path, history_text(h));
    if (r < 0)
        shelld_log("warning", "couldn't save the notification history to %s: %s", path->c_str(), std::strerror(-r));
}

int on_save(sd_event_source*, std::uint64_t, void*) {
    save_now();
    return 0;
}

// A save 2 s after the latest change, so a burst is written once.
void schedule_save() {
    if (!history_path()) return;
    // The one timer is used again: its time is moved 2 s from now and it is enabled once more,
    // since a one-shot source turns itself off when it fires. Changes at 0 s and 1.5 s thus give a
    // single save at about 3.5 s.
    if (notifications_state.save) {
        sd_event_source_set_time_relative(notifications_state.save.get(), save_delay_us);
        sd_event_source_set_enabled(notifications_state.save.get(), SD_EVENT_ONESHOT);
        return;
    }
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(notifications_state.s->event, &timer, CLOCK_MONOTONIC, save_delay_us, 0, on_save,
                                   nullptr) >= 0)
        notifications_state.save.reset(timer);
}

// True only between a change and its save. The timer object stays after it has fired, so its
// enabled state has to be asked for; its mere presence says nothing.
bool save_pending() {
    int state = SD_EVENT_OFF;
    return notifications_state.save && sd_event_source_get_enabled(notifications_state.save.get(), &state) >= 0 &&
           state != SD_EVENT_OFF;
}

// Fills the list at the start without sending signals. It needs the bus id to be set already, and
// it restores neither handlers, timers nor the internal flag, so notifications_post does not
// replace an entry that came from the file.
void load_history() {
    auto path = history_path();
    if (!path) return;
    bool ok = false;
    std::string text = files::read_small_file(*path, history_cap, &ok);
    if (!ok) return;
    history h = history_parse(text);
    notifications_state.dnd = h.dnd;
    // After a restart on the same bus, the programs that sent them still own them.
    bool same_bus = !h.bus_id.empty() && h.bus_id == notifications_state.bus_id;
    // When the file holds more than the list may, the oldest are left out, as they come first:
    // with 5 entries and a limit of 3, skip is 2 and the last three are loaded.
    std::size_t skip = h.entries.size() > notify_max_listed ? h.entries.size() - notify_max_listed : 0;
    for (std::size_t i = skip; i < h.entries.size(); ++i) {
        history_entry& e = h.entries[i];
        notification n;
        n.id = e.id;
        n.time_us = e.time_us;
        n.urgency = e.urgency;
        n.resident = e.resident;
        n.app_name = std::move(e.app_name);
        n.desktop_entry = std::move(e.desktop_entry);
        n.app_icon = std::move(e.app_icon);
        n.image_path = std::move(e.image_path);
        n.category = std::move(e.category);
        n.summary = std::move(e.summary);
        n.body = std::move(e.body);
        n.actions = std::move(e.actions);
        // Unique names are handed out anew by each bus, so on another bus a saved name could
        // belong to a different program. The owner is then left empty.
        if (same_bus) n.owner = std::move(e.owner);
        notifications_state.list.push_front(std::move(n));
        ++notifications_state.count;
        // Keeps new ids apart from the loaded ones: after entries 4, 9 and 6, the next id is 10.
        if (e.id >= notifications_state.next_id) notifications_state.next_id = e.id + 1;
    }
    shelld_log("info", "loaded %u notifications from the history", notifications_state.count);
}

// ---- the list ---------------------------------------------------------------------

std::list<notification>::iterator find(std::uint32_t id) {
    return std::find_if(notifications_state.list.begin(), notifications_state.list.end(),
                        [&](const notification& n) { return n.id == id; });
}

// Appends one entry as a struct; List, Added and Updated all use it. The types and their order
// must agree with the signatures in own_vtable. After the first failure the remaining steps are
// skipped and the error is returned.
int append_notification(sd_bus_message* m, const notification& n) {
    int r = sd_bus_message_open_container(m, 'r', "ussssssasysxbb");
    if (r >= 0)
        r = sd_bus_message_append(m, "ussssss", n.id, n.app_name.c_str(), n.desktop_entry.c_str(), n.app_icon.c_str(),
                                  n.image_path.c_str(), n.summary.c_str(), n.body.c_str());
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
    for (std::size_t i = 0; r >= 0 && i < n.actions.size(); ++i)
        r = sd_bus_message_append(m, "s", n.actions[i].c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    // The casts match what sd-bus takes from variable arguments: a signed 64-bit value for x and
    // an int for each b.
    if (r >= 0)
        r = sd_bus_message_append(m, "ysxbb", n.urgency, n.category.c_str(), static_cast<std::int64_t>(n.time_us),
                                  static_cast<int>(n.transient), static_cast<int>(n.resident));
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// A signal that can't be built or sent is dropped silently, as the change in the list stands
// either way. m stays null when the creation fails, and unref accepts that.
void emit_notification(const char* member, const notification& n) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(notifications_state.s->bus, &m, shell_path, own_interface, member) >= 0 &&
        append_notification(m, n) >= 0)
        sd_bus_send(notifications_state.s->bus, m, nullptr);
    sd_bus_message_unref(m);
}

// sd-bus fetches the value to send through get_count, so the count must be up to date before this
// is called.
void emit_count() {
    sd_bus_emit_properties_changed(notifications_state.s->bus, shell_path, own_interface, "Count", nullptr);
}

// Removes an entry, tells both interfaces and runs the handler of an internal notice with an empty
// key. The iterator is dead afterwards, and since the handler may post or withdraw others, callers
// should look up again whatever they still need.
void close_notification(std::list<notification>::iterator it, close_reason reason) {
    // What is needed later is copied out first, as the erase below destroys the entry.
    std::uint32_t id = it->id;
    bool transient = it->transient;
    notification_action_fn handler = it->on_action;
    notifications_state.list.erase(it);  // its timer stops
    --notifications_state.count;
    sd_bus_emit_signal(notifications_state.s->bus, fdo_path, fdo_interface, "NotificationClosed", "uu", id,
                       static_cast<std::uint32_t>(reason));
    sd_bus_emit_signal(notifications_state.s->bus, shell_path, own_interface, "Removed", "uu", id,
                       static_cast<std::uint32_t>(reason));
    emit_count();
    // Transient entries are not in the file, so losing one leaves nothing to write.
    if (!transient) schedule_save();
    // The handler runs last, when the list, the count and the signals already agree. It is not
    // called for CLOSED_BY_APP, where the poster itself withdrew the notice and needs no word of
    // it.
    if (reason != CLOSED_BY_APP && handler) handler(id, "");
}

// The timer carries the id and not a pointer to the entry, so an entry that is gone is simply not
// found.
int on_expired(sd_event_source*, std::uint64_t, void* userdata) {
    auto it = find(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(userdata)));
    if (it != notifications_state.list.end()) close_notification(it, CLOSED_EXPIRED);
    return 0;
}

// The most the list may hold now.
std::uint32_t list_limit() {
    // A setting of zero or less, or one above notify_max_listed, means the full notify_max_listed;
    // there is no setting that keeps nothing.
    if (notifications_state.history_max <= 0 || notifications_state.history_max > static_cast<long>(notify_max_listed))
        return notify_max_listed;
    return static_cast<std::uint32_t>(notifications_state.history_max);
}

// Stores a new notification, or replaces `target` with it (same id and place). The id.
std::uint32_t notifications_store(notification&& n, std::list<notification>::iterator target, std::int32_t timeout_ms) {
    n.time_us = now_wall_us();
    notification* stored = nullptr;
    if (target != notifications_state.list.end()) {
        // Only the id and the place survive a replacement. Texts, flags, owner, handler, time and
        // timer all come from the new notification, and the count stays as it was.
        n.id = target->id;
        *target = std::move(n);  // the old one's timer stops
        stored = &*target;
        emit_notification("Updated", *stored);
    } else {
        // The counter wraps to 0 after the largest 32-bit id, and 0 is never given out.
        if (notifications_state.next_id == 0) notifications_state.next_id = 1;
        n.id = notifications_state.next_id++;
        notifications_state.list.push_front(std::move(n));
        stored = &notifications_state.list.front();
        ++notifications_state.count;
        emit_notification("Added", *stored);
        emit_count();
    }
    // Taken now because the trimming below may erase entries, after which stored must not be used.
    std::uint32_t id = stored->id;
    // Zero and negative timeouts start no timer, so such an entry stays until it is closed or
    // trimmed. The factor turns milliseconds into microseconds in 64 bits: 5000 becomes 5000000.
    if (timeout_ms > 0) {
        sd_event_source* timer = nullptr;
        if (sd_event_add_time_relative(notifications_state.s->event, &timer, CLOCK_MONOTONIC,
                                       static_cast<std::uint64_t>(timeout_ms) * 1000, 0, on_expired,
                                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(id))) >= 0)
            stored->expiry.reset(timer);
    }
    if (!stored->transient) schedule_save();
    // A changed setting applies from the next notification on.
    notifications_state.history_max =
        shellipc::notif_conf_parse(shelld_conf_text(notifications_state.s, "notifications.conf")).history_max;
    // Trims from the old end. With a limit of 100, the 101st notification closes one; after the
    // setting is lowered to 20, the next one closes as many as it takes. Each goes through
    // close_notification, so signals are sent and handlers run.
    while (notifications_state.count > list_limit())
        close_notification(std::prev(notifications_state.list.end()), CLOSED_UNDEFINED);
    return id;
}

// One notification from the sender's budget; false when it has none left.
bool rate_take(const std::string& sender) {
    return notifypolicy::rate_take(notifications_state.rates, sender, now_monotonic_us());
}

// ---- org.freedesktop.Notifications --------------------------------------------------

struct hint_reading {
    notification* n;
    const char* too_long = nullptr;  // the hint over its limit, and that limit
    std::size_t limit = 0;
};

// Stores a string hint in out and returns 0. A result of zero or less from the read is passed on
// with out unchanged. A string over the limit, counted in bytes, is noted in h before -E2BIG is
// returned, so that method_notify can name the hint in its answer.
int read_string_hint(sd_bus_message* m, std::string& out, std::size_t limit, const char* name, hint_reading* h) {
    const char* s = nullptr;
    int r = shelld_variant_read(m, "s", &s);
    if (r <= 0) return r;
    if (std::strlen(s) > limit) {
        h->too_long = name;
        h->limit = limit;
        return -E2BIG;
    }
    out = s;
    return 0;
}

// Called by shelld_read_props for each hint. It writes straight into the notification, so when a
// hint is repeated, or both spellings of the image path are sent, the later one wins.
int read_hint(const char* key, sd_bus_message* m, void* data) {
    auto* h = static_cast<hint_reading*>(data);
    notification& n = *h->n;
    if (std::strcmp(key, "urgency") == 0) {
        std::uint8_t u = 1;
        int r = shelld_variant_read(m, "y", &u);
        if (r > 0) n.urgency = std::min<std::uint8_t>(u, 2);
        return r;
    }
    if (std::strcmp(key, "transient") == 0 || std::strcmp(key, "resident") == 0) {
        int b = 0;
        int r = shelld_variant_read(m, "b", &b);
        // The first letter is enough to tell the two names apart, as only these two reach this
        // line.
        if (r > 0) (key[0] == 't' ? n.transient : n.resident) = b != 0;
        return r;
    }
    if (std::strcmp(key, "category") == 0) return read_string_hint(m, n.category, notifypolicy::max_text, key, h);
    if (std::strcmp(key, "desktop-entry") == 0) return read_string_hint(m, n.desktop_entry, notifypolicy::max_text, key, h);
    if (std::strcmp(key, "image-path") == 0 || std::strcmp(key, "image_path") == 0)
        return read_string_hint(m, n.image_path, notifypolicy::max_path, key, h);
    // An unknown hint is not an error, but its value must be passed over so that the message is
    // read on from the right place.
    return sd_bus_message_skip(m, "v");
}

int too_long(sd_bus_error* error, const char* what, std::size_t limit) {
    return sd_bus_error_set(error, error_limit_exceeded, notifypolicy::too_long_text(what, limit).c_str());
}

// Checks everything on a local notification before the list is touched, so a refused call changes
// nothing but the sender's budget. The arguments must be read in the order of the message: texts,
// actions, hints, timeout.
int method_notify(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* sender_name = sd_bus_message_get_sender(m);
    std::string sender = sender_name ? sender_name : "";
    // Taken before the message is read, so calls that are later refused or malformed also count
    // against the sender.
    if (!rate_take(sender))
        return sd_bus_error_set(error, error_limit_exceeded, notifypolicy::too_fast_text(sender).c_str());
    const char *app_name = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces_id = 0;
    int r = sd_bus_message_read(m, "susss", &app_name, &replaces_id, &icon, &summary, &body);
    if (r < 0) return r;
    notification n;
    n.app_name = app_name ? app_name : "";
    n.app_icon = icon ? icon : "";
    n.summary = summary ? summary : "";
    n.body = notifypolicy::cut_body(body ? body : "");
    r = sd_bus_message_enter_container(m, 'a', "s");
    if (r < 0) return r;
    const char* action = nullptr;
    // The loop goes on to the end of the array even when no more strings are kept, because the
    // container can only be left once it has been read through.
    while ((r = sd_bus_message_read(m, "s", &action)) > 0) {
        // One past the limit is enough for the refusal below.
        if (n.actions.size() > notifypolicy::max_action_strings) continue;
        n.actions.emplace_back(action);
    }
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    // The body was already cut by cut_body, so it is the cut text that is measured here, while the
    // other texts are measured as they were sent.
    if (auto refusal = notifypolicy::over_limit({.app_name = n.app_name,
                                                 .icon = n.app_icon,
                                                 .summary = n.summary,
                                                 .body = n.body,
                                                 .actions = n.actions}))
        return sd_bus_error_set(error, error_limit_exceeded, refusal->c_str());
    hint_reading hints{.n = &n};
    r = shelld_read_props(m, read_hint, &hints);
    // The error number alone could have another source; too_long is set only by read_string_hint,
    // so both together mean a hint over its limit.
    if (r == -E2BIG && hints.too_long) return too_long(error, hints.too_long, hints.limit);
    if (r < 0) return r;
    std::int32_t timeout = -1;
    r = sd_bus_message_read(m, "i", &timeout);
    if (r < 0) return r;

    auto target = notifications_state.list.end();
    if (replaces_id != 0) {
        // An id that is no longer listed leaves target at the end of the list, and the
        // notification is then stored as a new one with a fresh id.
        target = find(replaces_id);
        if (target != notifications_state.list.end() &&
            !notifypolicy::may_change(target->internal, target->owner, sender))
            return sd_bus_error_set(error, error_not_allowed, notifypolicy::not_yours_text(replaces_id).c_str());
    }
    // Moved only now, as the check above still needs the name. This owner is what later decides on
    // replacing and closing.
    n.owner = std::move(sender);
    std::uint32_t id = notifications_store(std::move(n), target, timeout);
    return sd_bus_reply_method_return(m, "u", id);
}

int method_close(sd_bus_message* m, void*, sd_bus_error* error) {
    std::uint32_t id = 0;
    int r = sd_bus_message_read(m, "u", &id);
    if (r < 0) return r;
    auto it = find(id);
    // An id that isn't listed gets the same empty reply as a successful close, whereas Dismiss
    // answers it with an error.
    if (it != notifications_state.list.end()) {
        const char* sender = sd_bus_message_get_sender(m);
        if (!notifypolicy::may_change(it->internal, it->owner, sender ? sender : ""))
            return sd_bus_error_set(error, error_not_allowed, notifypolicy::not_yours_text(id).c_str());
        close_notification(it, CLOSED_BY_APP);
    }
    return sd_bus_reply_method_return(m, "");
}

int method_capabilities(sd_bus_message* m, void*, sd_bus_error*) {
    // The 4 is the number of strings that follow, and must be changed along with them.
    return sd_bus_reply_method_return(m, "as", 4, "actions", "body", "icon-static", "persistence");
}

int method_server_information(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "ssss", "Tanvo", "Tanvo OS", prefix::version(), "1.3");
}

// sd-bus goes on using the table after it is registered, so it has to outlive fdo_slot. The
// handlers read and answer by hand, and their types must match the signatures given here.
const sd_bus_vtable fdo_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("Notify",
                            SD_BUS_ARGS("s", app_name, "u", replaces_id, "s", app_icon, "s", summary, "s", body, "as",
                                        actions, "a{sv}", hints, "i", expire_timeout),
                            SD_BUS_RESULT("u", id), method_notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("CloseNotification", SD_BUS_ARGS("u", id), SD_BUS_NO_RESULT, method_close,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("GetCapabilities", SD_BUS_NO_ARGS, SD_BUS_RESULT("as", capabilities), method_capabilities,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("GetServerInformation", SD_BUS_NO_ARGS,
                            SD_BUS_RESULT("s", name, "s", vendor, "s", version, "s", spec_version),
                            method_server_information, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_ARGS("NotificationClosed", SD_BUS_ARGS("u", id, "u", reason), 0),
    SD_BUS_SIGNAL_WITH_ARGS("ActionInvoked", SD_BUS_ARGS("u", id, "s", action_key), 0),
    SD_BUS_SIGNAL_WITH_ARGS("ActivationToken", SD_BUS_ARGS("u", id, "s", activation_token), 0),
    SD_BUS_VTABLE_END,
};

// ---- org.tanvo.Shell1.Notifications -----------------------------------------------

int method_list(sd_bus_message* m, void*, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ussssssasysxbb)");
    // The loop stops at the first entry that can't be appended, and the half-built reply is then
    // released without being sent.
    for (auto it = notifications_state.list.begin(); r >= 0 && it != notifications_state.list.end(); ++it)
        r = append_notification(reply, *it);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int no_such_notification(sd_bus_error* error, std::uint32_t id) {
    return sd_bus_error_setf(error, error_no_such_notification, "No notification %u", id);
}

int method_dismiss(sd_bus_message* m, void*, sd_bus_error* error) {
    std::uint32_t id = 0;
    int r = sd_bus_message_read(m, "u", &id);
    if (r < 0) return r;
    auto it = find(id);
    if (it == notifications_state.list.end()) return no_such_notification(error, id);
    close_notification(it, CLOSED_DISMISSED);
    return sd_bus_reply_method_return(m, "");
}

int method_dismiss_all(sd_bus_message* m, void*, sd_bus_error*) {
    // By id: a handler called on the way may post or withdraw others.
    std::vector<std::uint32_t> ids;
    for (const notification& n : notifications_state.list) ids.push_back(n.id);
    for (std::uint32_t id : ids) {
        // Looked up anew each time, since an entry may have gone through the handler of an earlier
        // one. Entries posted during the sweep are not in ids and stay.
        auto it = find(id);
        if (it != notifications_state.list.end()) close_notification(it, CLOSED_DISMISSED);
    }
    return sd_bus_reply_method_return(m, "");
}

// Reports the chosen action to the sending program by signal and to an internal poster by its
// handler. A resident entry stays listed afterwards; others are closed as dismissed.
int method_invoke_action(sd_bus_message* m, void*, sd_bus_error* error) {
    std::uint32_t id = 0;
    const char *key = nullptr, *token = nullptr;
    int r = sd_bus_message_read(m, "uss", &id, &key, &token);
    if (r < 0) return r;
    auto it = find(id);
    if (it == notifications_state.list.end()) return no_such_notification(error, id);
    bool known = false;
    // Keys are at the even places, each followed by its label. Asking for i + 1 to exist leaves
    // out a last key without a label: of three strings, only the first can match.
    for (std::size_t i = 0; i + 1 < it->actions.size() && !known; i += 2) known = it->actions[i] == key;
    if (!known) return sd_bus_error_setf(error, error_no_such_action, "Notification %u has no action \"%s\"", id, key);
    // The token goes out before the action, so the program already has it when it reacts to
    // ActionInvoked. An empty token sends no signal.
    if (token[0])
        sd_bus_emit_signal(notifications_state.s->bus, fdo_path, fdo_interface, "ActivationToken", "us", id, token);
    sd_bus_emit_signal(notifications_state.s->bus, fdo_path, fdo_interface, "ActionInvoked", "us", id, key);
    // Taken out first, so that it runs once and closing calls nothing.
    notification_action_fn handler = std::exchange(it->on_action, nullptr);
    if (!it->resident) close_notification(it, CLOSED_DISMISSED);
    // The entry may be erased by now, so only id and key are used, which come from the message and
    // not from the entry.
    if (handler) handler(id, key);
    return sd_bus_reply_method_return(m, "");
}

int get_dnd(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<int>(notifications_state.dnd));
}

int set_dnd(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*, sd_bus_error*) {
    int on = 0;
    int r = sd_bus_message_read(value, "b", &on);
    if (r < 0) return r;
    notifications_set_dnd(on != 0);
    return 0;
}

int get_count(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", notifications_state.count);
}

// The struct signature is spelt out for List, Added and Updated, and again in append_notification
// and method_list; a new field has to be added in all of them.
const sd_bus_vtable own_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("List", SD_BUS_NO_ARGS, SD_BUS_RESULT("a(ussssssasysxbb)", notifications), method_list,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Dismiss", SD_BUS_ARGS("u", id), SD_BUS_NO_RESULT, method_dismiss,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("DismissAll", SD_BUS_NO_ARGS, SD_BUS_NO_RESULT, method_dismiss_all,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("InvokeAction", SD_BUS_ARGS("u", id, "s", action_key, "s", activation_token),
                            SD_BUS_NO_RESULT, method_invoke_action, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_WRITABLE_PROPERTY("DoNotDisturb", "b", get_dnd, set_dnd, 0,
                             SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Count", "u", get_count, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL_WITH_ARGS("Added", SD_BUS_ARGS("(ussssssasysxbb)", notification), 0),
    SD_BUS_SIGNAL_WITH_ARGS("Updated", SD_BUS_ARGS("(ussssssasysxbb)", notification), 0),
    SD_BUS_SIGNAL_WITH_ARGS("Removed", SD_BUS_ARGS("u", id, "u", reason), 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

// The order matters: s must be set before the history path can be found, the bus id before the
// history is loaded, and the name is requested last, so that callers who find it meet both
// interfaces and a filled list.
int notifications_init(shelld* s) {
    notifications_state.s = s;
    notifications_state.next_id = 1;
    notifications_state.history_max = shellipc::notif_conf_parse(shelld_conf_text(s, "notifications.conf")).history_max;
    if (const char* rate = std::getenv("TANVO_SHELLD_NOTIFY_RATE"))
        notifications_state.rates.per_s = std::strtod(rate, nullptr);
    notifications_state.bus_id = bus_id(s->bus);
    load_history();
    sd_bus_slot* fdo = nullptr;
    sd_bus_slot* own = nullptr;
    int r = sd_bus_add_object_vtable(s->bus, &fdo, fdo_path, fdo_interface, fdo_vtable, nullptr);
    // Stored even when the call failed, as fdo is then still null. The same holds for own, also
    // when its registration was skipped.
    notifications_state.fdo_slot.reset(fdo);
    if (r >= 0) r = sd_bus_add_object_vtable(s->bus, &own, shell_path, own_interface, own_vtable, nullptr);
    notifications_state.own_slot.reset(own);
    if (r >= 0) r = shelld_request_name(s, "org.freedesktop.Notifications");
    if (r < 0) {
        shelld_log("error", "couldn't serve notifications: %s", std::strerror(-r));
        return r;
    }
    return 0;
}

// Clears the list without signals or handler calls, unlike closing each entry. s is reset last,
// and from then on posting returns 0 and withdrawing does nothing.
void notifications_finish() {
    // Must come first, as the save reads the list, the do-not-disturb state, the bus id and s, all
    // of which are cleared below.
    if (save_pending()) save_now();
    notifications_state.save.reset();
    notifications_state.list.clear();
    notifications_state.count = 0;
    notifications_state.rates.by_sender.clear();
    notifications_state.fdo_slot.reset();
    notifications_state.own_slot.reset();
    notifications_state.dnd = false;
    notifications_state.rates.per_s = notifypolicy::rate_per_s;
    notifications_state.bus_id.clear();
    notifications_state.s = nullptr;
}

// Posts a notice from inside the daemon, past the rate and length limits that apply to bus
// callers, and returns its id, or 0 when the module isn't running. Null texts become empty ones,
// and actions is a list of keys and labels that ends with a null pointer, or null for none.
std::uint32_t notifications_post(const char* app_name, const char* icon, const char* summary, const char* body,
                                 std::uint8_t urgency, bool transient, std::uint32_t replaces_id,
                                 const char* const* actions, notification_action_fn on_action) {
    if (!notifications_state.s) return 0;
    notification n;
    n.app_name = app_name ? app_name : "";
    n.app_icon = icon ? icon : "";
    n.summary = summary ? summary : "";
    n.body = body ? body : "";
    n.urgency = std::min<std::uint8_t>(urgency, 2);
    n.transient = transient;
    for (const char* const* a = actions; a && *a; ++a) n.actions.emplace_back(*a);
    n.on_action = on_action;
    n.internal = true;
    auto target = notifications_state.list.end();
    if (replaces_id != 0) {
        auto it = find(replaces_id);
        // Only a notice posted inside the daemon is replaced. If the id now names a program's
        // notification, or nothing, a new entry is added, so callers should keep the id that is
        // returned.
        if (it != notifications_state.list.end() && it->internal) target = it;
    }
    // The timeout of -1 starts no timer, so these notices stay until they are closed or trimmed.
    return notifications_store(std::move(n), target, -1);
}

// Closes as CLOSED_BY_APP, so the notice's handler is not called. An id of 0 or one that is
// already gone is ignored, which lets a caller withdraw twice.
void notifications_withdraw(std::uint32_t id) {
    if (!notifications_state.s || id == 0) return;
    auto it = find(id);
    if (it != notifications_state.list.end()) close_notification(it, CLOSED_BY_APP);
}

bool notifications_dnd() {
    return notifications_state.dnd;
}

void notifications_set_dnd(bool on) {
    // Setting the value it already has sends no signal and causes no save.
    if (!notifications_state.s || on == notifications_state.dnd) return;
    // Changed before the signal, because sd-bus reads the value to send through get_dnd.
    notifications_state.dnd = on;
    sd_bus_emit_properties_changed(notifications_state.s->bus, shell_path, own_interface, "DoNotDisturb", nullptr);
    schedule_save();
}

}  // namespace tanvo_shelld

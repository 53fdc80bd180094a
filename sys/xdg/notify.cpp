// Desktop notifications through org.freedesktop.Notifications: tags of the application mapped
// to the server's ids, replacements and closes held back until the id is known.
#include <algorithm>
#include <cstdio>

#include "ostel/ucd/ucd.hpp"
#include "sys/xdg/xdg.hpp"

namespace xdg {

namespace {

// Sends notifications for the application's tags and turns the server's replies and signals into
// Ev_Notify events. A tag has at most one entry in s.notes, whose id stays 0 until on_notify_reply
// stores the one the server gave. Until then notify and notify_close only leave a mark in the
// entry, and the reply carries it out. Signals find their entry by id and sender; a Closed or
// Failed event goes along with removing the entry.
constexpr const char* notify_name = "org.freedesktop.Notifications";
constexpr const char* notify_path = "/org/freedesktop/Notifications";
constexpr std::string_view notify_rule =
    "type='signal',interface='org.freedesktop.Notifications',path='/org/freedesktop/Notifications'";

// What a Notify call carries to its reply. It holds the tag and not a pointer to the entry,
// because s.notes can grow or lose entries while the call is in flight.
struct Notify_User {
    State* state = nullptr;
    std::uint64_t tag = 0;
};

dbus::Message notify_call(std::string member, std::vector<dbus::Value> body) {
    return dbus::method_call(notify_name, notify_path, notify_name, std::move(member), std::move(body));
}

Notify_Entry* entry_of_tag(State& s, std::uint64_t tag) {
    for (Notify_Entry& e : s.notes)
        if (e.tag == tag) return &e;
    return nullptr;
}

// The entry a server's signal names: a non-zero id of ours, from the server that gave it.
Notify_Entry* entry_of_signal(State& s, const dbus::Message& m) {
    // Both signals carry the id and one more value. The handlers read body[1] without a check of
    // their own because of this test.
    if (m.body.size() < 2) return nullptr;
    const auto* id = dbus::as<std::uint32_t>(m.body[0]);
    // Entries still waiting for their reply have id 0, so a signal with 0 must not get as far as
    // the search.
    if (!id || *id == 0) return nullptr;
    for (Notify_Entry& e : s.notes)
        if (e.id == *id && m.sender == e.server) return &e;
    return nullptr;
}

void remove_entry(State& s, std::uint64_t tag) {
    auto it = std::find_if(s.notes.begin(), s.notes.end(), [&](const Notify_Entry& e) { return e.tag == tag; });
    if (it != s.notes.end()) s.notes.erase(it);
}

void failed(State& s, std::uint64_t tag, std::string_view why) {
    // A saved replacement or a wanted close goes with the entry, so the next notify for this tag
    // starts anew.
    remove_entry(s, tag);
    platform::Ev_Notify ev{.tag = tag, .event = platform::Notify_Event::Failed};
    ev.error = event_text(s, why);
    push(s, ev);
}

void on_notify_caps(dbus::Connection&, const dbus::Message* reply, dbus::Error error, void* user) {
    auto& s = *static_cast<State*>(user);
    if (error != dbus::Error::None || !reply || reply->body.empty()) return;
    const auto* caps = dbus::as<dbus::Array>(reply->body[0]);
    if (!caps) return;
    bool markup = false;
    for (const dbus::Value& v : caps->items) markup = markup || dbus::as_string(v) == "body-markup";
    // Changed only by a proper answer: after an error or an unexpected type the earlier setting
    // stands.
    s.plain_body = !markup;
}

void on_notify_reply(dbus::Connection& c, const dbus::Message* reply, dbus::Error error, void* user) {
    auto* u = static_cast<Notify_User*>(user);
    State& s = *u->state;
    // Copied out because the record is freed next; this reply is its last use.
    std::uint64_t tag = u->tag;
    std::pmr::polymorphic_allocator<Notify_User>(s.allocator ? s.allocator : std::pmr::get_default_resource())
        .delete_object(u);
    Notify_Entry* e = entry_of_tag(s, tag);
    std::string why;
    if (error == dbus::Error::None && reply && !reply->body.empty()) {
        const auto* id = dbus::as<std::uint32_t>(reply->body[0]);
        // An id of 0 names no notification: nothing could replace or close it later.
        if (e && id && *id != 0) {
            e->id = *id;
            e->server = reply->sender;
            debugf(s, "notification tag %llu is the server's id %u", static_cast<unsigned long long>(tag), *id);
            push(s, platform::Ev_Notify{.tag = tag, .event = platform::Notify_Event::Shown});
            // At most one of the two marks is set, since notify clears close_wanted and
            // notify_close clears resend. The latest request wins.
            if (e->resend) {
                e->resend = false;
                // The description is moved out first because notify_send can fail at once and
                // erase the entry it was stored in. After that call e may no longer be used.
                platform::Notify_Desc saved = std::move(e->saved);
                e->saved = {};
                notify_send(s, tag, saved, *id);
            } else if (e->close_wanted) {
                notify_close_id(s, *id);
            }
            return;
        }
        why = "the notification service answered with no id";
    } else if (error == dbus::Error::Remote && reply &&
               reply->error_name != "org.freedesktop.DBus.Error.ServiceUnknown" &&
               reply->error_name != "org.freedesktop.DBus.Error.NameHasNoOwner") {
        // The service's own words are passed on when it refused. The two names excluded above mean
        // that nobody owns the service name, which gets the plain text below.
        why = std::string(dbus::error_text(*reply));
    } else {
        why = "no notification service on this desktop";
    }
    (void)c;
    failed(s, tag, why);
}

void on_action_invoked(dbus::Connection&, const dbus::Message& m, void* user) {
    auto& s = *static_cast<State*>(user);
    Notify_Entry* e = entry_of_signal(s, m);
    if (!e) return;
    auto action = dbus::as_string(m.body[1]);
    platform::Ev_Notify ev{.tag = e->tag, .event = platform::Notify_Event::Activated};
    // "default" stands for a click on the notification itself, so the event then goes out without
    // an action.
    if (action && *action != "default") ev.action = event_text(s, *action);
    push(s, ev);
}

void on_notification_closed(dbus::Connection&, const dbus::Message& m, void* user) {
    auto& s = *static_cast<State*>(user);
    Notify_Entry* e = entry_of_signal(s, m);
    if (!e) return;
    const auto* code = dbus::as<std::uint32_t>(m.body[1]);
    using R = platform::Notify_Close_Reason;
    // A value that is no uint32 and a number outside 1 to 3, such as 4, both come out as Unknown.
    R reason = !code        ? R::Unknown
               : *code == 1 ? R::Expired
               : *code == 2 ? R::Dismissed
               : *code == 3 ? R::By_App
                            : R::Unknown;
    // Read before remove_entry, which destroys what e points to.
    std::uint64_t tag = e->tag;
    remove_entry(s, tag);
    push(s, platform::Ev_Notify{.tag = tag, .event = platform::Notify_Event::Closed, .reason = reason});
}

}  // namespace

std::string notify_text(std::string_view body, bool markup) {
    // Done with or without markup. The loop below may then go byte by byte, since in valid UTF-8
    // no part of a longer character looks like one of the five escaped ones.
    std::string valid = ostel::ucd::valid_utf8(body);
    if (!markup) return valid;
    std::string out;
    out.reserve(valid.size());
    for (char c : valid) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                // So "a<b" goes out as "a&lt;b" and is shown as written instead of being taken for
                // a tag.
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void notify_init(State& s) {
    if (!s.conn || !s.conn->connected) return;
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "AddMatch", {dbus::Value(std::string(notify_rule))});
    // This call blocks, so the rule is in place before the first Notify leaves and an early click
    // or close is not missed. On failure notify_ready stays false, and the next notify tries
    // again.
    dbus::Call_Result r = dbus::call(*s.conn, m, call_timeout_ms);
    dbus::close_fds(r.reply);
    if (r.error != dbus::Error::None) {
        debugf(s, "notifications: AddMatch failed (%s); actions and dismissals will not be heard",
               dbus::name(r.error).data());
        return;
    }
    s.action_handler = dbus::on_signal(*s.conn, notify_name, "ActionInvoked", on_action_invoked, &s, notify_path);
    s.closed_handler =
        dbus::on_signal(*s.conn, notify_name, "NotificationClosed", on_notification_closed, &s, notify_path);
    s.notify_ready = true;
    dbus::Message caps = notify_call("GetCapabilities", {});
    (void)dbus::call_async(*s.conn, caps, on_notify_caps, &s);
}

void notify_send(State& s, std::uint64_t tag, const platform::Notify_Desc& d, std::uint32_t replaces) {
    std::vector<std::string> action_texts;
    for (const platform::Notify_Action& a : d.actions) {
        // Keys and labels alternate in one flat list: two actions make four strings.
        action_texts.push_back(ostel::ucd::valid_utf8(a.key));
        action_texts.push_back(ostel::ucd::valid_utf8(a.label));
    }
    // The views are taken only once the list is complete: growing it moves the strings, and views
    // of short ones would dangle.
    const std::vector<std::string_view> actions(action_texts.begin(), action_texts.end());
    dbus::Dict hints{.key_sig = "s", .value_sig = "v"};
    // Anything but 1 or 2 becomes 0, so a 7 goes out as low urgency.
    std::uint8_t urgency = d.urgency == 2 ? 2 : d.urgency == 1 ? 1 : 0;
    hints.entries.push_back({dbus::Value(std::string("urgency")), dbus::variant(dbus::Value(urgency))});
    // Escaping is for servers that read markup in the body; the others would show "&lt;"
    // literally. The title is sent without it either way.
    bool escape = !s.plain_body && d.body.find_first_of("&<>\"'") != std::string::npos;
    // Texts on the bus must be UTF-8: what is not goes out as U+FFFD rather than failing the call.
    dbus::Message m =
        notify_call("Notify", {dbus::Value(s.name.empty() ? std::string("veska") : ostel::ucd::valid_utf8(s.name)),
                               dbus::Value(replaces), dbus::Value(ostel::ucd::valid_utf8(d.icon)),
                               dbus::Value(notify_text(d.title, false)), dbus::Value(notify_text(d.body, escape)),
                               dbus::string_array(actions), dbus::Value(std::move(hints)), dbus::Value(d.timeout)});
    std::pmr::memory_resource* a = s.allocator ? s.allocator : std::pmr::get_default_resource();
    // Once the call is accepted, on_notify_reply frees this record. If it is not, no reply will
    // come and it is freed below.
    auto* user = std::pmr::polymorphic_allocator<Notify_User>(a).new_object<Notify_User>(Notify_User{&s, tag});
    auto sent = dbus::call_async(*s.conn, m, on_notify_reply, user);
    if (sent) return;
    std::pmr::polymorphic_allocator<Notify_User>(a).delete_object(user);
    char why[96];
    std::snprintf(why, sizeof why, "the session bus would not take it (%s)", dbus::name(sent.error()).data());
    failed(s, tag, why);
}

void notify_close_id(State& s, std::uint32_t id) {
    if (!s.conn || !s.conn->connected) return;
    dbus::Message m = notify_call("CloseNotification", {dbus::Value(id)});
    m.flags = dbus::No_Reply_Expected;
    (void)dbus::send(*s.conn, m);
}

bool notify(State& s, const platform::Notify_Desc& d) {
    if (!s.conn) return false;
    if (!s.notify_ready) notify_init(s);
    Notify_Entry* e = entry_of_tag(s, d.tag);
    if (!e) {
        // Added before sending, because both the reply and a failure look the entry up by its tag.
        s.notes.push_back({.tag = d.tag});
        notify_send(s, d.tag, d, 0);
    } else if (e->id == 0) {
        // Only the newest description is kept: of three quick calls with one tag, the first and
        // the third are sent.
        e->saved = d;
        e->resend = true;
        e->close_wanted = false;
    } else {
        notify_send(s, d.tag, d, e->id);
    }
    // True means only that there is a connection. A send that fails arrives as a Failed event.
    return true;
}

void notify_close(State& s, std::uint64_t tag) {
    Notify_Entry* e = entry_of_tag(s, tag);
    if (!e) return;
    if (e->id == 0) {
        // There is no id to close yet, so the reply does it. A replacement still waiting is
        // dropped, or it would reappear after the close.
        e->close_wanted = true;
        e->resend = false;
        e->saved = {};
    } else if (s.conn) {
        notify_close_id(s, e->id);
    }
}

void notify_end(State& s) {
    if (s.conn) {
        if (s.action_handler) dbus::off_signal(*s.conn, s.action_handler);
        if (s.closed_handler) dbus::off_signal(*s.conn, s.closed_handler);
    }
    s.action_handler = s.closed_handler = 0;
    // Swapping with an empty vector also returns the memory, which clear would keep.
    std::vector<Notify_Entry>().swap(s.notes);
    s.notify_ready = false;
}

}  // namespace xdg

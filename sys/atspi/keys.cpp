// Keys offered to the registry's keystroke listeners (a screen reader's commands and its
// typing echo) before the program handles them.
#include <chrono>

#include "sys/atspi/atspi.hpp"

namespace atspi {

namespace {

constexpr std::string_view registry = "org.a11y.atspi.Registry";
constexpr std::string_view controller_path = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr std::string_view controller = "org.a11y.atspi.DeviceEventController";
constexpr std::string_view listener_iface = "org.a11y.atspi.DeviceEventListener";

// A listener as the registry describes it, (souua(iisi)u(bbb)): its name, object, device
// type, event types, keys, modifier mask and mode. The keys and the mode are left out: a
// listener is told apart by where it is, what it hears and under which modifiers.
std::optional<std::string> listener_key(const dbus::Value& v) {
    const dbus::Struct* s = dbus::as_struct(v);
    if (!s || s->fields.size() != 7) return std::nullopt;
    auto name = dbus::as_string(s->fields[0]);
    auto path = dbus::as_object_path(s->fields[1]);
    const auto* types = dbus::as<std::uint32_t>(s->fields[3]);
    const auto* mask = dbus::as<std::uint32_t>(s->fields[5]);
    if (!name || !path || !types || !mask) return std::nullopt;
    return std::format("{} {} {} {}", *name, *path, *types, *mask);
}

void on_listener_change(dbus::Connection&, const dbus::Message& m, void* user) {
    Bridge& b = *static_cast<Bridge*>(user);
    if (m.body.size() != 1) return;
    auto key = listener_key(m.body[0]);
    if (!key) return;
    const bool added = m.member == "KeystrokeListenerRegistered";
    std::erase(b.key_listeners, *key);
    if (added) b.key_listeners.push_back(std::move(*key));
    debugf(b, "keystroke listener {}: {} now", added ? "registered" : "gone", b.key_listeners.size());
}

void on_listeners(dbus::Connection&, const dbus::Message* reply, dbus::Error error, void* user) {
    Bridge& b = *static_cast<Bridge*>(user);
    if (error != dbus::Error::None || !reply || reply->body.size() != 1) return;
    const auto* all = dbus::as<dbus::Array>(reply->body[0]);
    if (!all) return;
    b.key_listeners.clear();
    for (const dbus::Value& v : all->items)
        if (auto key = listener_key(v)) b.key_listeners.push_back(std::move(*key));
    debugf(b, "keystroke listeners: {}", b.key_listeners.size());
}

// The answer to a key offered without waiting: it is no longer unanswered.
void on_unwaited_answer(dbus::Connection&, const dbus::Message*, dbus::Error, void* user) {
    Bridge& b = *static_cast<Bridge*>(user);
    if (!b.keys_in_flight.empty()) b.keys_in_flight.erase(b.keys_in_flight.begin());
}

// Keys offered without waiting, or held back, that may be unanswered at once; past them none
// is offered.
constexpr std::size_t max_keys_in_flight = 64;

// Offers a key without waiting for its answer; false when it could not be sent.
bool offer_unwaited(Bridge& b, const Key_Event& e) {
    dbus::Message m = dbus::method_call(std::string(registry), std::string(controller_path), std::string(controller),
                                        "NotifyListenersSync", {key_event_value(e)});
    const bool sent = dbus::call_async(*b.conn, m, on_unwaited_answer, &b).has_value();
    dbus::wipe_values(m.body);
    if (sent) b.keys_in_flight.push_back(std::chrono::steady_clock::now());
    return sent;
}

// A late answer to a key the bridge stopped waiting for: the registry answers again, and the
// keys held back meanwhile are offered, without waiting, in the order they came.
void on_late_answer(dbus::Connection&, const dbus::Message*, dbus::Error, void* user) {
    Bridge& b = *static_cast<Bridge*>(user);
    b.key_answer_owed = false;
    std::size_t sent = 0;
    for (const Key_Event& k : b.keys_held) sent += b.conn && offer_unwaited(b, k) ? 1 : 0;
    if (!b.keys_held.empty()) debugf(b, "the registry answered: {} keys held back offered without waiting", sent);
    b.keys_held.clear();
}

// While keys go on without waiting, how soon after a late answer one waits again to see whether
// the listener is quick again: at first a quarter of a second, each late answer after it twice
// as long, up to a second, so that a listener slow all along costs about a wait a second.
constexpr std::chrono::milliseconds first_try_again{250}, longest_try_again{1000};

void keys_go_on_at_once(Bridge& b, std::chrono::steady_clock::time_point now) {
    if (!b.keys_unwaited) {
        b.keys_unwaited = true;
        b.key_try_again_gap = first_try_again;
        debugf(b, "the answer was late: keys go on without waiting until the listener is quick again");
    }
    b.key_try_again = now + b.key_try_again_gap;
    b.key_try_again_gap = std::min(b.key_try_again_gap * 2, longest_try_again);
}

struct Key_Answer {
    bool done = false;
    bool consumed = false;
};

void on_answer(dbus::Connection&, const dbus::Message* reply, dbus::Error error, void* user) {
    Key_Answer& a = *static_cast<Key_Answer*>(user);
    a.done = true;
    const bool* consumed =
        reply && error == dbus::Error::None && reply->body.size() == 1 ? dbus::as<bool>(reply->body[0]) : nullptr;
    a.consumed = consumed && *consumed;
}

// A client gone from the bus takes its listeners along; the registry drops them without a
// word.
void on_name_owner(dbus::Connection&, const dbus::Message& m, void* user) {
    Bridge& b = *static_cast<Bridge*>(user);
    if (m.body.size() != 3) return;
    auto name = dbus::as_string(m.body[0]);
    auto owner = dbus::as_string(m.body[2]);
    if (!name || !owner || !owner->empty()) return;
    const std::string prefix = std::string(*name) + " ";
    if (std::erase_if(b.key_listeners, [&](const std::string& k) { return k.starts_with(prefix); }) > 0)
        debugf(b, "keystroke listeners of {} gone: {} now", *name, b.key_listeners.size());
}

}  // namespace

dbus::Value key_event_value(const Key_Event& e) {
    // The registry reads the keycode and the modifiers as 16-bit numbers ("(uinnisb)") and
    // refuses the record with 32-bit ones that its introspection names.
    return dbus::Struct{{dbus::Value(std::uint32_t{e.pressed ? 0u : 1u}), dbus::Value(std::int32_t(e.keysym)),
                         dbus::Value(std::int16_t(e.keycode)), dbus::Value(std::int16_t(e.modifiers)),
                         dbus::Value(e.time_ms), dbus::Value(e.text), dbus::Value(e.is_text)}};
}

void follow_key_listeners(Bridge& b) {
    if (!b.conn) return;
    dbus::Connection& c = *b.conn;
    const std::string rule = std::format("type='signal',sender='{}',interface='{}'", registry, listener_iface);
    dbus::Message match =
        dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch", {rule});
    if (!dbus::send(c, match)) return;
    dbus::Message gone =
        dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                          {std::string("type='signal',sender='org.freedesktop.DBus',"
                                       "member='NameOwnerChanged'")});
    if (!dbus::send(c, gone)) return;
    for (std::string_view member : {"KeystrokeListenerRegistered", "KeystrokeListenerDeregistered"})
        dbus::on_signal(c, listener_iface, member, on_listener_change, &b);
    dbus::on_signal(c, "org.freedesktop.DBus", "NameOwnerChanged", on_name_owner, &b);
    dbus::Message ask = dbus::method_call(std::string(registry), std::string(controller_path), std::string(controller),
                                          "GetKeystrokeListeners");
    (void)dbus::call_async(c, ask, on_listeners, &b);
}

bool keys_heard(const Bridge& b) {
    return b.registered && b.conn && !b.key_listeners.empty();
}

bool offer_key(Bridge& b, const Key_Event& e, std::chrono::milliseconds wait) {
    if (!keys_heard(b)) return false;
    if (b.key_answer_owed) {
        ++b.key_counts.held;
        const bool kept = b.keys_held.size() + b.keys_in_flight.size() < max_keys_in_flight;
        if (kept) b.keys_held.push_back(e);
        debugf(b, "a key not offered: the registry still owes an answer{}", kept ? "; offered once it comes" : "");
        return false;
    }
    dbus::Connection& c = *b.conn;
    const auto start = std::chrono::steady_clock::now();
    // While keys go on without waiting, one now and then waits as before, timed as the others
    // were: one offered when every key before it is answered (else its answer would wait behind
    // theirs), the answers that came read first.
    bool try_waiting = false;
    if (b.keys_unwaited && start >= b.key_try_again) {
        if (!b.keys_in_flight.empty()) (void)dbus::dispatch(c);
        try_waiting = b.keys_in_flight.empty();
    }
    if (b.keys_unwaited && !try_waiting) {
        // A listener that answered late: the key goes on at once.
        if (b.keys_in_flight.size() >= max_keys_in_flight) {
            ++b.key_counts.held;
            debugf(b, "a key not offered: {} keys offered are not answered yet", b.keys_in_flight.size());
        } else if (offer_unwaited(b, e)) {
            ++b.key_counts.unwaited;
            debugf(b, "a key offered without waiting: the listener answered late");
        }
        return false;
    }
    if (try_waiting) debugf(b, "a key waits for the answer again, to see whether the listener is quick");
    dbus::Message m = dbus::method_call(std::string(registry), std::string(controller_path), std::string(controller),
                                        "NotifyListenersSync", {key_event_value(e)});
    Key_Answer answer;
    auto serial = dbus::call_async(c, m, on_answer, &answer);
    dbus::wipe_values(m.body);
    if (!serial) return false;
    // The listener may ask the program about its objects before it answers, so calls are
    // answered while the key waits.
    const auto deadline = start + wait;
    while (!answer.done && c.connected) {
        if (!dbus::unrouted(c) && dbus::wait_readable(c, deadline) != dbus::Error::None) break;
        dbus::dispatch(c);
    }
    if (!answer.done) {
        // Keys go on unoffered until the registry answers this one: a hung reader costs one wait.
        if (auto it = c.pending.find(*serial); it != c.pending.end()) {
            it->second = {on_late_answer, &b};
            b.key_answer_owed = true;
        }
        ++b.key_counts.late;
        debugf(b, "the registry did not answer a key within {} ms", wait.count());
        keys_go_on_at_once(b, std::chrono::steady_clock::now());
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto took = now - start;
    ++b.key_counts.answered;
    if (answer.consumed) ++b.key_counts.consumed;
    debugf(b, "a key answered in {:.2f} ms{}", std::chrono::duration<double, std::milli>(took).count(),
           answer.consumed ? ", consumed" : "");
    if (took > wait / 2) {
        keys_go_on_at_once(b, now);
    } else if (try_waiting) {
        b.keys_unwaited = false;
        debugf(b, "the listener is quick again: keys wait for the answer");
    }
    return answer.consumed;
}

}  // namespace atspi

// The services client: lenient reading of the daemon's values, the requests and their
// batches, the sender checks, and the thread against a stand-in daemon on a private bus.
#include "apps/tanvo_shell/core/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "apps/tanvo_shell/notifs/notifs.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using dbus::Value;
using K = Service_Request_Kind;

// Wraps a value in as many variants as depth says; 3 gives a variant in a variant in a variant,
// which the readers have to open down to the value.
Value var(Value v, int depth = 1) {
    for (int i = 0; i < depth; ++i) v = dbus::variant(std::move(v));
    return v;
}
// Builds the a{sv} dictionary in which D-Bus carries properties. The values are given bare and get
// their one variant here, so a case that passes a variant itself is nested deeper.
Value props(std::vector<std::pair<std::string, Value>> entries) {
    dbus::Dict d{.key_sig = "s", .value_sig = "v"};
    for (auto& [k, v] : entries) d.entries.push_back({Value(k), var(std::move(v))});
    return Value(std::move(d));
}
Value fields(std::vector<Value> f) {
    return Value(dbus::Struct{std::move(f)});
}
// The signature is that of one element, not of the whole array, and nothing here compares the
// items with it. The cases use this to send elements of the wrong type.
Value array(std::string sig, std::vector<Value> items) {
    return Value(dbus::Array{std::move(sig), std::move(items)});
}

TEST(Services_Values, readers_are_lenient) {
    struct Case {
        const char* what;
        const char* iface;
        std::string prop;
        Value value;
        std::function<void(const Services_Snapshot&)> check;
    };
    Pump p;
    // Numbers are clamped to their range and lose their fraction: strength 150 becomes 100, 57.9
    // becomes 57 and -5 becomes 0. Number types the readers don't take, such as i16 and u64, come
    // out as 0. Other wrong types differ by property: a string keeps its old value, while the
    // badges are emptied.
    const Case cases[] = {
        {"a variant three deep", "org.tanvo.Shell1.Audio", "OutputVolume", var(Value(0.25), 3),
         [](auto& s) { EXPECT_EQ(s.volume, 0.25); }},
        {"strength 150 as a byte", "org.tanvo.Shell1.Network", "WifiStrength", Value(std::uint8_t(150)),
         [](auto& s) { EXPECT_EQ(s.wifi_strength, 100); }},
        {"strength 57.9", "org.tanvo.Shell1.Network", "WifiStrength", Value(57.9),
         [](auto& s) { EXPECT_EQ(s.wifi_strength, 57); }},
        {"strength -5", "org.tanvo.Shell1.Network", "WifiStrength", Value(std::int32_t(-5)),
         [](auto& s) { EXPECT_EQ(s.wifi_strength, 0); }},
        {"NaN", "org.tanvo.Shell1.Brightness", "Brightness", Value(std::numeric_limits<double>::quiet_NaN()),
         [](auto& s) { EXPECT_TRUE(std::isnan(s.brightness) || s.brightness == 0); }},
        {"NaN strength", "org.tanvo.Shell1.Network", "WifiStrength", Value(std::numeric_limits<double>::quiet_NaN()),
         [](auto& s) { EXPECT_EQ(s.wifi_strength, 0); }},
        {"an i16", "org.tanvo.Shell1.Audio", "OutputVolume", Value(std::int16_t(7)),
         [](auto& s) { EXPECT_EQ(s.volume, 0); }},
        {"a u64", "org.tanvo.Shell1.Power", "Percentage", Value(std::uint64_t(80)),
         [](auto& s) { EXPECT_EQ(s.percentage, 0); }},
        {"time 3599.9", "org.tanvo.Shell1.Power", "TimeToEmpty", Value(3599.9),
         [](auto& s) { EXPECT_EQ(s.time_to_empty, 3599); }},
        {"a string sent as a number", "org.tanvo.Shell1.Audio", "Output", Value(std::int32_t(3)),
         [](auto& s) { EXPECT_EQ(s.output, "before"); }},
        {"a bool sent as a string", "org.tanvo.Shell1.Audio", "OutputMuted", Value(std::string("true")),
         [](auto& s) { EXPECT_FALSE(s.muted); }},
        {"a mode struct of 5 fields", "org.tanvo.Shell1.Audio", "OutputModes",
         array("(sssssb)", {fields({Value("c"), Value("C"), Value("p"), Value("P"), Value("m")}),
                            fields({Value("c2"), Value("C2"), Value("p2"), Value("P2"), Value(""), Value(true)})}),
         [](auto& s) {
             // The first struct has five of the six fields and is dropped by itself; the complete
             // one after it is still read, so one bad element doesn't cost the whole list.
             ASSERT_EQ(s.output_modes.size(), 1u);
             EXPECT_EQ(s.output_modes[0].card, "c2");
             EXPECT_TRUE(s.output_modes[0].active);
         }},
        {"a string list with one non-string", "org.tanvo.Shell1.Audio", "InputInUseBy",
         array("v", {var(Value("a")), var(Value(std::int32_t(1)))}),
         [](auto& s) { EXPECT_TRUE(s.input_in_use_by.empty()); }},
        {"profiles as one string", "org.tanvo.Shell1.Power", "Profiles", Value("balanced"),
         [](auto& s) { EXPECT_TRUE(s.profiles.empty()); }},
        {"tunnels in wire order", "org.tanvo.Shell1.Network", "Tunnels",
         array("(ssssbs)",
               {fields({Value("id"), Value("Work"), Value("vpn"), Value("on"), Value(true), Value("bad key")})}),
         [](auto& s) {
             // The bool comes fifth, between the state and the problem text, so a reader that took
             // the fields in another order would fail on one of these three.
             ASSERT_EQ(s.tunnels.size(), 1u);
             EXPECT_TRUE(s.tunnels[0].managed);
             EXPECT_EQ(s.tunnels[0].problem, "bad key");
             EXPECT_EQ(s.tunnels[0].state, "on");
         }},
        {"a battery of 300", "org.tanvo.Shell1.Bluetooth", "Devices",
         array("(sssbby)", {fields({Value("aa"), Value("Pods"), Value("audio"), Value(true), Value(false),
                                    Value(std::int32_t(300))}),
                            Value("not a struct")}),
         [](auto& s) {
             // The number 300 is held at 255, where a plain cast to a byte would give 44. The
             // second element is no struct and is skipped.
             ASSERT_EQ(s.bt_devices.size(), 1u);
             EXPECT_EQ(s.bt_devices[0].battery, 255);
         }},
        {"badges as a string", "org.tanvo.Shell1.Badges", "Badges", Value("x"),
         [](auto& s) { EXPECT_TRUE(s.badges.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The snapshot is emptied for each case so that none sees the values of the one before.
        // Two marks are then set, an output name and a badge, to tell a property that was left
        // alone from one that was cleared.
        p.snap = {};
        p.snap.output = "before";
        p.snap.badges = {App_Badge{.id = "old"}};
        p.dirty = false;
        pump_apply(p, c.iface, props({{c.prop, c.value}}));
        // The snapshot is marked as changed even when the value was refused; the mark means that a
        // dictionary was read, not that something in it differed.
        EXPECT_TRUE(p.dirty);
        c.check(p.snap);
    }
    // No dictionary: nothing at all, not even the mark.
    p.dirty = false;
    pump_apply(p, "org.tanvo.Shell1.Audio", Value("x"));
    EXPECT_FALSE(p.dirty);
    // An empty dictionary marks it changed all the same.
    pump_apply(p, "org.tanvo.Shell1.Audio", props({}));
    EXPECT_TRUE(p.dirty);
}

Value notification(std::vector<Value> f) {
    return fields(std::move(f));
}
// A complete notification with its thirteen fields in wire order. The tests below alter a copy:
// they drop the last field, pass an id of 0, or replace the urgency at index 8.
std::vector<Value> note_fields(std::uint32_t id) {
    return {Value(id),
            Value("app"),
            Value("app.desktop"),
            Value("icon"),
            Value("/img.png"),
            Value("Hi"),
            Value("body"),
            array("s", {Value("default"), Value("Open"), Value("odd")}),
            Value(7.5),
            Value("cat"),
            Value(std::int64_t(1234)),
            Value(true),
            Value(false)};
}

TEST(Services_Values, notifications_need_thirteen_fields_and_an_id) {
    Notification n;
    ASSERT_TRUE(read_notification(notification(note_fields(5)), n));
    EXPECT_EQ(n.id, 5u);
    EXPECT_EQ(n.summary, "Hi");
    EXPECT_EQ(n.actions, (std::vector<std::string>{"default", "Open"}));  // the odd one dropped
    // The urgency was sent as 7.5 and is held at 2.
    EXPECT_EQ(n.urgency, 2);
    EXPECT_EQ(n.time_us, 1234);
    EXPECT_TRUE(n.transient);

    auto twelve = note_fields(5);
    twelve.pop_back();
    EXPECT_FALSE(read_notification(notification(twelve), n));
    // An id of 0 is refused although the other twelve fields are good.
    EXPECT_FALSE(read_notification(notification(note_fields(0)), n));
    auto u16_urgency = note_fields(5);
    // A u16 isn't among the number types taken, so the urgency reads as 0 and not as the 2 that
    // was sent. Unlike a missing field, this doesn't refuse the notification.
    u16_urgency[8] = Value(std::uint16_t(2));
    ASSERT_TRUE(read_notification(notification(u16_urgency), n));
    EXPECT_EQ(n.urgency, 0);
}

// On a real connection the bus fills in the sender. Setting it by hand lets the handlers be called
// directly, with no bus running and with whichever sender a case needs.
dbus::Message signal_from(std::string sender, std::string iface, std::string member, std::vector<Value> body) {
    dbus::Message m = dbus::signal_message("/org/tanvo/Shell1", std::move(iface), std::move(member), std::move(body));
    m.sender = std::move(sender);
    return m;
}

TEST(Services_Signals, only_the_owner_is_believed) {
    dbus::Connection c;
    // The owner is the daemon's unique name, which is what the bus writes as the sender of its
    // signals. The handlers compare against this and not against org.tanvo.Shell1.
    Pump p{.owner = ":1.5", .watch_secrets = true, .watch_pairing = true};
    p.snap.shelld = true;
    const std::string bt = "org.tanvo.Shell1.Bluetooth", net = "org.tanvo.Shell1.Network";
    std::vector<Value> pairing{Value(std::uint32_t(3)), Value("aa"), Value("Pods"), Value("confirm"),
                               Value(std::uint32_t(42))};
    on_pairing_requested(c, signal_from(":1.9", bt, "PairingRequested", pairing), &p);
    on_properties_changed(c,
                          signal_from(":1.9", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                      {Value("org.tanvo.Shell1.Audio"), props({{"OutputVolume", Value(0.9)}})}),
                          &p);
    // A NameOwnerChanged claiming the name has gone, from anyone but the bus.
    on_owner_changed(c,
                     signal_from(":1.9", "org.freedesktop.DBus", "NameOwnerChanged",
                                 {Value("org.tanvo.Shell1"), Value(":1.5"), Value("")}),
                     &p);
    // All three signals came from :1.9, so there is no message, no new volume and no change of
    // owner.
    EXPECT_TRUE(p.posted.empty());
    EXPECT_EQ(p.snap.volume, 0);
    EXPECT_EQ(p.owner, ":1.5");
    EXPECT_TRUE(p.snap.shelld);

    // The owner's: a pairing request, but not one of id 0, which would end the real one.
    on_pairing_requested(c, signal_from(":1.5", bt, "PairingRequested", pairing), &p);
    pairing[0] = Value(std::uint32_t(0));
    on_pairing_requested(c, signal_from(":1.5", bt, "PairingRequested", pairing), &p);
    on_secrets_cancelled(c, signal_from(":1.5", net, "SecretsCancelled", {Value(std::uint32_t(0))}), &p);
    on_notification_removed(
        c, signal_from(":1.5", "org.tanvo.Shell1.Notifications", "Removed", {Value(std::uint32_t(4)), Value("reason")}),
        &p);
    // Four signals from the owner give two messages: the pairing request of id 3 and the removal.
    // The two with id 0 are dropped.
    ASSERT_EQ(p.posted.size(), 2u);
    auto* req = std::get_if<Pairing_Requested>(&p.posted[0]);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->id, 3u);
    EXPECT_EQ(req->passkey, 42u);
    auto* removed = std::get_if<Notification_Removed>(&p.posted[1]);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->id, 4u);
    // The reason was sent as a string where a number belongs. It reads as 0 and the removal still
    // counts, because the id is what the list needs.
    EXPECT_EQ(removed->reason, 0u);

    // The bus's word that the daemon went: prompts end, the list goes, then the empty snapshot.
    p.posted.clear();
    // The bus signs its own signals with org.freedesktop.DBus instead of a unique name. The third
    // argument is the new owner, and an empty one means that nobody holds the name now.
    dbus::Message gone = signal_from("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                     {Value("org.tanvo.Shell1"), Value(":1.5"), Value("")});
    on_owner_changed(c, gone, &p);
    // The owner's going posts the two cancellations and the absent list at once but only marks the
    // snapshot as changed; this call posts it, which is why it comes last.
    pump_post(p);
    ASSERT_EQ(p.posted.size(), 4u);
    // Here id 0 stands for whatever prompt is open. The shell's own side uses it for that, so the
    // same id coming over the bus is refused above.
    EXPECT_EQ(std::get<Secrets_Cancelled>(p.posted[0]).id, 0u);
    EXPECT_EQ(std::get<Pairing_Cancelled>(p.posted[1]).id, 0u);
    EXPECT_FALSE(std::get<Notifications_Listed>(p.posted[2]).present);
    EXPECT_FALSE(std::get<Services_Changed>(p.posted[3]).snap->shelld);
    EXPECT_TRUE(p.owner.empty());
}

TEST(Services_Signals, a_burst_of_changes_is_one_snapshot) {
    dbus::Connection c;
    Pump p{.owner = ":1.5"};
    for (int i = 1; i <= 10; ++i)
        on_properties_changed(
            c,
            signal_from(":1.5", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        {Value("org.tanvo.Shell1.Audio"), props({{"OutputVolume", Value(i / 10.0)}}), array("s", {})}),
            &p);
    pump_post(p);
    // The first call posted the snapshot and took the mark off, so the second has nothing to post.
    // Ten changes end as one message with the last volume, 1.0.
    pump_post(p);
    ASSERT_EQ(p.posted.size(), 1u);
    EXPECT_EQ(std::get<Services_Changed>(p.posted[0]).snap->volume, 1.0);
}

Service_Request req(K kind, double value = 0, std::string text = {}) {
    return Service_Request{.kind = kind, .value = value, .text = std::move(text)};
}

TEST(Services_Requests, levels_keep_the_newest_and_run_last) {
    std::vector<Service_Request> batch;
    for (int i = 1; i <= 10; ++i) batch.push_back(req(K::Set_Volume, i / 10.0));
    batch.insert(batch.begin(), req(K::Set_Brightness, 0.3));
    batch.push_back(req(K::Scan));
    batch.push_back(req(K::Set_Input_Volume, 0.2));
    batch.push_back(req(K::Set_Brightness, 0.6));
    batch.push_back(req(K::Connect, 0, "home"));
    // Fifteen requests shrink to five. Scan and Connect keep their order and go first; then comes
    // one request for each level, with its newest value. The levels follow a fixed order and not
    // that of the batch: brightness was first in the batch but comes out after volume.
    auto out = batch_order(std::move(batch));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].kind, K::Scan);
    EXPECT_EQ(out[1].kind, K::Connect);
    EXPECT_EQ(out[2].kind, K::Set_Volume);
    EXPECT_EQ(out[2].value, 1.0);
    EXPECT_EQ(out[3].kind, K::Set_Brightness);
    EXPECT_EQ(out[3].value, 0.6);
    EXPECT_EQ(out[4].kind, K::Set_Input_Volume);
}

TEST(Services_Requests, the_channel_drops_the_257th) {
    auto link = channel_make<Service_Request>(services_capacity);
    ASSERT_TRUE(link);
    testing::internal::CaptureStderr();
    // Nobody takes from the channel, so 256 requests fill it and the 257th is dropped with a
    // single line on stderr. The caller isn't told and isn't held up.
    for (int i = 0; i < 257; ++i) services_send(link.get(), K::Scan);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(link->queue.size(), 256u);
    EXPECT_EQ(err, "tanvo-shell: tanvo-shelld is behind; a request was dropped\n");
    // Without a link nothing happens and nothing is said.
    testing::internal::CaptureStderr();
    services_send(nullptr, K::Scan);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Services_Requests, secrets_are_bounded_and_refuse_zero_bytes) {
    auto link = channel_make<Service_Request>(4);
    std::string_view names[] = {"psk", "identity"};
    std::string_view values[] = {"hunter2", "me"};
    ASSERT_TRUE(services_send_secrets(link.get(), 9, names, values));
    auto r = channel_take(*link);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, 9u);
    // The names and values travel as one run of bytes in which a zero byte closes each text; this
    // takes it apart into pairs again, in the order they were given.
    dbus::Dict d = secrets_dict(r->secret.bytes);
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(dbus::as_string(d.entries[0].key), "psk");
    EXPECT_EQ(dbus::as_string(d.entries[0].value), "hunter2");
    EXPECT_EQ(dbus::as_string(d.entries[1].value), "me");

    testing::internal::CaptureStderr();
    // The length is given because a view made from the bare literal would stop at the zero byte.
    // Such a value would be split in two in the packed form and shift the pairs behind it, so it
    // is refused.
    std::string_view zero[] = {std::string_view("a\0b", 3)};
    std::string_view one_name[] = {"psk"};
    EXPECT_FALSE(services_send_secrets(link.get(), 9, one_name, zero));
    // The value alone takes up the whole limit, so with its name and the closing zero bytes it is
    // too long.
    std::string big(secrets_max_bytes, 'x');
    std::string_view big_value[] = {big};
    EXPECT_FALSE(services_send_secrets(link.get(), 9, one_name, big_value));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("hunter2"), std::string::npos);
    // The first request was taken out above, so an empty queue shows that the two refused ones
    // left nothing behind.
    EXPECT_TRUE(link->queue.empty());

    // A last value without its closing zero byte is no pair.
    std::string_view packed = std::string_view("a\0one\0b\0two", 11);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size());
    EXPECT_EQ(secrets_dict(bytes).entries.size(), 1u);
}

// ---- The thread against a stand-in daemon ----

struct World {
    // Members are destroyed in reverse order, so the control connection and the thread go before
    // the daemons, the variable and the bus they use. Keep the bus first when adding members.
    testkit::Dbus_Session bus;
    testkit::Temp_Dir dir{"tanvo-shell-services"};
    std::unique_ptr<shelltest::Env> env;
    std::vector<testkit::Process> daemons;
    std::shared_ptr<Services_Link> link = channel_make<Service_Request>(services_capacity);
    std::unique_ptr<shelltest::Job_Run> thread;
    std::vector<Msg> seen;
    dbus::Connection_Ptr control;

    World() {
        auto b = testkit::start_dbus_session();
        if (!b) ADD_FAILURE() << b.error();
        bus = std::move(*b);
        // The thread finds the bus through this variable, so it has to be set before
        // start_thread(). It is made here and not in the member list because the address is known
        // only once the bus runs.
        env = std::make_unique<shelltest::Env>("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());
        auto c = dbus::connect_address(bus.address);
        if (c) control = std::move(*c);
    }
    // Kept out of the constructor so that a test can choose the order: the restart test runs the
    // thread with no daemon there, the others start the daemon first.
    void start_thread() { thread = std::make_unique<shelltest::Job_Run>(services_work, services_job_data(link)); }
    std::filesystem::path log(std::size_t i) const { return dir.path / ("shell1-" + std::to_string(i) + ".log"); }
    void start_daemon() {
        // The position in daemons names both the instance and its log. One that has died keeps its
        // place, so after a restart called(1, ...) asks the second instance alone.
        std::size_t i = daemons.size();
        auto p = shelltest::start_shell1(bus.address, log(i));
        ASSERT_TRUE(p) << p.error();
        daemons.push_back(std::move(*p));
    }
    std::size_t called(std::size_t daemon, std::string_view what) const {
        // Counts plain text matches in the instance's log, so what may be the end of a longer name
        // as long as it fits nothing else that is logged.
        std::string text = daemons[daemon].log_text();
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    void control_call(std::string member, std::vector<Value> args) {
        dbus::Message m = dbus::method_call("org.tanvo.Shell1", "/org/tanvo/Test", "org.tanvo.Test", std::move(member),
                                            std::move(args));
        dbus::Call_Result r = dbus::call(*control, m, 10000);
        EXPECT_EQ(r.error, dbus::Error::None);
    }
    // Collects the thread's messages until `until` holds for them.
    bool wait(const std::function<bool(const std::vector<Msg>&)>& until, int ms = 20000) {
        return testkit::wait_for(
            [&] {
                // Messages are taken from the thread once and gathered in seen, and the condition
                // is given all of them, not just the new ones. A test that wants to count afresh
                // clears seen first.
                for (Msg& m : thread->take()) seen.push_back(std::move(m));
                return until(seen);
            },
            std::chrono::milliseconds(ms));
    }
    std::string trace() const {
        std::string out;
        for (const Msg& m : seen) out += trace_text(m) + "\n";
        return out;
    }
    const Services_Snapshot* last_snapshot() const {
        // The newest snapshot is the last one in the list, so the search runs backwards. The
        // pointer refers to a snapshot held by a message in seen; don't use it after seen is
        // cleared.
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (auto* c = std::get_if<Services_Changed>(&*it)) return c->snap.get();
        return nullptr;
    }
    // Puts requests into the channel in one go, as if the thread had been busy meanwhile.
    void send_batch(std::vector<Service_Request> batch) {
        {
            // The whole batch goes in under one lock and is followed by one wake-up. With
            // services_send() the thread could wake after the first request and handle it alone,
            // and there would be no batch to test. The channel's limit isn't checked on this way.
            std::lock_guard hold(link->mu);
            for (auto& r : batch) link->queue.push_back(std::move(r));
        }
        std::uint64_t one = 1;
        ASSERT_EQ(::write(link->fd, &one, sizeof one), 8);
    }
};

// The same search as World::last_snapshot(), for the conditions given to wait(), which are handed
// the list and not the World.
const Services_Snapshot* last_snap(const std::vector<Msg>& seen) {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
        if (auto* c = std::get_if<Services_Changed>(&*it)) return c->snap.get();
    return nullptr;
}

template <class M>
std::size_t count_of(const std::vector<Msg>& seen) {
    return std::size_t(std::ranges::count_if(seen, [](const Msg& m) { return std::holds_alternative<M>(m); }));
}

TEST(Services_Thread, follows_the_daemon_through_a_restart) {
    World w;
    ASSERT_TRUE(w.control);
    w.start_thread();
    // Sent while there is no daemon. Unlike the Connect after it this doesn't fail: the thread
    // keeps the wish and makes the call when a daemon appears.
    services_send(w.link.get(), K::Watch_Secrets);
    services_send(w.link.get(), K::Connect, false, 0, "home");
    // No daemon: no snapshot, and the waiting request hears at once.
    ASSERT_TRUE(w.wait([](auto& s) { return count_of<Network_Failed>(s) == 1; }));
    auto& failed = std::get<Network_Failed>(w.seen.back());
    EXPECT_EQ(failed.target, "home");
    EXPECT_EQ(failed.error, error_unavailable);
    EXPECT_EQ(count_of<Services_Changed>(w.seen), 0u);

    w.start_daemon();
    ASSERT_TRUE(
        w.wait([](auto& s) { return count_of<Notifications_Listed>(s) == 1 && count_of<Services_Changed>(s) > 0; }));
    auto first = std::ranges::find_if(w.seen, [](const Msg& m) { return std::holds_alternative<Services_Changed>(m); });
    EXPECT_TRUE(std::get<Services_Changed>(*first).snap->shelld);
    // The first snapshot may hold little more than the daemon's presence, as the properties come
    // in by and by. The test waits for one that has the values of three interfaces together.
    ASSERT_TRUE(w.wait([](auto& s) {
        auto* c = last_snap(s);
        return c && c->brightness_ok && c->wifi_strength == 70 && c->profiles.size() == 2;
    }));
    auto* listed = std::get_if<Notifications_Listed>(
        &*std::ranges::find_if(w.seen, [](const Msg& m) { return std::holds_alternative<Notifications_Listed>(m); }));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->present);
    ASSERT_EQ(listed->list.size(), 1u);
    EXPECT_EQ(listed->list[0].id, 7u);
    // Once for this instance: the list is fetched when the daemon appears and not with each
    // snapshot.
    EXPECT_EQ(w.called(0, "Notifications.List"), 1u);
    EXPECT_EQ(w.called(0, "Network.WatchSecrets"), 1u);

    // The daemon's failure passes on by name.
    services_send(w.link.get(), K::Connect, false, 0, "cafe");
    ASSERT_TRUE(w.wait([](auto& s) { return count_of<Network_Failed>(s) == 2; }));
    EXPECT_EQ(std::get<Network_Failed>(w.seen.back()).error, "org.tanvo.Shell1.Error.NotFound");

    // It dies in the middle of a call: the prompts and the list end, the snapshot empties.
    w.seen.clear();
    w.control_call("DieInCall", {Value("Bluetooth"), Value("Pair")});
    services_send(w.link.get(), K::Bt_Pair, false, 0, "aa:bb");
    ASSERT_TRUE(w.wait([](auto& s) {
        auto* c = last_snap(s);
        return c && !c->shelld && count_of<Network_Failed>(s) == 1;
    })) << w.trace()
        << w.daemons[0].log_text();
    // A pairing that fails is reported as a Network_Failed as well, with the device's address as
    // its target.
    EXPECT_EQ(std::get<Network_Failed>(
                  *std::ranges::find_if(w.seen, [](const Msg& m) { return std::holds_alternative<Network_Failed>(m); }))
                  .target,
              "aa:bb");
    auto gone = std::ranges::find_if(w.seen, [](const Msg& m) { return std::holds_alternative<Secrets_Cancelled>(m); });
    // The three closing messages have to follow one another directly. This check keeps the indexes
    // below inside the list, and it also fails when no cancellation was found.
    ASSERT_LE(gone - w.seen.begin() + 3, std::ptrdiff_t(w.seen.size()));
    std::size_t at = std::size_t(gone - w.seen.begin());
    EXPECT_EQ(std::get<Secrets_Cancelled>(w.seen[at]).id, 0u);
    EXPECT_EQ(std::get<Pairing_Cancelled>(w.seen[at + 1]).id, 0u);
    EXPECT_FALSE(std::get<Notifications_Listed>(w.seen[at + 2]).present);
    // Compared as a whole with an empty snapshot, so that no volume, network or battery value of
    // the dead daemon can linger in a field nobody thought of.
    EXPECT_EQ(*w.last_snapshot(), Services_Snapshot{});

    // A second instance: everything again, the watch renewed.
    w.seen.clear();
    w.start_daemon();
    ASSERT_TRUE(w.wait([](auto& s) {
        auto* c = last_snap(s);
        return count_of<Notifications_Listed>(s) == 1 && c && c->shelld && c->brightness_ok;
    }));
    EXPECT_EQ(w.called(1, "Notifications.List"), 1u);
    // The test asked for the watch a single time, before the first daemon. The call in the second
    // instance's log is the thread's own repeat of it.
    EXPECT_EQ(w.called(1, "Network.WatchSecrets"), 1u);
}

TEST(Services_Thread, a_batch_of_levels_is_one_call) {
    World w;
    w.start_daemon();
    w.start_thread();
    ASSERT_TRUE(w.wait([](auto& s) { return count_of<Notifications_Listed>(s) == 1; }));
    std::vector<Service_Request> batch;
    for (int i = 1; i <= 10; ++i) batch.push_back(req(K::Set_Volume, i / 10.0));
    batch.push_back(req(K::Scan));
    w.send_batch(std::move(batch));
    ASSERT_TRUE(testkit::wait_for([&] { return w.called(0, "Audio.SetOutputVolume") > 0; }, std::chrono::seconds(20)));
    // The Scan came first, and the one volume call carries the newest value.
    services_send(w.link.get(), K::Watch_Pairing);
    ASSERT_TRUE(testkit::wait_for([&] { return w.called(0, "WatchPairing") > 0; }, std::chrono::seconds(20)));
    std::string log = w.daemons[0].log_text();
    EXPECT_EQ(w.called(0, "Audio.SetOutputVolume"), 1u);
    EXPECT_NE(log.find("called Audio.SetOutputVolume 1.0"), std::string::npos) << log;
    // Scan was put in last, behind ten volumes, yet its call comes first, as in batch_order().
    EXPECT_LT(log.find("Network.Scan"), log.find("Audio.SetOutputVolume"));
}

TEST(Services_Thread, a_rogue_peer_changes_nothing) {
    World w;
    w.start_daemon();
    w.start_thread();
    services_send(w.link.get(), K::Watch_Pairing);
    ASSERT_TRUE(w.wait([](auto& s) { return count_of<Notifications_Listed>(s) == 1; }));
    ASSERT_TRUE(testkit::wait_for([&] { return w.called(0, "WatchPairing") > 0; }, std::chrono::seconds(20)));

    // Every connection on the bus except the bus, the stand-in and us is the thread's.
    dbus::Message names =
        dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames");
    dbus::Call_Result r = dbus::call(*w.control, names, 5000);
    ASSERT_EQ(r.error, dbus::Error::None);
    dbus::Message owner = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "GetNameOwner", {Value("org.tanvo.Shell1")});
    std::string daemon(*dbus::as_string(dbus::call(*w.control, owner, 5000).reply.body.at(0)));
    std::vector<std::string> targets;
    for (auto name : *dbus::as_strings(r.reply.body.at(0)))
        if (name.starts_with(':') && name != daemon && name != w.control->unique_name) targets.emplace_back(name);
    ASSERT_FALSE(targets.empty());

    auto emit = [&](std::string path, std::string iface, std::string member, std::vector<Value> body) {
        // A signal with a destination is delivered to that connection whether it asked for such
        // signals or not, so these reach the thread past its match rules. The bus still writes in
        // the true sender, and that is what the thread has to check.
        for (const std::string& t : targets) {
            dbus::Message m = dbus::signal_message(path, iface, member, body);
            m.destination = t;
            ASSERT_TRUE(dbus::send(*w.control, m));
        }
    };
    emit("/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "PropertiesChanged",
         {Value("org.tanvo.Shell1.Audio"), props({{"OutputVolume", Value(0.99)}}), array("s", {})});
    emit("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
         {Value("org.tanvo.Shell1"), Value(daemon), Value("")});
    emit("/org/tanvo/Shell1", "org.tanvo.Shell1.Bluetooth", "PairingRequested",
         {Value(std::uint32_t(5)), Value("aa"), Value("Evil"), Value("confirm"), Value(std::uint32_t(1))});
    // The real daemon's change comes after them on the bus: once it shows, they were seen.
    w.control_call("Set", {Value("Brightness"), Value("Brightness"), var(Value(0.77))});
    ASSERT_TRUE(w.wait([](auto& s) {
        auto* c = last_snap(s);
        return c && c->brightness == 0.77;
    }));
    const Services_Snapshot* snap = w.last_snapshot();
    EXPECT_TRUE(snap->shelld);
    EXPECT_EQ(snap->volume, 0.5);
    EXPECT_EQ(count_of<Pairing_Requested>(w.seen), 0u);
    EXPECT_EQ(count_of<Secrets_Cancelled>(w.seen), 0u);
    // The daemon's own pairing request does come through.
    w.control_call("Pairing", {Value("aa:bb"), Value(std::uint32_t(8))});
    ASSERT_TRUE(w.wait([](auto& s) { return count_of<Pairing_Requested>(s) == 1; }));
}

TEST(Services_Thread, the_do_not_disturb_hand_over_tells_the_daemon_once) {
    World w;
    w.start_daemon();
    // This job needs neither the services thread nor its channel: it finds the daemon on the bus
    // by itself.
    shelltest::Job_Run handoff(dnd_handoff_work);
    const std::string_view set = "called Properties.Set org.tanvo.Shell1.Notifications DoNotDisturb 1";
    ASSERT_TRUE(testkit::wait_for([&] { return w.called(0, set) > 0; }, std::chrono::seconds(20)))
        << w.daemons[0].log_text();
    // Counted after the job was stopped, so that a second call can't slip in behind the check.
    handoff.stop();
    EXPECT_EQ(w.called(0, set), 1u);
}

}  // namespace

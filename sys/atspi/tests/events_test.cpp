// Event signals on a private bus, as a listener of the bus receives them.
#include <gtest/gtest.h>
#include <poll.h>

#include "dbus/connection.hpp"
#include "sys/atspi/atspi.hpp"
#include "testkit/testkit.hpp"

namespace {

// Checks what atspi::event puts on a bus by hearing it from a second connection. Rig owns a
// private bus, a sending and a listening connection, and a bridge that borrows the sender. start()
// has to succeed before an event is emitted, since it sets up the listener's subscription. hear()
// then pumps the listener, whose handler copies signals into Heard in the order they arrive, and
// the test reads those copies.
struct Heard {
    std::vector<dbus::Message> signals;
};

// A sender with a bridge and a listener that hears every signal the sender sends.
struct Rig {
    testkit::Dbus_Session bus;
    dbus::Connection_Ptr sender, listener;
    atspi::Bridge bridge;
    Heard heard;

    bool start() {
        auto s = testkit::start_dbus_session();
        if (!s) return false;
        bus = std::move(*s);
        auto a = dbus::connect_address(bus.address, 5000);
        auto b = dbus::connect_address(bus.address, 5000);
        if (!a || !b) return false;
        sender = std::move(*a);
        listener = std::move(*b);
        bridge.conn = sender.get();
        // The bus passes a broadcast signal only to connections with a matching rule. Waiting for
        // the answer to AddMatch means the rule is in force before the first event, so none can
        // slip by unheard.
        dbus::Message match =
            dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                              {std::string("type='signal',sender='" + sender->unique_name + "'")});
        if (dbus::call(*listener, match, 5000).error != dbus::Error::None) return false;
        // The handler keeps the address of `heard`, so a Rig must stay where it is once it has
        // started.
        dbus::on_signal(
            *listener, "", "",
            [](dbus::Connection&, const dbus::Message& m, void* u) { static_cast<Heard*>(u)->signals.push_back(m); },
            &heard, "", sender->unique_name);
        return true;
    }
    // Waits until `count` signals have come (or a generous deadline passed).
    bool hear(std::size_t count) {
        return testkit::wait_for(
            [&] {
                pollfd p{.fd = listener->fd, .events = POLLIN};
                ::poll(&p, 1, 20);
                dbus::dispatch(*listener);
                return heard.signals.size() >= count;
            },
            std::chrono::milliseconds(20000));
    }
};

}  // namespace

TEST(Atspi_Events, nothing_goes_out_before_registration_and_each_event_has_the_five_values) {
    Rig r;
    ASSERT_TRUE(r.start());
    // The debug line is written although the bridge is unregistered. It shows that the call got as
    // far as formatting the event, so the silence on the bus is due to `registered` alone.
    r.bridge.debug = true;
    testing::internal::CaptureStderr();
    atspi::event(r.bridge, 7, "org.a11y.atspi.Event.Object", "TextChanged", "delete", 3, 5, dbus::Value("world"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "veska/a11y: event org.a11y.atspi.Event.Object.TextChanged delete (3, 5) world\n");
    r.bridge.debug = false;

    r.bridge.registered = true;
    // Signals keep their order: had the unregistered event gone out, it would come first.
    atspi::event(r.bridge, 0, "org.a11y.atspi.Event.Object", "StateChanged", "checked", 0, 0, dbus::Value(0));
    // The id is 2^56 + 9 = 72057594037927945, the number expected in the path below. Cut to 32
    // bits it would be 9, and passed through a double it would end in 952.
    atspi::event(r.bridge, (std::uint64_t{1} << 56) | 9, "org.a11y.atspi.Event.Object", "ChildrenChanged", "add", 2, 0,
                 dbus::Struct{{dbus::Value(std::string(":1.5")), dbus::object_path("/org/a11y/atspi/accessible/4")}});
    ASSERT_TRUE(r.hear(2));
    ASSERT_EQ(r.heard.signals.size(), 2u) << "the event before registration was not sent";

    const dbus::Message& off = r.heard.signals[0];
    EXPECT_EQ(off.path, "/org/a11y/atspi/accessible/root");
    EXPECT_EQ(off.interface, "org.a11y.atspi.Event.Object");
    EXPECT_EQ(off.member, "StateChanged");
    EXPECT_EQ(off.signature, "siiva{sv}");
    EXPECT_TRUE(off.destination.empty());
    ASSERT_EQ(off.body.size(), 5u);
    EXPECT_EQ(dbus::as_string(off.body[0]).value_or(""), "checked");
    EXPECT_EQ(*dbus::as<std::int32_t>(off.body[1]), 0) << "turned off";
    EXPECT_EQ(*dbus::as<std::int32_t>(off.body[3]), 0);
    const auto* props = std::get_if<dbus::Dict>(&off.body[4]);
    ASSERT_NE(props, nullptr);
    EXPECT_TRUE(props->entries.empty());

    const dbus::Message& add = r.heard.signals[1];
    EXPECT_EQ(add.path, "/org/a11y/atspi/accessible/72057594037927945");
    EXPECT_EQ(*dbus::as<std::int32_t>(add.body[1]), 2);
    const dbus::Struct* child = dbus::as_struct(add.body[3]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(dbus::as_object_path(child->fields[1]).value_or(""), "/org/a11y/atspi/accessible/4");
}

// The object server against a scripted provider, served on a private bus and called from
// a second connection and from busctl.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <deque>
#include <limits>
#include <map>
#include <thread>

#include "dbus/connection.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/testkit.hpp"

namespace {

using atspi::bit;
using atspi::State;

// Application (0) → window 5 → button 12, label 13; child 2 of the window is missing.
struct Fake_Tree {
    // Keyed by id. An id with no entry makes the `node` procedure return false, which the server
    // reports as a defunct object.
    std::map<std::uint64_t, atspi::Node_Info> nodes;
    // The children by position. A list may be shorter than the node's child_count, which is how a
    // claimed but missing child is set up.
    std::map<std::uint64_t, std::vector<std::uint64_t>> children;
    // Every id handed to grab_focus, refused ones included.
    std::vector<std::uint64_t> focused;
    // The ids handed to do_action, in order. It stays empty until a test installs a procedure that
    // fills it, as add_list does.
    std::vector<std::uint64_t> acted;
};

Fake_Tree sample_tree() {
    Fake_Tree t;
    // The application is the root: its index is -1, and its name here is what a client sees unless
    // the bridge has an app_name procedure.
    t.nodes[0] = {.id = 0, .index = -1, .child_count = 1, .role = 75, .name = "Sample", .extents = {0, 0, 0, 0}};
    // child_count says 3 while the list below holds two, so index 2 is claimed but refused. The
    // origin is the window's place on the screen and is added to window coordinates: the button at
    // 10, 20 is at 110, 70 on the screen.
    t.nodes[5] = {.id = 5,
                  .parent = 0,
                  .index = 0,
                  .child_count = 3,
                  .role = 23,
                  .name = "Main",
                  .states = bit(State::Active) | bit(State::Showing),
                  .extents = {0, 0, 400, 300},
                  .origin = {100, 50},
                  .has_origin = true};
    // The description holds a NUL, so its length of 3 is given; built from the bare literal it
    // would end after "a". Bits 15 and 40 are no known states and have to be gone from what
    // GetState answers.
    t.nodes[12] = {
        .id = 12,
        .parent = 5,
        .index = 0,
        .child_count = 0,
        .role = 43,
        .name = "OK",
        .description = std::string("a\0b", 3),
        .states = bit(State::Focusable) | bit(State::Checkable) | (std::uint64_t{1} << 15) | (std::uint64_t{1} << 40),
        .extents = {10, 20, 80, 30},
        .origin = {100, 50},
        .has_origin = true,
        .has_action = true};
    // The name holds two bytes that are not UTF-8, to be repaired before it goes out. No origin is
    // known here, so screen and window coordinates come out the same. The three flags give the
    // label the Text, Value and Selection interfaces.
    t.nodes[13] = {.id = 13,
                   .parent = 5,
                   .index = 1,
                   .role = 29,
                   .name = "bad \xff\xfe name",
                   .extents = {10, 60, 80, 20},
                   .has_value = true,
                   .has_text = true,
                   .has_selection = true};
    t.children[0] = {5};
    t.children[5] = {12, 13};
    return t;
}

// Runs a bridge on a thread of its own, so that a test can block in a call on another connection
// while the answer is made. Callbacks read `tree` on that thread. A test may change the tree or
// the bridge between calls, when no request is being answered, and the next call then sees the
// change.
struct Server {
    testkit::Dbus_Session bus;
    dbus::Connection_Ptr conn;
    Fake_Tree tree = sample_tree();
    atspi::Bridge bridge;
    std::atomic<bool> stop = false;
    std::thread thread;

    // On a bus of its own, or on the accessibility bus at `address`, embedded in its registry.
    bool start(bool with_provider = true, const std::string& address = {}) {
        // With an address given, `bus` stays empty, and clients have to connect to that address
        // and not to bus.address.
        if (address.empty()) {
            auto s = testkit::start_dbus_session();
            if (!s) return false;
            bus = std::move(*s);
        }
        auto c = dbus::connect_address(address.empty() ? bus.address : address, 5000);
        if (!c) return false;
        conn = std::move(*c);
        bridge.conn = conn.get();
        // The procedures below cast this pointer back to Fake_Tree. A test that points user_data
        // elsewhere has to replace those it will cause to be called.
        bridge.user_data = &tree;
        if (with_provider) {
            // Copies the node out, so the bridge can repair or change its copy without touching
            // the tree. False means that there is no such object.
            bridge.node = [](void* u, std::uint64_t id, atspi::Node_Info& out) {
                auto& t = *static_cast<Fake_Tree*>(u);
                auto it = t.nodes.find(id);
                if (it == t.nodes.end()) return false;
                out = it->second;
                return true;
            };
            // The bound is the length of the list, not the node's child_count, so the two can
            // disagree on purpose. A negative index is refused before the cast to an unsigned
            // type.
            bridge.child = [](void* u, std::uint64_t id, int index, std::uint64_t& out) {
                auto& t = *static_cast<Fake_Tree*>(u);
                auto it = t.children.find(id);
                if (it == t.children.end() || index < 0 || std::size_t(index) >= it->second.size()) return false;
                out = it->second[std::size_t(index)];
                return true;
            };
            // Records the request first and then accepts it for the button alone, which gives the
            // tests both a true and a false answer.
            bridge.grab_focus = [](void* u, std::uint64_t id) {
                static_cast<Fake_Tree*>(u)->focused.push_back(id);
                return id == 12;
            };
        }
        // Set before Embed and before the thread starts: the registry may call this connection as
        // soon as it learns of it, and the first dispatch needs a handler in place.
        conn->on_method = atspi::on_call;
        conn->on_method_data = &bridge;
        if (!address.empty()) {
            // The registry's calls while it embeds us wait for the dispatch below.
            dbus::Message embed = dbus::method_call(
                "org.a11y.atspi.Registry", std::string(atspi::root_path), "org.a11y.atspi.Socket", "Embed",
                {dbus::Struct{{std::string(conn->unique_name), dbus::object_path(std::string(atspi::root_path))}}});
            if (dbus::call(*conn, embed, 20000).error != dbus::Error::None) return false;
            // Only after the registry has accepted the embedding, as an unregistered bridge sends
            // no events.
            bridge.registered = true;
        }
        // From here on the connection is dispatched by this thread only. The poll ends after 5 ms
        // at the latest, so `stop` is noticed soon even on a silent bus.
        thread = std::thread([this] {
            while (!stop) {
                pollfd p{.fd = conn->fd, .events = POLLIN};
                ::poll(&p, 1, 5);
                dbus::dispatch(*conn);
            }
        });
        return true;
    }
    // The loop uses conn, and through the handler bridge and tree, so it has to end before the
    // members are destroyed. A start() that returned early has created no thread, hence the
    // joinable test. Destroying a thread that is still joinable would terminate the program.
    ~Server() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// The calling side, on a connection of its own. `dest` is the server's unique name, so no
// well-known name has to be claimed on the bus.
struct Client {
    dbus::Connection_Ptr conn;
    std::string dest;
    dbus::Call_Result call(std::string path, std::string interface, std::string member,
                           std::vector<dbus::Value> body = {}) {
        dbus::Message m =
            dbus::method_call(dest, std::move(path), std::move(interface), std::move(member), std::move(body));
        return dbus::call(*conn, m, 10000);
    }
    // The one value a call answered; nil when it failed.
    dbus::Value value(std::string path, std::string interface, std::string member, std::vector<dbus::Value> body = {}) {
        // A failed call and a reply with no value or several all become an empty Value, which then
        // differs from the expected one. Members that answer several values, such as GetPosition,
        // or none, such as Set, have to go through call() instead.
        dbus::Call_Result r = call(std::move(path), std::move(interface), std::move(member), std::move(body));
        if (r.error != dbus::Error::None || r.reply.body.size() != 1) return {};
        return r.reply.body[0];
    }
};

// A new server, bus and tree for each test, since googletest builds a fixture object for every
// TEST_F. Changes a test makes to the tree or the bridge do not reach the next one.
class Object_Server : public ::testing::Test {
protected:
    Server server;
    Client client;
    // A fatal failure here keeps the test body from running, so the bodies can rely on both
    // connections being there.
    void SetUp() override {
        ASSERT_TRUE(server.start());
        auto c = dbus::connect_address(server.bus.address, 5000);
        ASSERT_TRUE(c);
        client.conn = std::move(*c);
        client.dest = server.conn->unique_name;
    }
    // An object reference as the server sends it: its unique bus name and a path. The null
    // reference carries the server's name as well, with only the path telling it apart.
    dbus::Value ref(std::string path) {
        return dbus::Struct{{dbus::Value(server.conn->unique_name), dbus::object_path(std::move(path))}};
    }
};

constexpr const char* acc = "org.a11y.atspi.Accessible";
constexpr const char* comp = "org.a11y.atspi.Component";

TEST(Atspi_Paths, ids_and_paths_round_trip_and_strangers_are_refused) {
    EXPECT_EQ(atspi::path_of(0), "/org/a11y/atspi/accessible/root");
    // 2^64 - 1, the largest id, has twenty digits and must come through unsigned.
    EXPECT_EQ(atspi::path_of(18446744073709551615u), "/org/a11y/atspi/accessible/18446744073709551615");
    struct Case {
        std::string_view path;
        std::optional<std::uint64_t> id;
    };
    // Reading a path is more lenient than writing one: "root" and "0" both give the application,
    // and "007" gives 7. A missing number, a trailing letter, a sign, a further segment or another
    // separator than the slash gives no id at all.
    const Case cases[] = {
        {"/org/a11y/atspi/accessible/root", 0},          {"/org/a11y/atspi/accessible/0", 0},
        {"/org/a11y/atspi/accessible/12", 12},           {"/org/a11y/atspi/accessible/007", 7},
        {"/org/a11y/atspi/accessible/", std::nullopt},   {"/org/a11y/atspi/accessible/1x", std::nullopt},
        {"/org/a11y/atspi/accessible/-1", std::nullopt}, {"/org/a11y/atspi/accessible/root/1", std::nullopt},
        {"/org/a11y/atspi/cache", std::nullopt},         {"/org/a11y/atspi/accessibleX12", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(atspi::id_of_path(c.path), c.id) << c.path;
}

TEST(Atspi_Encoding, state_words_carry_only_known_states) {
    // Unpacks the answer into plain numbers: the first word holds states 0 to 31, the second
    // states 32 to 63.
    auto words = [](std::uint64_t s) {
        dbus::Value v = atspi::state_words(s);
        const auto* a = dbus::as<dbus::Array>(v);
        std::vector<std::uint32_t> out;
        for (const auto& w : a->items) out.push_back(*dbus::as<std::uint32_t>(w));
        return out;
    };
    EXPECT_EQ(words(0), (std::vector<std::uint32_t>{0, 0}));
    // Defunct is state 6, and 1 << 6 is 64. This pair of words is what the tests below expect for
    // an object that is gone.
    EXPECT_EQ(words(bit(State::Defunct)), (std::vector<std::uint32_t>{64, 0}));
    // Visible is state 30 and stays in the first word. Indeterminate is 32 and Read_Only 43, so in
    // the second word they become bits 0 and 11.
    EXPECT_EQ(words(bit(State::Visible) | bit(State::Indeterminate) | bit(State::Read_Only)),
              (std::vector<std::uint32_t>{1u << 30, 1u | 1u << 11}));
    // 0, 15, 19, 27, 28, 31, 34, 35, 37, 40 and everything past 43 are no states.
    std::uint64_t strangers = 1 | 1u << 15 | 1u << 19 | 1u << 27 | 1u << 28 | std::uint64_t{1} << 31 |
                              std::uint64_t{1} << 34 | std::uint64_t{1} << 35 | std::uint64_t{1} << 37 |
                              std::uint64_t{1} << 40 | std::uint64_t{1} << 44 | std::uint64_t{1} << 63;
    // With nothing but unknown bits set, both words come out zero: the bits are masked away, not
    // passed on.
    EXPECT_EQ(words(strangers), (std::vector<std::uint32_t>{0, 0}));
}

TEST(Atspi_Encoding, role_names_and_unknown_numbers) {
    EXPECT_EQ(atspi::role_name(0), "invalid");
    EXPECT_EQ(atspi::role_name(43), "push button");
    EXPECT_EQ(atspi::role_name(116), "static");
    // 1 lies inside the range but has no name here, so it answers "unknown" like 117, the number
    // just past the last one tested with a name. Only 0 is "invalid".
    EXPECT_EQ(atspi::role_name(1), "unknown");
    EXPECT_EQ(atspi::role_name(117), "unknown");
    EXPECT_EQ(atspi::role_name(0xFFFFFFFF), "unknown");
}

TEST_F(Object_Server, accessible_answers_role_name_index_and_states) {
    const std::string button = "/org/a11y/atspi/accessible/12";
    EXPECT_EQ(client.value(button, acc, "GetRole"), dbus::Value(std::uint32_t{43}));
    EXPECT_EQ(client.value(button, acc, "GetRoleName"), dbus::Value(std::string("push button")));
    EXPECT_EQ(client.value(button, acc, "GetLocalizedRoleName"), dbus::Value(std::string("push button")));
    EXPECT_EQ(client.value(button, acc, "GetIndexInParent"), dbus::Value(std::int32_t{0}));
    // Focusable is state 11, in the first word. Checkable is state 41, so bit 9 of the second. The
    // tree also set bits 15 and 40 on this button, and neither shows.
    EXPECT_EQ(client.value(button, acc, "GetState"),
              dbus::Value(dbus::Array{.sig = "u", .items = {std::uint32_t{1u << 11}, std::uint32_t{1u << 9}}}));
    EXPECT_EQ(client.value(button, acc, "GetApplication"), ref("/org/a11y/atspi/accessible/root"));
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/0", acc, "GetRoleName"),
              dbus::Value(std::string("application")));
    // Kept in a variable because dbus::as gives a pointer into the value it was handed.
    dbus::Value attrs = client.value(button, acc, "GetAttributes");
    ASSERT_NE(dbus::as<dbus::Dict>(attrs), nullptr);
    EXPECT_TRUE(dbus::as<dbus::Dict>(attrs)->entries.empty());
    // The object has no relations, so the signature is what matters: an empty array still has to
    // name its element type, or a client that checks types would turn the reply down.
    dbus::Call_Result relations = client.call(button, acc, "GetRelationSet");
    EXPECT_EQ(relations.reply.signature, "a(ua(so))");
}

TEST_F(Object_Server, unknown_objects_answer_as_defunct) {
    const std::string gone = "/org/a11y/atspi/accessible/99";
    // No error is sent for an id the provider does not know. The call succeeds and describes an
    // object that is gone: state Defunct, role 0 with its name "invalid", index -1 and an empty
    // child list.
    EXPECT_EQ(client.value(gone, acc, "GetState"),
              dbus::Value(dbus::Array{.sig = "u", .items = {std::uint32_t{64}, std::uint32_t{0}}}));
    EXPECT_EQ(client.value(gone, acc, "GetRoleName"), dbus::Value(std::string("invalid")));
    EXPECT_EQ(client.value(gone, acc, "GetIndexInParent"), dbus::Value(std::int32_t{-1}));
    // The empty list keeps its element type, and the comparison includes it.
    EXPECT_EQ(client.value(gone, acc, "GetChildren"), dbus::Value(dbus::Array{.sig = "(so)"}));
}

TEST_F(Object_Server, children_stop_at_the_first_missing_one) {
    const std::string window = "/org/a11y/atspi/accessible/5";
    // The window claims three children; the provider gives two.
    EXPECT_EQ(
        client.value(window, acc, "GetChildren"),
        dbus::Value(dbus::Array{
            .sig = "(so)", .items = {ref("/org/a11y/atspi/accessible/12"), ref("/org/a11y/atspi/accessible/13")}}));
    EXPECT_EQ(client.value(window, acc, "GetChildAtIndex", {std::int32_t{1}}), ref("/org/a11y/atspi/accessible/13"));
    // Index 2 is within the claimed count of three, but the provider refuses it. The answer is the
    // null reference and not an error.
    EXPECT_EQ(client.value(window, acc, "GetChildAtIndex", {std::int32_t{2}}), ref("/org/a11y/atspi/null"));
    // An argument that is not one i32 asks for the first child.
    EXPECT_EQ(client.value(window, acc, "GetChildAtIndex", {std::uint32_t{1}}), ref("/org/a11y/atspi/accessible/12"));
    // No argument at all is treated like one of the wrong type: child 0.
    EXPECT_EQ(client.value(window, acc, "GetChildAtIndex"), ref("/org/a11y/atspi/accessible/12"));
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/root", acc, "GetChildren"),
              dbus::Value(dbus::Array{.sig = "(so)", .items = {ref("/org/a11y/atspi/accessible/5")}}));
}

TEST_F(Object_Server, interfaces_follow_what_the_object_offers) {
    auto names = [&](std::string path) {
        dbus::Value v = client.value(std::move(path), acc, "GetInterfaces");
        // The strings are copied out, because the list holds views into `v`, which ends with the
        // lambda.
        auto list = dbus::as_strings(v);
        std::vector<std::string> out;
        if (list)
            for (auto s : *list) out.emplace_back(s);
        return out;
    };
    using V = std::vector<std::string>;
    // Accessible and Component come first on all three objects. The root adds Application, and the
    // others add what their has_ flags say, in the server's fixed order: Text before Value before
    // Selection, however the node was filled in.
    EXPECT_EQ(names("/org/a11y/atspi/accessible/root"),
              (V{"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Application"}));
    EXPECT_EQ(names("/org/a11y/atspi/accessible/12"),
              (V{"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Action"}));
    EXPECT_EQ(names("/org/a11y/atspi/accessible/13"),
              (V{"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Text", "org.a11y.atspi.Value",
                 "org.a11y.atspi.Selection"}));
}

TEST_F(Object_Server, names_and_descriptions_are_repaired) {
    atspi::Node_Info label = atspi::node_of(server.bridge, 13);
    // Two bad bytes in a row become a single U+FFFD in a name. The contents of a text are repaired
    // differently, one character for each byte, as the libatspi test below shows.
    EXPECT_EQ(label.name, "bad \xEF\xBF\xBD name");
    atspi::Node_Info button = atspi::node_of(server.bridge, 12);
    // The NUL is dropped rather than replaced, so "a", NUL, "b" becomes "ab".
    EXPECT_EQ(button.description, "ab");
    EXPECT_EQ(button.name, "OK");
}

TEST_F(Object_Server, extents_follow_the_coordinate_type) {
    const std::string button = "/org/a11y/atspi/accessible/12";
    auto extents = [&](std::vector<dbus::Value> args) {
        return client.value(button, comp, "GetExtents", std::move(args));
    };
    // Only the corner depends on the coordinate type; the size is 80 by 30 in each of these cases.
    auto rect = [](std::int32_t x, std::int32_t y) {
        return dbus::Value(dbus::Struct{{x, y, std::int32_t{80}, std::int32_t{30}}});
    };
    EXPECT_EQ(extents({std::uint32_t{0}}), rect(110, 70));  // screen: the window's origin added
    EXPECT_EQ(extents({}), rect(110, 70));                  // no type: the screen
    EXPECT_EQ(extents({std::uint32_t{1}}), rect(10, 20));   // window
    EXPECT_EQ(extents({std::uint32_t{7}}), rect(10, 20));   // past 2: the window
    EXPECT_EQ(extents({std::int32_t{1}}), rect(110, 70));   // not a u32: the screen
    // Parent: the button's parent window sits at 0, 0 within itself.
    EXPECT_EQ(extents({std::uint32_t{2}}), rect(10, 20));
    // A node whose window position is unknown reports its window rectangle on the screen.
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/13", comp, "GetExtents", {std::uint32_t{0}}),
              dbus::Value(dbus::Struct{{std::int32_t{10}, std::int32_t{60}, std::int32_t{80}, std::int32_t{20}}}));
    // GetPosition and GetSize answer two separate integers and not a struct, so the whole reply
    // body is compared.
    dbus::Call_Result pos = client.call(button, comp, "GetPosition", {std::uint32_t{1}});
    EXPECT_EQ(pos.reply.body, (std::vector<dbus::Value>{std::int32_t{10}, std::int32_t{20}}));
    dbus::Call_Result size = client.call(button, comp, "GetSize");
    EXPECT_EQ(size.reply.body, (std::vector<dbus::Value>{std::int32_t{80}, std::int32_t{30}}));
}

TEST_F(Object_Server, parent_coordinates_subtract_the_parents_corner) {
    // The button is at 10, 20 in the window. With the parent's corner moved to 4, 6 it is at 10 -
    // 4 = 6 and 20 - 6 = 14 within the parent, and its size stays as it was.
    server.tree.nodes[5].extents[0] = 4;  // only read on the server thread while it answers
    server.tree.nodes[5].extents[1] = 6;
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/12", comp, "GetExtents", {std::uint32_t{2}}),
              dbus::Value(dbus::Struct{{std::int32_t{6}, std::int32_t{14}, std::int32_t{80}, std::int32_t{30}}}));
}

TEST_F(Object_Server, contains_is_exclusive_at_the_right_and_bottom) {
    const std::string button = "/org/a11y/atspi/accessible/12";  // window rectangle 10,20 80×30
    struct Case {
        std::int32_t x, y;
        bool inside;
    };
    // The button covers x from 10 to 89 and y from 20 to 49. The point 89, 49 is the last one
    // inside; 90 = 10 + 80 and 50 = 20 + 30 are already outside.
    const Case cases[] = {{10, 20, true}, {89, 49, true}, {90, 20, false}, {10, 50, false}, {9, 20, false}};
    for (const Case& c : cases)
        EXPECT_EQ(client.value(button, comp, "Contains", {c.x, c.y, std::uint32_t{1}}), dbus::Value(c.inside))
            << c.x << "," << c.y;
    // On the screen the window's origin moves the rectangle.
    EXPECT_EQ(client.value(button, comp, "Contains", {std::int32_t{110}, std::int32_t{70}, std::uint32_t{0}}),
              dbus::Value(true));
    // Fewer than two numbers ask about 0, 0.
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/5", comp, "Contains", {std::uint32_t{1}}), dbus::Value(true));
}

TEST_F(Object_Server, component_constants_and_focus) {
    const std::string button = "/org/a11y/atspi/accessible/12";
    EXPECT_EQ(client.value(button, comp, "GetLayer"), dbus::Value(std::uint32_t{3}));
    EXPECT_EQ(client.value(button, comp, "GetMDIZOrder"), dbus::Value(std::int16_t{0}));
    EXPECT_EQ(client.value(button, comp, "GetAlpha"), dbus::Value(1.0));
    // The point 15, 25 lies inside the button, and the answer is the null reference all the same:
    // no object is looked up by position.
    EXPECT_EQ(
        client.value(button, comp, "GetAccessibleAtPoint", {std::int32_t{15}, std::int32_t{25}, std::uint32_t{1}}),
        ref("/org/a11y/atspi/null"));
    // The reply is the provider's own verdict. The fake takes focus on the button and refuses it
    // on the label.
    EXPECT_EQ(client.value(button, comp, "GrabFocus"), dbus::Value(true));
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/13", comp, "GrabFocus"), dbus::Value(false));
}

TEST_F(Object_Server, application_locale_and_listeners) {
    dbus::Value locale = client.value("/org/a11y/atspi/accessible/root", "org.a11y.atspi.Application", "GetLocale");
    // The server runs in this process, so both sides read the same environment. An unset LANG is
    // answered as an empty string.
    const char* lang = std::getenv("LANG");
    EXPECT_EQ(locale, dbus::Value(std::string(lang ? lang : "")));
    // Registration is accepted with an empty body. value() would turn that into an empty Value,
    // the same as a failure, so call() is used to tell them apart.
    dbus::Call_Result r = client.call("/org/a11y/atspi/accessible/root", "org.a11y.atspi.Application",
                                      "RegisterEventListener", {std::string("object:state-changed")});
    EXPECT_EQ(r.error, dbus::Error::None);
    EXPECT_TRUE(r.reply.body.empty());
}

TEST_F(Object_Server, strangers_are_declined_with_unknown_method) {
    struct Case {
        std::string path, interface, member;
    };
    // Each case breaks one thing: a path that names no object, a member the interface lacks, an
    // interface nobody serves, or one asked for at the wrong path. An object that is merely
    // unknown is no such case; it answers as defunct.
    const Case cases[] = {
        {"/org/a11y/atspi/accessible/12/3", acc, "GetRole"},
        {"/org/a11y/atspi/accessible/1x", acc, "GetRole"},
        {"/org/a11y/atspi/null", acc, "GetRole"},
        {"/org/a11y/atspi/accessible/12", acc, "NoSuchMethod"},
        {"/org/a11y/atspi/accessible/12", "org.example.Nothing", "GetRole"},
        {"/org/a11y/atspi/accessible/12", "org.freedesktop.DBus.Introspectable", "Other"},
        {"/org/a11y/atspi/cache", "org.a11y.atspi.Accessible", "GetRole"},
        {"/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetAddedItems"},
        {"/org/a11y/atspi/accessible/12", "org.freedesktop.DBus.Properties", "Watch"},
    };
    for (const Case& c : cases) {
        dbus::Call_Result r = client.call(c.path, c.interface, c.member);
        // Remote goes with an error reply from the other side, so there is an error name to check.
        // A call that simply got no answer would not pass here.
        EXPECT_EQ(r.error, dbus::Error::Remote) << c.path << " " << c.interface << "." << c.member;
        EXPECT_EQ(r.reply.error_name, "org.freedesktop.DBus.Error.UnknownMethod") << c.path;
    }
}

TEST(Atspi_Provider, a_bridge_without_procedures_answers_every_call) {
    Server server;
    // Started without a provider, so node, child and grab_focus are unset. The bridge has to take
    // a missing procedure as a refusal: the node is defunct, the child is the null reference and
    // the focus is not taken.
    ASSERT_TRUE(server.start(false));
    auto c = dbus::connect_address(server.bus.address, 5000);
    ASSERT_TRUE(c);
    Client client{std::move(*c), server.conn->unique_name};
    const std::string node = "/org/a11y/atspi/accessible/3";
    EXPECT_EQ(client.value(node, acc, "GetState"),
              dbus::Value(dbus::Array{.sig = "u", .items = {std::uint32_t{64}, std::uint32_t{0}}}));
    EXPECT_EQ(
        client.value(node, acc, "GetChildAtIndex", {std::int32_t{0}}),
        dbus::Value(dbus::Struct{{dbus::Value(server.conn->unique_name), dbus::object_path("/org/a11y/atspi/null")}}));
    EXPECT_EQ(client.value(node, comp, "GrabFocus"), dbus::Value(false));
}

TEST_F(Object_Server, busctl_reads_roles_and_children) {
    // busctl --user connects to the bus this variable names, so it reaches the private bus and not
    // the session of whoever runs the tests. It decodes the replies with code of its own, which
    // checks the encoding apart from the dbus library used on both ends elsewhere.
    std::string env = "DBUS_SESSION_BUS_ADDRESS=" + server.bus.address;
    testkit::Run_Result role = testkit::run(
        {"busctl", "--user", "call", client.dest, "/org/a11y/atspi/accessible/12", acc, "GetRoleName"}, {env});
    EXPECT_EQ(role.status, 0) << role.output;
    // busctl prints the signature first and then the value, with strings in quotes.
    EXPECT_EQ(role.output, "s \"push button\"\n");
    testkit::Run_Result kids = testkit::run(
        {"busctl", "--user", "call", client.dest, "/org/a11y/atspi/accessible/5", acc, "GetChildren"}, {env});
    // The number after the signature is the count of items, followed by a name and a path for
    // each.
    EXPECT_EQ(kids.output, "a(so) 2 \"" + client.dest + "\" \"/org/a11y/atspi/accessible/12\" \"" + client.dest +
                               "\" \"/org/a11y/atspi/accessible/13\"\n");
    testkit::Run_Result state = testkit::run(
        {"busctl", "--user", "call", client.dest, "/org/a11y/atspi/accessible/99", acc, "GetState"}, {env});
    // Two words, 64 and 0: the Defunct state of an object that does not exist.
    EXPECT_EQ(state.output, "au 2 64 0\n");
}

constexpr const char* props = "org.freedesktop.DBus.Properties";

TEST_F(Object_Server, properties_get_names_and_refuses_strangers) {
    // Takes the place of the root's own name, "Sample" in the tree. The names of other objects
    // still come from their nodes, as the button's shows.
    server.bridge.app_name = [] { return std::string("Sample App"); };
    const std::string root = "/org/a11y/atspi/accessible/root";
    // Get wraps its answer in a variant, so the expected value has to be wrapped too.
    EXPECT_EQ(client.value(root, props, "Get", {std::string(acc), std::string("Name")}),
              dbus::variant(std::string("Sample App")));
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/12", props, "Get", {std::string(acc), std::string("Name")}),
              dbus::variant(std::string("OK")));
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/12", props, "Get", {std::string(acc), std::string("Parent")}),
              dbus::variant(ref("/org/a11y/atspi/accessible/5")));
    EXPECT_EQ(client.value(root, props, "Get", {std::string("org.a11y.atspi.Application"), std::string("ToolkitName")}),
              dbus::variant(std::string("Veska")));
    // The interface is served and only the property is unknown, so the error is InvalidArgs and
    // not the UnknownMethod that strange members get. Its text names both the property and the
    // interface.
    dbus::Call_Result r = client.call(root, props, "Get", {std::string(acc), std::string("Foo")});
    EXPECT_EQ(r.reply.error_name, "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(dbus::error_text(r.reply), "no property \"Foo\" on \"org.a11y.atspi.Accessible\"");
    // Value properties exist only on objects with a value.
    r = client.call("/org/a11y/atspi/accessible/12", props, "Get",
                    {std::string("org.a11y.atspi.Value"), std::string("CurrentValue")});
    EXPECT_EQ(r.reply.error_name, "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(Object_Server, properties_get_all_in_list_order) {
    // An answer that is no dictionary is turned into an entry of its own. Otherwise a failed call
    // would look just like the empty dictionary expected in the last two cases.
    auto keys = [&](std::string path, std::string interface) {
        std::vector<std::string> out;
        dbus::Value v = client.value(std::move(path), props, "GetAll", {std::move(interface)});
        if (const auto* d = dbus::as<dbus::Dict>(v))
            for (const auto& e : d->entries) out.emplace_back(dbus::as_string(e.key).value_or("?"));
        else
            out.push_back("not a dictionary");
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(keys("/org/a11y/atspi/accessible/12", acc),
              (V{"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"}));
    // Text is listed although this label has no value_text: the list depends on the object having
    // a value, not on what the fields hold.
    EXPECT_EQ(keys("/org/a11y/atspi/accessible/13", "org.a11y.atspi.Value"),
              (V{"MinimumValue", "MaximumValue", "CurrentValue", "MinimumIncrement", "Text"}));
    // GetAll differs from Get here: for an interface the object lacks, or one nobody knows, it
    // answers an empty dictionary instead of an error.
    EXPECT_EQ(keys("/org/a11y/atspi/accessible/12", "org.a11y.atspi.Value"), V{});
    EXPECT_EQ(keys("/org/a11y/atspi/accessible/12", "org.example.Nothing"), V{});
}

TEST_F(Object_Server, only_an_i32_application_id_is_taken) {
    const std::string root = "/org/a11y/atspi/accessible/root";
    std::string app = "org.a11y.atspi.Application";
    // The wrong type is answered as done but not stored. The success of a Set therefore proves
    // nothing, and the Get after it is what shows that the id is still 0.
    dbus::Call_Result r = client.call(root, props, "Set", {app, std::string("Id"), dbus::variant(std::string("7"))});
    EXPECT_EQ(r.error, dbus::Error::None);
    EXPECT_EQ(client.value(root, props, "Get", {app, std::string("Id")}), dbus::variant(std::int32_t{0}));
    r = client.call(root, props, "Set", {app, std::string("Id"), dbus::variant(std::int32_t{42})});
    EXPECT_EQ(r.error, dbus::Error::None);
    EXPECT_TRUE(r.reply.body.empty());
    EXPECT_EQ(client.value(root, props, "Get", {app, std::string("Id")}), dbus::variant(std::int32_t{42}));
    // Name cannot be set this way, yet the call is answered without an error, like the others.
    r = client.call(root, props, "Set", {std::string(acc), std::string("Name"), dbus::variant(std::string("x"))});
    EXPECT_EQ(r.error, dbus::Error::None);
}

TEST_F(Object_Server, cache_walks_breadth_first_and_skips_the_defunct) {
    // An id whose node is unknown is not the same as a missing child. A refused index ends the
    // list of children, while 99 is skipped and the walk goes on to 13.
    server.tree.children[5] = {12, 99, 13};  // 99 is unknown: defunct, left out
    server.tree.nodes[5].child_count = 3;
    dbus::Value v = client.value("/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems");
    const auto* items = dbus::as<dbus::Array>(v);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->sig, "((so)(so)(so)a(so)assusau)");
    std::vector<std::string> paths;
    for (const auto& item : items->items) {
        const auto* s = dbus::as_struct(item);
        // Nine fields, in the order of the signature: the object, the application, the parent, the
        // children, the interfaces, the name, the role, the description and the states.
        ASSERT_TRUE(s && s->fields.size() == 9);
        paths.emplace_back(dbus::as_object_path(dbus::as_struct(s->fields[0])->fields[1]).value_or("?"));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/org/a11y/atspi/accessible/root", "/org/a11y/atspi/accessible/5",
                                               "/org/a11y/atspi/accessible/12", "/org/a11y/atspi/accessible/13"}));
    const auto& button = *dbus::as_struct(items->items[2]);
    // Fields 2, 5 and 6 are the parent, the name and the role.
    EXPECT_EQ(button.fields[2], ref("/org/a11y/atspi/accessible/5"));
    EXPECT_EQ(button.fields[5], dbus::Value(std::string("OK")));
    EXPECT_EQ(button.fields[6], dbus::Value(std::uint32_t{43}));
}

// The cache's items as a value tree of the bridge's own references, breadth first.
dbus::Value atspi_cache_tree(const atspi::Bridge& b) {
    dbus::Array items{.sig = "((so)(so)(so)a(so)assusau)"};
    // The walk starts at the application and takes ids from the front while children join at the
    // back, which gives the order the server has to match. It has no limit on the number of items,
    // so it fits small trees only.
    std::deque<std::uint64_t> queue = {0};
    while (!queue.empty()) {
        std::uint64_t id = queue.front();
        queue.pop_front();
        atspi::Node_Info n = atspi::node_of(b, id);
        // A defunct object gets no item, though its parent's list of children still refers to it,
        // as that list was filled before the child was looked at.
        if (n.states & bit(State::Defunct)) continue;
        dbus::Array children{.sig = "(so)"};
        // Stops at the first index the provider refuses, like GetChildren. For the window that is
        // index 2 of a claimed three.
        for (int k = 0; k < n.child_count; ++k) {
            std::uint64_t child = 0;
            if (!b.child(b.user_data, id, k, child)) break;
            children.items.push_back(atspi::ref(b, child));
            queue.push_back(child);
        }
        // The order of these fields is the order of the signature, and a change to one needs the
        // same change to the other and to write_cache_items.
        items.items.push_back(
            dbus::Struct{{atspi::ref(b, id), atspi::ref(b, 0), atspi::parent_ref(b, id, n), std::move(children),
                          dbus::string_array(atspi::interfaces_of(id, n)), dbus::Value(n.name), dbus::Value(n.role),
                          dbus::Value(n.description), atspi::state_words(n.states)}});
    }
    return items;
}

// The cache is written straight into its reply: its bytes are those the same values make
// through a value tree, with the application's parent the registry's root or none, and a
// name that needed repair.
TEST_F(Object_Server, cache_reply_is_the_encoding_of_its_values) {
    // A call made by hand and never sent. Its serial and sender come back in the reply as
    // reply_serial 7 and destination ":1.9", so the message built for comparison below has to use
    // the same two.
    const dbus::Message call{.type = dbus::Message_Type::Method_Call,
                             .serial = 7,
                             .path = std::string(atspi::cache_path),
                             .interface = "org.a11y.atspi.Cache",
                             .member = "GetItems",
                             .sender = ":1.9"};
    // Without a registry name the application's parent is the null path under the bridge's own bus
    // name. With one it is the root path at that name.
    for (std::string registry : {"", ":1.0"}) {
        // A copy, so the server's bridge keeps its registry fields. The pointers inside are
        // shared: the copy reads the same tree and connection.
        atspi::Bridge b = server.bridge;
        b.registry_name = registry;
        b.registry_path = std::string(atspi::root_path);
        dbus::Writer w = dbus::write_reply(call, atspi::cache_items_sig);
        atspi::write_cache_items(w, b);
        auto bytes = dbus::finish_message(w);
        ASSERT_TRUE(bytes.has_value()) << dbus::name(bytes.error());
        (*bytes)[8] = 1;  // the serial sending gives it
        // Decoding comes before the comparison of bytes, so a reply that is malformed in itself is
        // told apart from one that only differs from the value tree.
        auto back = dbus::decode_message(*bytes, {});
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(back->body.size(), 1u);
        const auto* items = dbus::as<dbus::Array>(back->body[0]);
        ASSERT_TRUE(items && items->items.size() == 4);
        const auto& app = *dbus::as_struct(items->items[0]);
        EXPECT_EQ(app.fields[2],
                  dbus::Value(dbus::Struct{
                      {dbus::Value(registry.empty() ? b.conn->unique_name : registry),
                       dbus::object_path(std::string(registry.empty() ? atspi::null_path : atspi::root_path))}}));
        // Item 3 is the label. Its name shows that the repair takes place on this direct path as
        // well, not only where a value tree is built.
        EXPECT_EQ(dbus::as_struct(items->items[3])->fields[5], dbus::Value(std::string("bad \xEF\xBF\xBD name")));
        // Serial 1 matches the byte patched in above: in a D-Bus header the serial starts at byte
        // 8, and in little-endian order a 1 there with zeros after it makes 1.
        dbus::Message tree{.type = dbus::Message_Type::Method_Return,
                           .serial = 1,
                           .destination = ":1.9",
                           .reply_serial = 7,
                           .body = {atspi_cache_tree(b)}};
        auto encoded = dbus::encode_message(tree);
        ASSERT_TRUE(encoded.has_value());
        // Byte for byte, padding and lengths included, which a comparison of decoded values would
        // not see.
        EXPECT_EQ(*encoded, *bytes);
    }
}

TEST_F(Object_Server, cache_is_bounded_on_a_huge_tree) {
    // A reference into the map of children. It stays valid while nodes are added below, since they
    // go into another map.
    std::vector<std::uint64_t>& kids = server.tree.children[5];
    for (std::uint64_t id = 1000; id < 6000; ++id) {
        server.tree.nodes[id] = {.id = id, .parent = 5, .index = int(id - 1000), .role = 43};
        kids.push_back(id);
    }
    // The count has to grow with the list, to 2 + 5000 = 5002, because the walk asks for no more
    // children than the node claims.
    server.tree.nodes[5].child_count = int(kids.size());
    dbus::Value v = client.value("/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems");
    const auto* items = dbus::as<dbus::Array>(v);
    ASSERT_NE(items, nullptr);
    // The walk could reach 5004 objects: the application, the window and its 5002 children. The
    // answer is cut at 4096 items, still in walking order from the root, and not refused.
    EXPECT_EQ(items->items.size(), 4096u);
    EXPECT_EQ(dbus::as_struct(items->items[0])->fields[0], ref("/org/a11y/atspi/accessible/root"));
}

// A list (20) of four items, the first and the last selected; acting records the id.
void add_list(Server& server) {
    Fake_Tree& t = server.tree;
    // The list names the window as its parent but is not added to the window's children, so it is
    // reached by its path alone and the answers about the window stay as they were.
    t.nodes[20] = {.id = 20, .parent = 5, .index = 2, .child_count = 4, .role = 31, .has_selection = true};
    t.children[20] = {21, 22, 23, 24};
    for (std::uint64_t id = 21; id <= 24; ++id)
        t.nodes[id] = {.id = id,
                       .parent = 20,
                       .index = int(id - 21),
                       .role = 32,
                       .states = id == 21 || id == 24 ? bit(State::Selected) : 0,
                       .has_action = true};
    // Installed for the whole bridge, so actions on the button are recorded as well as those on
    // the items. It accepts any id, which means a false answer in a test comes from the bridge
    // itself.
    server.bridge.do_action = [](void* u, std::uint64_t id) {
        static_cast<Fake_Tree*>(u)->acted.push_back(id);
        return true;
    };
}

constexpr const char* action = "org.a11y.atspi.Action";
constexpr const char* selection = "org.a11y.atspi.Selection";

TEST_F(Object_Server, actions_are_one_click_where_the_object_acts) {
    // Called for its do_action procedure; the list itself plays no part here.
    add_list(server);
    const std::string button = "/org/a11y/atspi/accessible/12", label = "/org/a11y/atspi/accessible/13";
    EXPECT_EQ(client.value(button, action, "GetNActions"), dbus::Value(std::int32_t{1}));
    EXPECT_EQ(client.value(button, action, "GetName", {std::int32_t{0}}), dbus::Value(std::string("click")));
    EXPECT_EQ(client.value(button, action, "GetActions"),
              dbus::Value(dbus::Array{.sig = "(sss)",
                                      .items = {dbus::Struct{{std::string("click"), std::string(), std::string()}}}}));
    // The label has no action. It is still answered, with a count of zero, an empty name and an
    // empty list instead of an error.
    EXPECT_EQ(client.value(label, action, "GetNActions"), dbus::Value(std::int32_t{0}));
    EXPECT_EQ(client.value(label, action, "GetName", {std::int32_t{0}}), dbus::Value(std::string()));
    EXPECT_EQ(client.value(label, action, "GetActions"), dbus::Value(dbus::Array{.sig = "(sss)"}));
    EXPECT_EQ(client.value(button, action, "DoAction", {std::int32_t{0}}), dbus::Value(true));
    EXPECT_EQ(client.value(button, action, "DoActionName", {std::string("click")}), dbus::Value(true));
    EXPECT_EQ(client.value(button, action, "DoActionName", {std::string("Click")}), dbus::Value(false));
    // The button has no value and the bridge no set_value procedure, so the answer is false and
    // nothing is recorded as an action.
    EXPECT_EQ(client.value(button, "org.a11y.atspi.Value", "SetCurrentValue", {1.0}), dbus::Value(false));
    // The two accepted calls left an entry each. Reading the vector here is in order because the
    // replies have come, so the procedure has already run.
    EXPECT_EQ(server.tree.acted, (std::vector<std::uint64_t>{12, 12})) << "\"Click\" never reaches the provider";
    // A reader's library counts them through the property.
    EXPECT_EQ(client.value(button, props, "Get", {std::string(action), std::string("NActions")}),
              dbus::variant(std::int32_t{1}));
    EXPECT_EQ(client.value(label, props, "Get", {std::string(action), std::string("NActions")}),
              dbus::variant(std::int32_t{0}));
}

TEST_F(Object_Server, selection_reads_the_childrens_selected_state) {
    add_list(server);
    const std::string list = "/org/a11y/atspi/accessible/20";
    // Counted from the Selected state of the children, which items 21 and 24 have. The provider
    // has no procedure for it.
    EXPECT_EQ(client.value(list, selection, "GetNSelectedChildren"), dbus::Value(std::int32_t{2}));
    EXPECT_EQ(client.value(list, props, "Get", {std::string(selection), std::string("NSelectedChildren")}),
              dbus::variant(std::int32_t{2}));
    struct Case {
        std::vector<dbus::Value> args;
        std::string path;
    };
    // The number counts among the selected children only: 0 is item 21 and 1 is item 24, though 24
    // is the fourth child of the list. 2 is past the last selected one. Arguments of the wrong
    // type or number fall back to 0 instead of failing.
    const Case cases[] = {
        {{std::int32_t{1}}, "/org/a11y/atspi/accessible/24"},
        {{std::int32_t{0}}, "/org/a11y/atspi/accessible/21"},
        {{std::int32_t{2}}, "/org/a11y/atspi/null"},
        {{std::int32_t{-1}}, "/org/a11y/atspi/null"},
        {{std::uint32_t{1}}, "/org/a11y/atspi/accessible/21"},                  // not an i32: child 0
        {{std::int32_t{1}, std::int32_t{1}}, "/org/a11y/atspi/accessible/21"},  // two arguments: child 0
        {{dbus::variant(std::int32_t{1})}, "/org/a11y/atspi/accessible/24"},    // seen through a variant
    };
    for (const Case& c : cases)
        EXPECT_EQ(client.value(list, selection, "GetSelectedChild", c.args), ref(c.path)) << c.path;
    // Here the index counts all the children, unlike in GetSelectedChild: 3 is item 24, which is
    // selected, and 1 is item 22, which is not. An index past the end is simply not selected.
    EXPECT_EQ(client.value(list, selection, "IsChildSelected", {std::int32_t{3}}), dbus::Value(true));
    EXPECT_EQ(client.value(list, selection, "IsChildSelected", {std::int32_t{1}}), dbus::Value(false));
    EXPECT_EQ(client.value(list, selection, "IsChildSelected", {std::int32_t{9}}), dbus::Value(false));
    EXPECT_EQ(client.value(list, selection, "ClearSelection"), dbus::Value(false));
    // Not a selection container, still answered: none of the window's children is selected.
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/5", selection, "GetNSelectedChildren"),
              dbus::Value(std::int32_t{0}));
}

TEST_F(Object_Server, selecting_a_child_activates_it) {
    add_list(server);
    const std::string list = "/org/a11y/atspi/accessible/20";
    // Index 2 is item 23, and selecting it means running its action: the provider is asked through
    // do_action, and its answer is the reply.
    EXPECT_EQ(client.value(list, selection, "SelectChild", {std::int32_t{2}}), dbus::Value(true));
    EXPECT_EQ(client.value(list, selection, "SelectChild", {std::int32_t{-1}}), dbus::Value(false));
    EXPECT_EQ(client.value(list, selection, "SelectChild", {std::int32_t{4}}), dbus::Value(false));
    // No fallback to child 0 here, unlike in GetSelectedChild: an argument of the wrong type would
    // otherwise activate an item nobody asked for.
    EXPECT_EQ(client.value(list, selection, "SelectChild", {std::string("2")}), dbus::Value(false));
    // Only the first call got through to the provider. The other three were turned down before it.
    EXPECT_EQ(server.tree.acted, (std::vector<std::uint64_t>{23}));
}

// A table of two rows and two columns under headers "Name" and "Size": table 40, header
// cells 42 and 43, cells 45, 46 (row 0) and 48, 49 (row 1), the second row selected.
void add_table(Server& server) {
    Fake_Tree& t = server.tree;
    // Like the list, the table is not among the window's children and is reached by its path.
    t.nodes[40] = {
        .id = 40, .parent = 5, .role = 55, .name = "Files", .has_table = true, .table_rows = 2, .table_columns = 2};
    for (int column = 0; column < 2; ++column)
        t.nodes[42 + column] = {.id = std::uint64_t(42 + column), .role = 57, .name = column == 0 ? "Name" : "Size"};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            // The ids go up by 3 for each row and by 1 for each column: row 1, column 1 is 45 + 3
            // + 1 = 49. As this differs from the row-major index, 3 for the same cell, mixing up
            // the two shows in the tests.
            const std::uint64_t id = 45 + 3 * row + column;
            t.nodes[id] = {
                .id = id, .role = 56, .has_table_cell = true, .cell_table = 40, .cell_row = row, .cell_column = column};
        }
    // The same formula as above. `out` is written before the range is checked, so it means
    // something only when the answer is true; for a negative row the unsigned sum just wraps.
    server.bridge.cell_at = [](void*, std::uint64_t table, int row, int column, std::uint64_t& out) {
        out = 45 + 3 * std::uint64_t(row) + std::uint64_t(column);
        return table == 40 && row >= 0 && row < 2 && column >= 0 && column < 2;
    };
    server.bridge.column_header = [](void*, std::uint64_t table, int column, std::uint64_t& out) {
        out = 42 + std::uint64_t(column);
        return table == 40 && column >= 0 && column < 2;
    };
    // Row 1 alone is selected. The cells carry no Selected state, so what the bridge says about a
    // row or a cell has to come from here.
    server.bridge.selected_rows = [](void*, std::uint64_t table) {
        return table == 40 ? std::vector<int>{1} : std::vector<int>{};
    };
}

constexpr const char* table = "org.a11y.atspi.Table";
constexpr const char* table_cell = "org.a11y.atspi.TableCell";

TEST_F(Object_Server, a_table_finds_its_cells_and_headers_and_a_cell_its_place) {
    add_table(server);
    const std::string t = "/org/a11y/atspi/accessible/40", cell = "/org/a11y/atspi/accessible/49";
    const auto i32 = [](int v) { return dbus::Value(std::int32_t{v}); };
    const auto get = [&](const std::string& path, const char* interface, const char* name) {
        return client.value(path, props, "Get", {std::string(interface), std::string(name)});
    };
    EXPECT_EQ(get(t, table, "NRows"), dbus::variant(i32(2)));
    EXPECT_EQ(get(t, table, "NColumns"), dbus::variant(i32(2)));
    EXPECT_EQ(get(t, table, "NSelectedRows"), dbus::variant(i32(1)));
    // A table without a caption answers with the null reference.
    EXPECT_EQ(get(t, table, "Caption"), dbus::variant(ref("/org/a11y/atspi/null")));
    // `answer` is the whole reply body, because GetRowColumnExtentsAtIndex answers six values
    // where the other members answer one.
    struct Case {
        const char* member;
        std::vector<dbus::Value> args;
        std::vector<dbus::Value> answer;
    };
    // An index runs along the rows: row * columns + column, so 1 * 2 + 1 = 3 is the last cell.
    // Back again, 3 / 2 gives row 1 and 2 % 2 gives column 0. Index 4 is past the end and answers
    // -1. A cell outside the table has extent 0, and a cell counts as selected when its row is.
    const Case cases[] = {
        {"GetAccessibleAt", {i32(1), i32(0)}, {ref("/org/a11y/atspi/accessible/48")}},
        {"GetAccessibleAt", {i32(0), i32(1)}, {ref("/org/a11y/atspi/accessible/46")}},
        {"GetAccessibleAt", {i32(2), i32(0)}, {ref("/org/a11y/atspi/null")}},  // past the last row
        {"GetAccessibleAt", {i32(0), i32(-1)}, {ref("/org/a11y/atspi/null")}},
        {"GetAccessibleAt", {i32(0)}, {ref("/org/a11y/atspi/null")}},  // no column given
        {"GetIndexAt", {i32(1), i32(1)}, {i32(3)}},
        {"GetIndexAt", {i32(1), i32(2)}, {i32(-1)}},
        {"GetRowAtIndex", {i32(3)}, {i32(1)}},
        {"GetColumnAtIndex", {i32(2)}, {i32(0)}},
        {"GetRowAtIndex", {i32(4)}, {i32(-1)}},
        {"GetColumnHeader", {i32(1)}, {ref("/org/a11y/atspi/accessible/43")}},
        {"GetColumnHeader", {i32(2)}, {ref("/org/a11y/atspi/null")}},
        {"GetColumnDescription", {i32(0)}, {dbus::Value(std::string("Name"))}},
        {"GetRowHeader", {i32(0)}, {ref("/org/a11y/atspi/null")}},
        {"GetRowExtentAt", {i32(1), i32(1)}, {i32(1)}},
        {"GetColumnExtentAt", {i32(5), i32(1)}, {i32(0)}},
        {"GetSelectedRows", {}, {dbus::Array{.sig = "i", .items = {i32(1)}}}},
        {"IsRowSelected", {i32(1)}, {dbus::Value(true)}},
        {"IsRowSelected", {i32(0)}, {dbus::Value(false)}},
        {"IsSelected", {i32(1), i32(0)}, {dbus::Value(true)}},
        {"AddRowSelection", {i32(0)}, {dbus::Value(false)}},
        {"GetRowColumnExtentsAtIndex",
         {i32(3)},
         {dbus::Value(true), i32(1), i32(1), i32(1), i32(1), dbus::Value(true)}},
        {"GetRowColumnExtentsAtIndex",
         {i32(9)},
         {dbus::Value(false), i32(-1), i32(-1), i32(0), i32(0), dbus::Value(false)}},
    };
    for (const Case& c : cases) {
        dbus::Call_Result r = client.call(t, table, c.member, c.args);
        EXPECT_EQ(r.error, dbus::Error::None) << c.member;
        EXPECT_EQ(r.reply.body, c.answer) << c.member << " " << c.args.size();
    }
    // The cell at row 1, column 1.
    EXPECT_EQ(get(cell, table_cell, "Position"), dbus::variant(dbus::Struct{{i32(1), i32(1)}}));
    EXPECT_EQ(get(cell, table_cell, "Table"), dbus::variant(ref(t)));
    EXPECT_EQ(get(cell, table_cell, "RowSpan"), dbus::variant(i32(1)));
    // The cell finds its header through its table: cell_table is 40 and cell_column 1, and the
    // header of that column is 43.
    EXPECT_EQ(client.value(cell, table_cell, "GetColumnHeaderCells"),
              dbus::Value(dbus::Array{.sig = "(so)", .items = {ref("/org/a11y/atspi/accessible/43")}}));
    // No row headers are provided, so the list is empty but still typed.
    EXPECT_EQ(client.value(cell, table_cell, "GetRowHeaderCells"), dbus::Value(dbus::Array{.sig = "(so)"}));
    EXPECT_EQ(client.call(cell, table_cell, "GetRowColumnSpan").reply.body,
              (std::vector<dbus::Value>{i32(1), i32(1), i32(1), i32(1)}));
    // The interfaces are the table's and the cell's only.
    EXPECT_EQ(dbus::as_strings(client.value(t, acc, "GetInterfaces")).value_or(std::vector<std::string_view>{}).back(),
              table);
    EXPECT_EQ(
        dbus::as_strings(client.value(cell, acc, "GetInterfaces")).value_or(std::vector<std::string_view>{}).back(),
        table_cell);
    // Table and TableCell are strict: an object without them declines the call. Selection and
    // Action, tested above, answer on objects that do not list them.
    EXPECT_EQ(client.call("/org/a11y/atspi/accessible/12", table, "GetAccessibleAt", {i32(0), i32(0)}).reply.error_name,
              "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_EQ(client.call(t, table_cell, "GetRowColumnSpan").reply.error_name,
              "org.freedesktop.DBus.Error.UnknownMethod");
}

// A value is set through the provider; every Set is answered as done, for libatspi frees the
// reply to a Set without looking (an error answer ends the reader on a libdbus assertion): what
// the object took is its CurrentValue.
TEST_F(Object_Server, setting_the_current_value_goes_to_the_provider_and_is_always_answered) {
    std::vector<double> given;
    // user_data is now a vector of numbers, so the tree's procedures no longer fit it. node is
    // replaced below, and child and grab_focus must not be called: the test keeps to Set and the
    // Value interface.
    server.bridge.user_data = &given;
    // 30 and 31 have a value, and 32 exists without one. Any other id is unknown.
    server.bridge.node = [](void*, std::uint64_t id, atspi::Node_Info& out) {
        out = {.id = id, .role = 51, .has_value = id == 30 || id == 31, .value_max = 100};
        return id == 30 || id == 31 || id == 32;
    };
    // Records just what the bridge hands over, with no range applied, so 250 against a maximum of
    // 100 shows whether the bridge changed it on the way.
    server.bridge.set_value = [](void* u, std::uint64_t id, double v) {
        if (id != 30) return false;  // 31 has a value it will not take
        static_cast<std::vector<double>*>(u)->push_back(v);
        return true;
    };
    const std::string value = "org.a11y.atspi.Value";
    auto set = [&](std::uint64_t id, dbus::Value v) {
        return client.call("/org/a11y/atspi/accessible/" + std::to_string(id), props, "Set",
                           {value, std::string("CurrentValue"), dbus::variant(std::move(v))});
    };
    struct Case {
        std::uint64_t id;
        dbus::Value v;
    };
    const Case cases[] = {
        {30, 50.0},
        {30, std::int32_t{7}},  // a whole number is a number too
        {30, 250.0},            // the provider holds it to the range
        {31, 50.0},             // refused by the provider
        {32, 50.0},             // no value at all
        {30, std::string("50")},
        {30, std::numeric_limits<double>::quiet_NaN()},
        {30, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        dbus::Call_Result r = set(c.id, c.v);
        EXPECT_EQ(r.error, dbus::Error::None) << c.id << " " << r.reply.error_name;
        EXPECT_TRUE(r.reply.body.empty()) << c.id;
    }
    // Three of the eight came through: 50, the whole number 7 turned into a double, and 250 as it
    // was. The string, the NaN and the infinity were meant for 30 too, which would have recorded
    // them, so the bridge stopped them.
    EXPECT_EQ(given, (std::vector<double>{50, 7, 250}));
    // The method, unlike the property's Set, does tell the outcome: true when the provider took
    // the number and false when it refused.
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/30", value, "SetCurrentValue", {25.0}), dbus::Value(true));
    EXPECT_EQ(client.value("/org/a11y/atspi/accessible/31", value, "SetCurrentValue", {25.0}), dbus::Value(false));
    EXPECT_EQ(given, (std::vector<double>{50, 7, 250, 25}));
}

// Every answer leaves a reader running: libatspi itself, from another process, makes each call a
// reader makes on every object of the tree, whether the object has that interface or not, with a
// value set out of range and one not a number, through the real registry.
TEST(Atspi_Libatspi, no_answer_ends_the_reader) {
    // Declared before the server, so it is destroyed after it: the server's thread is joined while
    // the bus still runs.
    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    Server server;
    Fake_Tree& t = server.tree;
    t.nodes[5].child_count = 3;
    t.nodes[30] = {.id = 30,
                   .parent = 5,
                   .index = 2,
                   .role = 51,
                   .name = "Volume",
                   .has_value = true,
                   .value = 40,
                   .value_max = 100,
                   .value_step = 1};
    // Three children listed for three claimed, so the reader's walk meets the slider with its
    // value as well.
    t.children[5] = {12, 13, 30};
    // Static so that the lambda below can reach it without a capture, as user_data still points at
    // the tree. Cleared because it would outlive a run when the test is repeated in one process.
    static std::vector<double> given;
    given.clear();
    // Records before deciding, so a value sent to an object that refuses it is seen as well.
    server.bridge.set_value = [](void*, std::uint64_t id, double v) {
        given.push_back(v);
        return id == 30;
    };
    // A refused action, so that the reader meets a false answer too.
    server.bridge.do_action = [](void*, std::uint64_t) { return false; };
    // Eleven bytes: four for "bad" and the space, two that are not UTF-8, a NUL, and four for
    // "name". The length is given because the literal would otherwise end at the NUL. The reader
    // is expected to count 11 characters, one for each byte.
    server.bridge.text = [](void*, std::uint64_t id, atspi::Text_Info& out) {
        out = {.text = std::string("bad \xff\xfe\0name", 11), .caret = 0};
        return id == 13;
    };
    // Starts the thread, so the tree and the procedures have to be complete before it.
    ASSERT_TRUE(server.start(true, a11y->address));
    // The reader runs as a process of its own, so a crash shows as an exit status and does not
    // take the test along. "Sample" is the root's name in the tree, and 250 is above the slider's
    // maximum of 100. The server's thread goes on answering while this one waits.
    testkit::Run_Result r = testkit::run(
        {"python3", (testkit::source_dir() / "sys/atspi/testing/libatspi_calls.py").string(), "Sample", "250"},
        {"AT_SPI_BUS_ADDRESS=" + a11y->address, "DBUS_SESSION_BUS_ADDRESS=" + a11y->session.address},
        std::chrono::milliseconds(180000));
    EXPECT_EQ(r.status, 0) << r.output;
    // The exit status alone could hide a script that stopped early; the last line shows that it
    // got to its end.
    EXPECT_TRUE(r.output.ends_with("done\n")) << r.output;
    // The library sent the value on each object, the one not a number as well.
    EXPECT_NE(std::ranges::find(given, 250.0), given.end()) << r.output;
    // Still 40 after the value was set: the procedure above accepts the number but does not change
    // the node.
    EXPECT_NE(r.output.find("get_current_value /org/a11y/atspi/accessible/30 ok 40.0"), std::string::npos) << r.output;
    // A text's bytes that are no character, and its NUL, are read as U+FFFD, one for one.
    EXPECT_NE(r.output.find("get_text /org/a11y/atspi/accessible/13 ok bad \uFFFD\uFFFD\uFFFDname\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("get_character_count /org/a11y/atspi/accessible/13 ok 11\n"), std::string::npos)
        << r.output;
}

// The interfaces of an introspection text, each with its properties' names and types.
std::map<std::string, std::map<std::string, std::string>> introspected(std::string_view xml) {
    std::map<std::string, std::map<std::string, std::string>> out;
    // Gives the text between the quotes after name=". The added 2 steps over the equals sign and
    // the opening quote. An attribute that is not there gives an empty string.
    auto attr = [](std::string_view tag, std::string_view name) {
        std::size_t at = tag.find(std::string(name) + "=\"");
        if (at == std::string_view::npos) return std::string();
        at += name.size() + 2;
        return std::string(tag.substr(at, tag.find('"', at) - at));
    };
    // The interface whose properties are being read. A property tag belongs to the last interface
    // opened before it, which holds because interfaces do not nest in this format.
    std::string current;
    // A plain scan from one < to the next, enough for the text the server writes: it counts on
    // double quotes and on no > inside an attribute.
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        std::string_view tag = xml.substr(at, xml.find('>', at) - at);
        // Looking the name up in the map also creates its entry, so an interface without
        // properties is listed too, with an empty map. The counts compared in the test depend on
        // that. The space in the prefix keeps longer tag names out.
        if (tag.starts_with("<interface ")) out[current = attr(tag, "name")];
        if (tag.starts_with("<property ")) out[current][attr(tag, "name")] = attr(tag, "type");
    }
    return out;
}

TEST_F(Object_Server, introspection_lists_each_interface_with_the_properties_it_answers) {
    add_list(server);
    add_table(server);
    // Gives the label a value text, and the procedure below a text, so that the properties of both
    // interfaces have something to answer.
    server.tree.nodes[13].value_text = "half";
    server.bridge.text = [](void*, std::uint64_t id, atspi::Text_Info& out) {
        out = {.text = "half"};
        return id == 13;
    };
    for (std::string path :
         {"/org/a11y/atspi/accessible/root", "/org/a11y/atspi/accessible/12", "/org/a11y/atspi/accessible/13",
          "/org/a11y/atspi/accessible/20", "/org/a11y/atspi/accessible/40", "/org/a11y/atspi/accessible/49"}) {
        dbus::Value xml = client.value(path, "org.freedesktop.DBus.Introspectable", "Introspect");
        auto listed = introspected(dbus::as_string(xml).value_or(""));
        dbus::Value v = client.value(path, acc, "GetInterfaces");
        // These two are served on each object tested here and show in its introspection, but
        // GetInterfaces does not name them, so they are added by hand.
        std::vector<std::string> served = {"org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable"};
        for (auto i : dbus::as_strings(v).value_or(std::vector<std::string_view>{})) served.emplace_back(i);
        // Equal counts here, and each served interface found in the loop below, make the two sets
        // the same: nothing is listed that is not served.
        EXPECT_EQ(listed.size(), served.size()) << path;
        for (const std::string& i : served) {
            ASSERT_TRUE(listed.contains(i)) << path << " " << i;
            // Every property listed is answered, with the type listed, and GetAll has them all.
            dbus::Value all = client.value(path, props, "GetAll", {i});
            const auto* dict = dbus::as<dbus::Dict>(all);
            ASSERT_TRUE(dict) << path << " " << i;
            EXPECT_EQ(dict->entries.size(), listed[i].size()) << path << " " << i;
            for (const auto& [name, type] : listed[i]) {
                dbus::Value got = client.value(path, props, "Get", {i, name});
                // Get answers a variant; the value inside it is what has to have the listed type,
                // so its signature is worked out from that.
                const auto* var = std::get_if<dbus::Variant>(&got);
                std::string sig;
                EXPECT_TRUE(var && var->value && dbus::value_signature(sig, *var->value, 0) && sig == type)
                    << path << " " << i << "." << name << " " << sig;
            }
        }
    }
    // The loop compares the server's answers only with each other and would pass if a property
    // were gone from all of them. This one is held against a fixed expectation: Action has
    // NActions, an i32, and nothing else.
    auto listed = introspected(dbus::as_string(client.value("/org/a11y/atspi/accessible/12",
                                                            "org.freedesktop.DBus.Introspectable", "Introspect"))
                                   .value_or(""));
    EXPECT_EQ(listed["org.a11y.atspi.Action"], (std::map<std::string, std::string>{{"NActions", "i"}}));
}

}  // namespace

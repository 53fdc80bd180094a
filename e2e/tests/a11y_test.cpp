// A toolkit program read and operated as a screen reader does: the sample runs in the
// software compositor with the real accessibility bus launcher and registry on a private
// session bus, and the test walks its objects over the accessibility bus.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "e2e/tests/drive.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

namespace a11y_test {

using namespace e2e;
using atspi::testing::ask;
using atspi::testing::Object;
using atspi::testing::objects_of;
using atspi::testing::string_of;

namespace {

// Serves both as the interface of the calls below and as the interface argument when one of its
// properties is read.
constexpr std::string_view accessible = "org.a11y.atspi.Accessible";

// What a reader learns of one object.
struct Seen {
    Object at;
    std::string role, name;
    // The two 32-bit words of a GetState reply joined into one set, tested with has().
    std::uint64_t states = 0;
    std::vector<std::string> interfaces;
    // 0 for the object a walk starts from, one more per level below it.
    int depth = 0;
};

bool has(const Seen& s, atspi::State st) {
    return (s.states & atspi::bit(st)) != 0;
}

// The reply holds an array of 32-bit words, low word first. Word i is shifted by 32 * i, so bit 8
// of the second word becomes bit 40. A reply of another shape gives 0, which has() reads as no
// state set.
std::uint64_t states_of(const std::vector<dbus::Value>& body) {
    std::uint64_t out = 0;
    if (body.size() != 1) return out;
    if (const auto* a = dbus::as<dbus::Array>(body[0]))
        for (std::size_t i = 0; i < a->items.size() && i < 2; ++i)
            if (const auto* w = dbus::as<std::uint32_t>(a->items[i])) out |= std::uint64_t(*w) << (32 * i);
    return out;
}

// Asks four separate questions, so the answers are a snapshot that may straddle a change in the
// program. To see a newer state, look again.
Seen look(dbus::Connection& c, const Object& o, int depth) {
    Seen s{.at = o, .depth = depth};
    s.role = string_of(ask(c, o, accessible, "GetRoleName"));
    // The name is a property, not a method, so it is read through the standard Properties
    // interface.
    s.name =
        string_of(ask(c, o, "org.freedesktop.DBus.Properties", "Get", {std::string(accessible), std::string("Name")}));
    s.states = states_of(ask(c, o, accessible, "GetState"));
    auto ifaces = ask(c, o, accessible, "GetInterfaces");
    if (ifaces.size() == 1)
        if (auto list = dbus::as_strings(ifaces[0]))
            for (std::string_view i : *list) s.interfaces.emplace_back(i);
    return s;
}

// Every object under `root`, depth first, as a reader walks it.
std::vector<Seen> walk(dbus::Connection& c, const Object& root) {
    // Parents are recorded before their children, so the first entry is the root itself.
    std::vector<Seen> out;
    std::function<void(const Object&, int)> go = [&](const Object& o, int depth) {
        out.push_back(look(c, o, depth));
        // Bounds the walk should the tree loop or run away. An object at depth 33 is still
        // recorded but not asked for children. The check follows the push, so siblings pending in
        // outer loops can carry the list somewhat past 2000.
        if (depth > 32 || out.size() > 2000) return;
        for (const Object& k : objects_of(ask(c, o, accessible, "GetChildren"))) go(k, depth + 1);
    };
    go(root, 0);
    return out;
}

// The tree as indented text, two spaces a level, shown when a test fails.
std::string listing(const std::vector<Seen>& all) {
    std::string out;
    for (const Seen& s : all)
        out += std::string(std::size_t(s.depth) * 2, ' ') + s.role + " \"" + s.name + "\" " + s.at.path + "\n";
    return out;
}

// First exact match of both role and name in walk order, or null. The pointer leads into `all`, so
// it dies when that vector is filled again.
const Seen* find(const std::vector<Seen>& all, std::string_view role, std::string_view name) {
    auto it = std::ranges::find_if(all, [&](const Seen& s) { return s.role == role && s.name == name; });
    return it == all.end() ? nullptr : &*it;
}

// The program's signals as a reader on the accessibility bus hears them.
struct Listener {
    dbus::Connection_Ptr conn;
    // Grows while connected and is not cleared, so wait() also finds signals that arrived before
    // it was called.
    std::vector<dbus::Message> heard;
    // `from` is the program's name on the bus. The handler keeps `this`, so the listener must stay
    // where it is once started.
    bool start(const std::string& address, const std::string& from) {
        auto c = dbus::connect_address(address, 5000);
        if (!c) return false;
        conn = std::move(*c);
        // A bus delivers broadcast signals to connections that asked for them. The reply is
        // awaited, so what the test triggers after start() is already routed here.
        dbus::Message match = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "AddMatch", {std::string("type='signal',sender='" + from + "'")});
        if (dbus::call(*conn, match, 5000).error != dbus::Error::None) return false;
        dbus::on_signal(
            *conn, "", "",
            [](dbus::Connection&, const dbus::Message& m, void* u) { static_cast<Listener*>(u)->heard.push_back(m); },
            this, "", from);
        return true;
    }
    // Waits for a signal of this member from this path; the first one heard.
    const dbus::Message* wait(std::string_view member, std::string_view path, std::string_view detail = {}) {
        const dbus::Message* found = nullptr;
        testkit::wait_for(
            [&] {
                // The poll sleeps up to 20 ms so that the loop does not spin. Dispatching then
                // runs the handler, which appends to `heard`, and the whole list is searched again
                // from its start.
                pollfd p{.fd = conn->fd, .events = POLLIN};
                ::poll(&p, 1, 20);
                dbus::dispatch(*conn);
                for (const dbus::Message& m : heard)
                    if (m.member == member && m.path == path &&
                        (detail.empty() || (!m.body.empty() && dbus::as_string(m.body[0]).value_or("") == detail))) {
                        // Points into `heard`, which a later wait() may reallocate: read the
                        // message before waiting for another.
                        found = &m;
                        break;
                    }
                return found != nullptr;
            },
            std::chrono::seconds(30));
        // Null if nothing matched within the 30 seconds.
        return found;
    }
    std::string said() const {
        std::string out;
        for (const dbus::Message& m : heard) out += m.interface + "." + m.member + " " + m.path + "\n";
        return out;
    }
};

// The sample running with accessibility on, a reader connected to the accessibility bus,
// and the program's application object as the registry lists it.
struct Reading {
    // Members are destroyed in reverse order, so the session goes before the bus its program talks
    // to.
    atspi::testing::Accessibility_Bus bus;
    Session session;
    Window win;
    dbus::Connection_Ptr reader;
    Object app;
};

// The order matters: the bus comes first because its address goes into the sample's environment,
// and the registry is searched once the sample says it has registered. A failure returns nothing,
// with the reason in `error`.
std::optional<Reading> start_reading(std::string& error) {
    auto bus = atspi::testing::start_accessibility_bus();
    if (!bus) {
        error = bus.error();
        return std::nullopt;
    }
    auto s = start_session(error);
    if (!s) return std::nullopt;
    if (!run_app(*s, {(bin_dir() / "toolkit-sample").string()},
                 {"DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"}, error))
        return std::nullopt;
    auto win = wait_window(*s, "org.tanvo.ToolkitSample");
    if (!win || !s->wait_log("registered with the accessibility registry")) {
        error = "the sample did not come up with accessibility:\n" + s->log();
        return std::nullopt;
    }
    auto reader = dbus::connect_address(bus->address, 5000);
    if (!reader) {
        error = "no connection to the accessibility bus";
        return std::nullopt;
    }
    // Polled until an object with the application role appears among the registry's children. With
    // several, the last would win; the bus is private to this test.
    std::optional<Object> app;
    testkit::wait_for(
        [&] {
            for (const Object& o : objects_of(ask(**reader, {"org.a11y.atspi.Registry", std::string(atspi::root_path)},
                                                  accessible, "GetChildren")))
                if (string_of(ask(**reader, o, accessible, "GetRoleName")) == "application") app = o;
            return app.has_value();
        },
        std::chrono::seconds(30));
    if (!app) {
        error = "the registry lists no application";
        return std::nullopt;
    }
    return Reading{std::move(*bus), std::move(*s), *win, std::move(*reader), *app};
}

}  // namespace

// Checks what a reader is told about the tree, the button's place and its parent, then acts
// through the same interface and follows the effect to the sample's output.
TEST(Accessibility_End_To_End, a_reader_sees_the_samples_window_and_widgets_and_clicks_its_button) {
    std::string error;
    auto r = start_reading(error);
    ASSERT_TRUE(r) << error;
    Session* s = &r->session;
    dbus::Connection& c = *r->reader;
    // The registry lists the program; its root is the application.
    std::optional<Object> app = r->app;
    EXPECT_EQ(app->path, atspi::root_path);

    // Wait until the window's widgets are there (the first view is built after start-up).
    std::vector<Seen> all;
    // Each try walks the tree afresh, and the last walk stays in `all`. The pointers taken below
    // lead into it, so they are fetched after the loop.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            all = walk(c, *app);
            return find(all, "push button", "Greet") != nullptr;
        },
        std::chrono::seconds(30)))
        << listing(all) << s->log();
    SCOPED_TRACE(listing(all));
    EXPECT_EQ(all[0].name, "Toolkit sample");
    const Seen* frame = find(all, "frame", "Toolkit sample");
    ASSERT_NE(frame, nullptr);
    // The window is a direct child of the application.
    EXPECT_EQ(frame->depth, 1);
    EXPECT_TRUE(has(*frame, atspi::State::Showing));

    const Seen* greet = find(all, "push button", "Greet");
    ASSERT_NE(greet, nullptr);
    for (atspi::State st : {atspi::State::Enabled, atspi::State::Sensitive, atspi::State::Focusable,
                            atspi::State::Showing, atspi::State::Visible})
        EXPECT_TRUE(has(*greet, st)) << unsigned(st);
    EXPECT_NE(std::ranges::find(greet->interfaces, "org.a11y.atspi.Action"), greet->interfaces.end());
    EXPECT_TRUE(find(all, "push button", "More"));
    const Seen* words = find(all, "entry", "Words");
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(has(*words, atspi::State::Editable));
    EXPECT_TRUE(has(*words, atspi::State::Single_Line));
    EXPECT_NE(std::ranges::find(words->interfaces, "org.a11y.atspi.Text"), words->interfaces.end());
    // The button lies where the sample draws it: from x 16, inside the band y 64 … 112.
    auto ext = ask(c, greet->at, "org.a11y.atspi.Component", "GetExtents", {std::uint32_t{1}});
    ASSERT_EQ(ext.size(), 1u);
    // The reply is one struct of x, y, width and height, relative to the window, so where the
    // compositor placed the window does not matter.
    const dbus::Struct* box = dbus::as_struct(ext[0]);
    ASSERT_TRUE(box && box->fields.size() == 4);
    auto field = [&](int i) { return *dbus::as<std::int32_t>(box->fields[std::size_t(i)]); };
    EXPECT_EQ(field(0), 16);
    // The button is centred in its band: one 36 high, for example, would span y 70 to 106.
    EXPECT_GE(field(1), 64);
    EXPECT_LE(field(1) + field(3), 112);
    EXPECT_GT(field(2), 40);
    // The parent chain leads back to the window.
    auto parent =
        ask(c, greet->at, "org.freedesktop.DBus.Properties", "Get", {std::string(accessible), std::string("Parent")});
    ASSERT_EQ(parent.size(), 1u);
    // A property comes wrapped in a variant, which has to be opened before the object reference
    // can be read.
    auto up = atspi::testing::object_of(dbus::unwrap(parent[0]));
    ASSERT_TRUE(up);
    // The button's immediate parent is expected to be the window, with no layout row or column
    // between them.
    EXPECT_EQ(string_of(ask(c, *up, accessible, "GetRoleName")), "frame");

    // The reader's click reaches the program as the user's would.
    auto names = ask(c, greet->at, "org.a11y.atspi.Action", "GetName", {std::int32_t{0}});
    EXPECT_EQ(string_of(names), "click");
    auto done = ask(c, greet->at, "org.a11y.atspi.Action", "DoAction", {std::int32_t{0}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(*dbus::as<bool>(done[0]));
    // The action's true result tells that it was accepted; this line shows that update() ran and
    // raised the count from 0 to 1.
    EXPECT_TRUE(s->wait_log("sample: clicked 1")) << s->log();
    dbus::disconnect(r->reader);
}

// Follows one field through focus, typing and reading back, comparing the signals sent with the
// answers to direct questions.
TEST(Accessibility_End_To_End, a_reader_hears_the_focus_and_the_typing_and_reads_the_text) {
    std::string error;
    auto r = start_reading(error);
    ASSERT_TRUE(r) << error;
    Session* s = &r->session;
    Window* win = &r->win;
    dbus::Connection& c = *r->reader;
    std::optional<Object> app = r->app;
    std::vector<Seen> all;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            all = walk(c, *app);
            return find(all, "entry", "Words") != nullptr;
        },
        std::chrono::seconds(30)))
        << listing(all);
    // Copied out, so it does not depend on `all`.
    Object words = find(all, "entry", "Words")->at;
    Listener ear;
    // Listening starts before the focus moves, so the signals that follow are caught.
    ASSERT_TRUE(ear.start(r->bus.address, app->bus));

    // The window holds the keyboard (a click on its label gives it), then the reader moves
    // the focus.
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    auto keyboard = comptest::virtual_keyboard(*client);
    const Seen* frame = find(all, "frame", "Toolkit sample");
    ASSERT_NE(frame, nullptr);
    // 30 below the window's top falls in the label's band, y 16 to 56, so the click presses no
    // control.
    click(*pointer, win->x + 200, win->y + 30);
    EXPECT_TRUE(
        testkit::wait_for([&] { return has(look(c, frame->at, 1), atspi::State::Active); }, std::chrono::seconds(30)))
        << "the window never held the keyboard";
    auto grabbed = ask(c, words, "org.a11y.atspi.Component", "GrabFocus");
    ASSERT_EQ(grabbed.size(), 1u);
    EXPECT_TRUE(*dbus::as<bool>(grabbed[0]));
    // Focus is announced by two signals, and a reader may rely on either, so both are expected.
    EXPECT_TRUE(ear.wait("Focus", words.path)) << ear.said();
    EXPECT_TRUE(ear.wait("StateChanged", words.path, "focused")) << ear.said();

    for (std::uint32_t key : {KEY_H, KEY_I}) {
        keyboard->key(key, true);
        keyboard->key(key, false);
    }
    // The sample prints the whole text on a change, so this line means both keys have arrived.
    EXPECT_TRUE(s->wait_log("sample: text hi")) << s->log();
    const dbus::Message* typed = ear.wait("TextChanged", words.path, "insert");
    ASSERT_TRUE(typed) << ear.said();
    // The values used here are the kind of change, the position (1) and the inserted text (3).
    ASSERT_EQ(typed->body.size(), 5u);
    EXPECT_EQ(*dbus::as<std::int32_t>(typed->body[1]), 0) << "typed at the start";
    // The two keys may be reported as one insertion, "hi", or as two, starting with "h"; both
    // pass.
    EXPECT_TRUE(dbus::as_string(typed->body[3]).value_or("").starts_with("h"));
    EXPECT_TRUE(ear.wait("TextCaretMoved", words.path)) << ear.said();
    // An end offset of -1 means up to the end of the text.
    EXPECT_EQ(string_of(ask(c, words, "org.a11y.atspi.Text", "GetText", {std::int32_t{0}, std::int32_t{-1}})), "hi");
    auto caret = ask(c, words, "org.a11y.atspi.Text", "GetCaretOffset");
    ASSERT_EQ(caret.size(), 1u);
    // Two characters typed from offset 0 leave the caret at 2.
    EXPECT_EQ(*dbus::as<std::int32_t>(caret[0]), 2);
    dbus::disconnect(r->reader);
}

}  // namespace a11y_test

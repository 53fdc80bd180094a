// A toolkit program read and operated as a screen reader does: the sample runs in the
// software compositor with the real accessibility bus launcher and registry on a private
// session bus, and the test walks its objects over the accessibility bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "drive.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;
using atspi::testing::ask;
using atspi::testing::Object;
using atspi::testing::objects_of;
using atspi::testing::string_of;

namespace {

constexpr std::string_view accessible = "org.a11y.atspi.Accessible";

// What a reader learns of one object.
struct Seen {
    Object at;
    std::string role, name;
    std::uint64_t states = 0;
    std::vector<std::string> interfaces;
    int depth = 0;
};

bool has(const Seen& s, atspi::State st) {
    return (s.states & atspi::bit(st)) != 0;
}

std::uint64_t states_of(const std::vector<dbus::Value>& body) {
    std::uint64_t out = 0;
    if (body.size() != 1) return out;
    if (const auto* a = dbus::as<dbus::Array>(body[0]))
        for (std::size_t i = 0; i < a->items.size() && i < 2; ++i)
            if (const auto* w = dbus::as<std::uint32_t>(a->items[i])) out |= std::uint64_t(*w) << (32 * i);
    return out;
}

Seen look(dbus::Connection& c, const Object& o, int depth) {
    Seen s{.at = o, .depth = depth};
    s.role = string_of(ask(c, o, accessible, "GetRoleName"));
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
    std::vector<Seen> out;
    std::function<void(const Object&, int)> go = [&](const Object& o, int depth) {
        out.push_back(look(c, o, depth));
        if (depth > 32 || out.size() > 2000) return;
        for (const Object& k : objects_of(ask(c, o, accessible, "GetChildren"))) go(k, depth + 1);
    };
    go(root, 0);
    return out;
}

std::string listing(const std::vector<Seen>& all) {
    std::string out;
    for (const Seen& s : all)
        out += std::string(std::size_t(s.depth) * 2, ' ') + s.role + " \"" + s.name + "\" " + s.at.path + "\n";
    return out;
}

const Seen* find(const std::vector<Seen>& all, std::string_view role, std::string_view name) {
    auto it = std::ranges::find_if(all, [&](const Seen& s) { return s.role == role && s.name == name; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace

TEST(Accessibility_End_To_End, a_reader_sees_the_samples_window_and_widgets_and_clicks_its_button) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()},
                        {"DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"}, error))
        << error;
    auto win = wait_window(*s, "org.tanvo.ToolkitSample");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(s->wait_log("registered with the accessibility registry")) << s->log();

    auto reader = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(reader);
    dbus::Connection& c = **reader;
    // The registry lists the program; its root is the application.
    std::optional<Object> app;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            for (const Object& o : objects_of(
                     ask(c, {"org.a11y.atspi.Registry", std::string(atspi::root_path)}, accessible, "GetChildren")))
                if (string_of(ask(c, o, accessible, "GetRoleName")) == "application") app = o;
            return app.has_value();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(app->path, atspi::root_path);

    // Wait until the window's widgets are there (the first view is built after start-up).
    std::vector<Seen> all;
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
    const dbus::Struct* box = dbus::as_struct(ext[0]);
    ASSERT_TRUE(box && box->fields.size() == 4);
    auto field = [&](int i) { return *dbus::as<std::int32_t>(box->fields[std::size_t(i)]); };
    EXPECT_EQ(field(0), 16);
    EXPECT_GE(field(1), 64);
    EXPECT_LE(field(1) + field(3), 112);
    EXPECT_GT(field(2), 40);
    // The parent chain leads back to the window.
    auto parent =
        ask(c, greet->at, "org.freedesktop.DBus.Properties", "Get", {std::string(accessible), std::string("Parent")});
    ASSERT_EQ(parent.size(), 1u);
    auto up = atspi::testing::object_of(dbus::unwrap(parent[0]));
    ASSERT_TRUE(up);
    EXPECT_EQ(string_of(ask(c, *up, accessible, "GetRoleName")), "frame");

    // The reader's click reaches the program as the user's would.
    auto names = ask(c, greet->at, "org.a11y.atspi.Action", "GetName", {std::int32_t{0}});
    EXPECT_EQ(string_of(names), "click");
    auto done = ask(c, greet->at, "org.a11y.atspi.Action", "DoAction", {std::int32_t{0}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(*dbus::as<bool>(done[0]));
    EXPECT_TRUE(s->wait_log("sample: clicked 1")) << s->log();
    dbus::disconnect(*reader);
}

// A toolkit program's tray icon on a private session bus, beside a stand-in watcher: a tray
// host reads the item and its menu, and its clicks and choices reach the program as the
// messages it declared.
#include <gtest/gtest.h>

#include <map>

#include "e2e/tests/drive.hpp"
#include "sys/xdg/tests/fake_watcher.hpp"
#include "testkit/testkit.hpp"

namespace {

using dbus::Value;

// The ids of the menu's entries by label, from a layout node and its children.
void ids_by_label(const Value& node, std::map<std::string, std::int32_t>& out) {
    const dbus::Struct* s = dbus::as_struct(node);
    // A layout node is a struct of three fields: id, properties and children. Anything else is
    // passed over without a failure here, so a malformed node shows up later as a label absent
    // from the map.
    if (!s || s->fields.size() != 3) return;
    const auto* id = dbus::as<std::int32_t>(s->fields[0]);
    // Entries without a label add nothing. A label met again deeper in the tree replaces the
    // earlier id, as a node is read before its children.
    if (const auto* props = dbus::as<dbus::Dict>(s->fields[1]))
        for (const dbus::Dict_Entry& e : props->entries)
            if (dbus::as_string(e.key) == "label" && id) out[std::string(dbus::as_string(e.value).value_or(""))] = *id;
    if (const auto* kids = dbus::as<dbus::Array>(s->fields[2]))
        for (const Value& k : kids->items) ids_by_label(k, out);
}

}  // namespace

TEST(Toolkit_End_To_End, ATrayIconShowsItsPicturesAndMenuAndItsChoicesReachTheProgram) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus.has_value()) << bus.error();
    // The watcher has to be on the bus before the program starts, so that the tray item finds it
    // to register with.
    xdg_test::Fake_Watcher watcher;
    ASSERT_TRUE(watcher.start(bus->address));
    std::string error;
    auto s = e2e::start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "toolkit-sample").string(), "--tray"},
                             {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}, error))
        << error;
    // The watcher's list is read once below, with no wait of its own, so this line of the log has
    // to come first.
    ASSERT_TRUE(s->wait_log("sample: chose tray hosted")) << s->log();
    std::vector<std::string> items = watcher.registered();
    ASSERT_EQ(items.size(), 1u);
    // The bus name carries the process id and a counter: for pid 4321 it is
    // org.kde.StatusNotifierItem-4321-1.
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(s->app.pid) + "-1";
    EXPECT_EQ(items[0], item);

    auto host = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(host.has_value());
    // A failed call is reported under its member's name but doesn't end the test: the reply is
    // returned all the same, so callers check the body before they index it.
    auto call = [&](const char* path, const char* interface, const char* member, std::vector<Value> body) {
        dbus::Message m = dbus::method_call(item, path, interface, member, std::move(body));
        dbus::Call_Result r = dbus::call(**host, m, 10000);
        EXPECT_EQ(r.error, dbus::Error::None) << member << ": " << dbus::error_text(r.reply);
        return r.reply;
    };
    auto property = [&](const char* name) {
        dbus::Message r = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               {Value(std::string("org.kde.StatusNotifierItem")), Value(std::string(name))});
        return r.body.empty() ? Value() : r.body[0];
    };
    EXPECT_EQ(dbus::as_string(property("Title")), "Toolkit sample");
    EXPECT_EQ(dbus::as_string(property("Id")), "org.tanvo.ToolkitSample") << "the program's application id";

    // The built-in icon, drawn by the toolkit at four sizes, each pixel four bytes.
    Value pixmaps = property("IconPixmap");
    // The pointer leads into pixmaps, so that value is kept in a variable for as long as the loop
    // runs.
    const auto* list = dbus::as<dbus::Array>(pixmaps);
    ASSERT_TRUE(list);
    std::vector<int> sizes;
    for (const Value& p : list->items) {
        const dbus::Struct* px = dbus::as_struct(p);
        ASSERT_TRUE(px && px->fields.size() == 3);
        int w = *dbus::as<std::int32_t>(px->fields[0]), h = *dbus::as<std::int32_t>(px->fields[1]);
        auto bytes = dbus::as_bytes(px->fields[2]);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), std::size_t(4 * w * h));
        int drawn = 0;
        // Each step of four lands on one pixel's alpha byte, and the comparison adds 1 where it
        // isn't zero. At 16 pixels square that is 256 pixels in 1024 bytes.
        for (std::size_t i = 0; i < bytes->size(); i += 4) drawn += (*bytes)[i] != 0;  // alpha comes first
        EXPECT_GT(drawn, 0) << w << " pixels square";
        // Together the two bounds ask for a shape on a clear ground: an empty picture counts 0 and
        // a filled square w * h, and either one fails.
        EXPECT_LT(drawn, w * h) << w << " pixels square";
        sizes.push_back(w);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 32, 44}));

    // Parent 0 is the menu's root, depth -1 asks for every level, so submenus come too, and an
    // empty list of names asks for all properties.
    dbus::Message layout =
        call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
             {Value(std::int32_t{0}), Value(std::int32_t{-1}), dbus::Array{.sig = "s", .items = {}}});
    ASSERT_EQ(layout.body.size(), 2u);
    std::map<std::string, std::int32_t> ids;
    ids_by_label(layout.body[1], ids);
    // The whole map is compared, so an extra labelled entry fails as a missing one does. An entry
    // with id 3 and no label would not show here.
    EXPECT_EQ(ids, (std::map<std::string, std::int32_t>{{"Greet", 1}, {"Off", 2}, {"More", 4}, {"Deep", 5}}));

    // The call's check covers only that the event was answered without an error. Whether the
    // program acted on it is read from its log.
    auto choose = [&](std::int32_t id) {
        (void)call(
            "/MenuBar", "com.canonical.dbusmenu", "Event",
            {Value(id), Value(std::string("clicked")), dbus::variant(Value(std::int32_t{0})), Value(std::uint32_t{0})});
    };
    choose(ids["Deep"]);
    EXPECT_TRUE(s->wait_log("sample: chose tray deep")) << s->log();
    choose(ids["Off"]);  // disabled: nothing comes of it
    (void)call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
               {Value(std::int32_t{0}), Value(std::int32_t{0})});
    EXPECT_TRUE(s->wait_log("sample: chose tray click")) << s->log();
    choose(ids["Greet"]);
    EXPECT_TRUE(s->wait_log("sample: chose tray greet")) << s->log();
    // Nothing marks the end of a choice that does nothing, so this is checked last: the click and
    // Greet were sent after Off and have been waited for by now.
    EXPECT_FALSE(s->log_has("chose tray off")) << s->log();
}

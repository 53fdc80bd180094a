// The tray item and its menu on a private bus, with a stand-in watcher and a tray host that
// calls the item and listens to its signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <memory_resource>

#include "sys/xdg/tests/fake_watcher.hpp"
#include "sys/xdg/xdg.hpp"
#include "testkit/testkit.hpp"

namespace {

using dbus::Value;
using platform::Tray_Event;
using platform::Tray_Item;
using Strings = std::vector<std::string>;

struct Tray_Seen {
    std::uint64_t tag;
    Tray_Event kind;
    std::uint32_t id;
    friend bool operator==(const Tray_Seen&, const Tray_Seen&) = default;
    friend void PrintTo(const Tray_Seen& t, std::ostream* os) {
        static constexpr const char* kinds[] = {"Hosted", "Gone", "Clicked", "Chosen"};
        *os << t.tag << " " << kinds[int(t.kind)] << " " << t.id;
    }
};

struct Heard {
    std::string path, member;
    std::vector<Value> body;
};

struct Answer {
    bool done = false;
    dbus::Error error = dbus::Error::None;
    dbus::Message reply;
};

// A menu with a submenu, a disabled entry, a separator and two check entries.
std::vector<Tray_Item> sample_menu() {
    return {{.id = 1, .label = "Open"},
            {.id = 2,
             .label = "Recent",
             .children = {{.id = 3, .label = "a.txt"}, {.id = 4, .label = "b.txt", .disabled = true}}},
            {.id = 5, .separator = true},
            {.id = 6, .label = "Mute", .checked = true},
            {.id = 7, .label = "Shuffle", .checked = false}};
}

platform::Tray_Icon sample_icon() {
    return {.tag = 7,
            .title = "Player",
            .tooltip = "Nothing playing",
            .icon_name = "audio-x-generic",
            .pixmaps = {{.width = 2, .height = 1, .pixels = {0x80FF0000u, 0x00000001u}}},
            .menu = sample_menu()};
}

// A value as short text: strings bare, dictionaries as {key=value,…}, structs as (…), arrays as […].
std::string show(const Value& v) {
    const Value& u = dbus::unwrap(v);
    if (auto t = dbus::as_string(u)) return std::string(*t);
    if (auto t = dbus::as_object_path(u)) return std::string(*t);
    if (const bool* b = std::get_if<bool>(&u)) return *b ? "true" : "false";
    if (const auto* i = std::get_if<std::int32_t>(&u)) return std::to_string(*i);
    if (const auto* n = std::get_if<std::uint32_t>(&u)) return std::to_string(*n) + "u";
    if (const auto* bytes = std::get_if<dbus::Bytes>(&u)) {
        std::string out;
        for (std::uint8_t x : *bytes) out += (out.empty() ? "" : " ") + std::to_string(x);
        return "<" + out + ">";
    }
    std::string out;
    auto list = [&](const std::vector<Value>& items, const char* open, const char* close) {
        out = open;
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + show(items[i]);
        return out + close;
    };
    if (const auto* d = std::get_if<dbus::Dict>(&u)) {
        out = "{";
        for (std::size_t i = 0; i < d->entries.size(); ++i)
            out += (i ? "," : "") + show(d->entries[i].key) + "=" + show(d->entries[i].value);
        return out + "}";
    }
    if (const auto* s = std::get_if<dbus::Struct>(&u)) return list(s->fields, "(", ")");
    if (const auto* a = std::get_if<dbus::Array>(&u)) return list(a->items, "[", "]");
    return "?";
}

struct Tray : ::testing::Test {
    testkit::Dbus_Session session;
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::vector<platform::Event> events;
    xdg::State s;
    std::unique_ptr<xdg_test::Fake_Watcher> watcher;
    dbus::Connection_Ptr host;  // a tray host: calls the item and hears its signals
    std::vector<Heard> heard;

    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b.has_value()) << b.error();
        session = std::move(*b);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
    }
    void TearDown() override { xdg::shutdown(s); }

    void start_watcher(bool with_host = true, bool refusing = false) {
        watcher = std::make_unique<xdg_test::Fake_Watcher>();
        ASSERT_TRUE(watcher->start(session.address, with_host, refusing));
    }
    void stop_watcher() { watcher.reset(); }

    void begin(bool with_watcher = true, bool with_host = true, bool refusing = false) {
        if (with_watcher) start_watcher(with_host, refusing);
        s.events = &events;
        s.allocator = std::pmr::get_default_resource();
        s.event_allocator = &arena;
        s.name = "org.tanvo.Test";
        xdg::init(s);
        ASSERT_TRUE(s.conn);
        auto c = dbus::connect_address(session.address, 5000);
        ASSERT_TRUE(c.has_value());
        host = std::move(*c);
        dbus::Message match = bus_call("AddMatch", {Value("type='signal',sender='" + s.conn->unique_name + "'")});
        ASSERT_EQ(dbus::call(*host, match, 5000).error, dbus::Error::None);
        dbus::on_signal(
            *host, {}, {},
            [](dbus::Connection&, const dbus::Message& m, void* self) {
                static_cast<Tray*>(self)->heard.push_back({m.path, m.member, m.body});
            },
            this, {}, s.conn->unique_name);
    }

    std::string item_name() const { return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-7"; }

    static dbus::Message bus_call(std::string member, std::vector<Value> body) {
        return dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 std::move(member), std::move(body));
    }

    // Pumps the services and the host, as a loop with both would, until `done` holds.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            xdg::dispatch_queued(s);
            if (!host->queue.empty()) dbus::dispatch(*host);
            pollfd p[2] = {{xdg::fd(s), POLLIN, 0}, {host->fd, POLLIN, 0}};
            ::poll(p, 2, 10);
            if (p[0].revents) xdg::dispatch(s);
            if (p[1].revents) dbus::dispatch(*host);
        }
        return true;
    }

    // The host calls the item's connection and waits for the answer.
    Answer ask(const char* path, const char* interface, const char* member, std::vector<Value> body = {}) {
        Answer a;
        dbus::Message m = dbus::method_call(s.conn->unique_name, path, interface, member, std::move(body));
        auto serial = dbus::call_async(
            *host, m,
            [](dbus::Connection&, const dbus::Message* reply, dbus::Error error, void* user) {
                auto& a = *static_cast<Answer*>(user);
                a.done = true;
                a.error = error;
                if (reply) a.reply = *reply;
            },
            &a);
        EXPECT_TRUE(serial.has_value());
        if (!serial || !pump([&] { return a.done; })) {
            if (serial) host->pending.erase(*serial);
            ADD_FAILURE() << member << " got no answer";
        }
        return a;
    }
    Answer get(const char* interface, const char* property) {
        return ask("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                   {Value(std::string(interface)), Value(std::string(property))});
    }
    std::string item_prop(const char* property) {
        Answer a = get("org.kde.StatusNotifierItem", property);
        return a.reply.body.empty() ? "(none)" : show(a.reply.body[0]);
    }
    std::string layout(std::int32_t parent, std::int32_t depth) {
        Answer a = ask("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                       {Value(parent), Value(depth), dbus::Array{.sig = "s", .items = {}}});
        return a.reply.body.size() == 2 ? show(a.reply.body[0]) + " " + show(a.reply.body[1]) : "(none)";
    }
    // Every signal the item sent before this returns is heard: the host's call is answered
    // after them. Gives their names with their values, and forgets them.
    Strings signals() {
        (void)get("com.canonical.dbusmenu", "Version");
        Strings out;
        for (const Heard& h : heard) {
            std::string line = h.member;
            for (const Value& v : h.body) line += " " + show(v);
            out.push_back(line);
        }
        heard.clear();
        return out;
    }
    std::vector<Tray_Seen> tray_events() {
        std::vector<Tray_Seen> out;
        for (const auto& e : events)
            if (auto* t = std::get_if<platform::Ev_Tray>(&e)) out.push_back({t->tag, t->kind, t->id});
        events.clear();
        return out;
    }
    bool name_owned(const std::string& name) {
        dbus::Message m = bus_call("NameHasOwner", {Value(name)});
        dbus::Call_Result r = dbus::call(*host, m, 5000);
        const bool* b = r.reply.body.empty() ? nullptr : dbus::as<bool>(r.reply.body[0]);
        return b && *b;
    }
};

TEST_F(Tray, FirstPlacementRegistersTheItemAndAnnouncesEverything) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    EXPECT_EQ(watcher->registered(), Strings{item_name()});
    EXPECT_TRUE(name_owned(item_name()));
    EXPECT_EQ(tray_events(), (std::vector<Tray_Seen>{{7, Tray_Event::Hosted, 0}}));
    EXPECT_EQ(signals(), (Strings{"NewIcon", "NewToolTip", "NewTitle", "NewStatus Active", "LayoutUpdated 1u 0"}));

    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    EXPECT_EQ(signals(), Strings{}) << "an unchanged declaration sends nothing";
    EXPECT_EQ(watcher->registered().size(), 1u) << "nor registers again";
    EXPECT_EQ(tray_events(), std::vector<Tray_Seen>{});
}

TEST_F(Tray, ItemPropertiesAnswerTheDeclaration) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    Answer all = ask("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                     {Value(std::string("org.kde.StatusNotifierItem"))});
    ASSERT_EQ(all.reply.body.size(), 1u);
    EXPECT_EQ(show(all.reply.body[0]),
              "{Category=ApplicationStatus,Id=org.tanvo.Test,Title=Player,Status=Active,IconName=audio-x-generic,"
              "IconPixmap=[(2 1 <128 255 0 0 0 0 0 1>)],OverlayIconName=,AttentionIconName=,AttentionIconPixmap=[],"
              "ToolTip=( [] Nothing playing ),ItemIsMenu=false,Menu=/MenuBar,WindowId=0,IconThemePath=}");

    Answer unknown = get("org.kde.StatusNotifierItem", "Nope");
    EXPECT_EQ(unknown.error, dbus::Error::Remote);
    EXPECT_EQ(unknown.reply.error_name, "org.freedesktop.DBus.Error.UnknownProperty");
    EXPECT_EQ(dbus::error_text(unknown.reply), "Nope");

    platform::Tray_Icon quiet = sample_icon();
    quiet.title.clear();
    quiet.attention = true;
    ASSERT_TRUE(xdg::tray_set(s, quiet));
    EXPECT_EQ(item_prop("Title"), "org.tanvo.Test") << "an untitled item goes by its id";
    EXPECT_EQ(item_prop("Status"), "NeedsAttention");
    s.name.clear();
    EXPECT_EQ(item_prop("Id"), "veska");
    EXPECT_EQ(item_prop("Title"), "veska");

    // Any other interface names the menu object.
    Answer version = get("com.canonical.dbusmenu", "Version");
    ASSERT_EQ(version.reply.body.size(), 1u);
    EXPECT_EQ(version.reply.signature, "v");
    EXPECT_EQ(show(version.reply.body[0]), "3u");
    for (std::vector<Value> args :
         {std::vector<Value>{Value(std::string("com.canonical.dbusmenu"))}, std::vector<Value>{}}) {
        Answer menu = ask("/MenuBar", "org.freedesktop.DBus.Properties", "GetAll", std::move(args));
        ASSERT_EQ(menu.reply.body.size(), 1u);
        EXPECT_EQ(show(menu.reply.body[0]), "{Version=3u,Status=normal,TextDirection=ltr,IconThemePath=[]}");
    }
}

TEST_F(Tray, EachChangeSendsOnlyItsSignals) {
    begin();
    platform::Tray_Icon d = sample_icon();
    ASSERT_TRUE(xdg::tray_set(s, d));
    (void)signals();
    struct Case {
        const char* what;
        std::function<void(platform::Tray_Icon&)> change;
        Strings heard;
    };
    const Case cases[] = {
        {"the icon name", [](auto& d) { d.icon_name = "audio-volume-high"; }, {"NewIcon", "NewToolTip"}},
        {"one pixel", [](auto& d) { d.pixmaps[0].pixels[1] = 0xFF000001u; }, {"NewIcon"}},
        {"a pixmap more", [](auto& d) { d.pixmaps.push_back({.width = 1, .height = 1, .pixels = {0}}); }, {"NewIcon"}},
        {"the tooltip", [](auto& d) { d.tooltip = "Playing"; }, {"NewToolTip"}},
        {"the title", [](auto& d) { d.title = "Music"; }, {"NewTitle"}},
        {"attention", [](auto& d) { d.attention = true; }, {"NewStatus NeedsAttention"}},
        {"a label", [](auto& d) { d.menu[0].label = "Open…"; }, {"ItemsPropertiesUpdated [(1 {label=Open…})] []"}},
        {"a nested entry enabled",
         [](auto& d) { d.menu[1].children[1].disabled = false; },
         {"ItemsPropertiesUpdated [(4 {label=b.txt})] []"}},
        {"two check marks",
         [](auto& d) {
             d.menu[3].checked = false;
             d.menu[4].checked = true;
         },
         {"ItemsPropertiesUpdated [(6 {label=Mute,toggle-type=checkmark,toggle-state=0}) "
          "(7 {label=Shuffle,toggle-type=checkmark,toggle-state=1})] []"}},
        {"only an entry's icon", [](auto& d) { d.menu[0].pixmaps = {{.width = 1, .height = 1, .pixels = {1}}}; }, {}},
        {"an entry more", [](auto& d) { d.menu.push_back({.id = 8, .label = "Quit"}); }, {"LayoutUpdated 2u 0"}},
        {"an id", [](auto& d) { d.menu[0].id = 9; }, {"LayoutUpdated 3u 0"}},
        {"an entry into a separator", [](auto& d) { d.menu[0].separator = true; }, {"LayoutUpdated 4u 0"}},
        {"a check entry into a plain one", [](auto& d) { d.menu[3].checked.reset(); }, {"LayoutUpdated 5u 0"}},
        {"a submenu emptied", [](auto& d) { d.menu[1].children.clear(); }, {"LayoutUpdated 6u 0"}},
        {"nothing", [](auto&) {}, {}},
    };
    for (const Case& c : cases) {
        c.change(d);
        EXPECT_TRUE(xdg::tray_set(s, d)) << c.what;
        EXPECT_EQ(signals(), c.heard) << c.what;
    }
    EXPECT_EQ(layout(0, 0).substr(0, 3), "6u ") << "the layout carries the last revision";
}

TEST_F(Tray, MenuLayoutAndEntryProperties) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    const std::string whole =
        "1u (0 {children-display=submenu} [(1 {label=Open} []) "
        "(2 {label=Recent,children-display=submenu} [(3 {label=a.txt} []) (4 {label=b.txt,enabled=false} [])]) "
        "(5 {type=separator} []) (6 {label=Mute,toggle-type=checkmark,toggle-state=1} []) "
        "(7 {label=Shuffle,toggle-type=checkmark,toggle-state=0} [])])";
    EXPECT_EQ(layout(0, -1), whole);
    EXPECT_EQ(layout(0, 0), whole);
    EXPECT_EQ(layout(0, 1),
              "1u (0 {children-display=submenu} [(1 {label=Open} []) (2 {label=Recent,children-display=submenu} []) "
              "(5 {type=separator} []) (6 {label=Mute,toggle-type=checkmark,toggle-state=1} []) "
              "(7 {label=Shuffle,toggle-type=checkmark,toggle-state=0} [])])");
    EXPECT_EQ(layout(2, 0), "1u (2 {label=Recent,children-display=submenu} [])");
    EXPECT_EQ(layout(2, -1),
              "1u (2 {label=Recent,children-display=submenu} [(3 {label=a.txt} []) "
              "(4 {label=b.txt,enabled=false} [])])");
    EXPECT_EQ(layout(2, INT32_MIN), layout(2, -1)) << "any negative depth is the whole subtree";
    EXPECT_EQ(layout(99, -1), "1u (99 {} [])");

    Answer group =
        ask("/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
            {dbus::Array{.sig = "i", .items = {Value(std::int32_t{2})}}, dbus::Array{.sig = "s", .items = {}}});
    ASSERT_EQ(group.reply.body.size(), 1u);
    EXPECT_EQ(show(group.reply.body[0]),
              "[(1 {label=Open}) (2 {label=Recent,children-display=submenu}) (3 {label=a.txt}) "
              "(4 {label=b.txt,enabled=false}) (5 {type=separator}) "
              "(6 {label=Mute,toggle-type=checkmark,toggle-state=1}) "
              "(7 {label=Shuffle,toggle-type=checkmark,toggle-state=0})]");

    struct Case {
        std::int32_t id;
        const char* name;
        const char* value;  // nullptr: refused
    };
    for (const Case& c :
         {Case{6, "toggle-state", "1"}, Case{4, "enabled", "false"}, Case{3, "label", "a.txt"},
          Case{6, "icon-name", nullptr}, Case{42, "label", nullptr}, Case{0, "children-display", nullptr}}) {
        Answer a = ask("/MenuBar", "com.canonical.dbusmenu", "GetProperty", {Value(c.id), Value(std::string(c.name))});
        if (c.value) {
            ASSERT_EQ(a.reply.body.size(), 1u) << c.id << " " << c.name;
            EXPECT_EQ(show(a.reply.body[0]), c.value) << c.id << " " << c.name;
        } else {
            EXPECT_EQ(a.reply.error_name, "org.freedesktop.DBus.Error.InvalidArgs") << c.id << " " << c.name;
            EXPECT_EQ(dbus::error_text(a.reply), c.name);
        }
    }
    Answer shown = ask("/MenuBar", "com.canonical.dbusmenu", "AboutToShow", {Value(std::int32_t{2})});
    ASSERT_EQ(shown.reply.body.size(), 1u);
    EXPECT_EQ(show(shown.reply.body[0]), "false");
}

TEST_F(Tray, ClicksAndChosenEntries) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    (void)tray_events();
    auto args = [] { return std::vector<Value>{Value(std::int32_t{10}), Value(std::int32_t{20})}; };
    EXPECT_EQ(ask("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", args()).error, dbus::Error::None);
    EXPECT_EQ(tray_events(), (std::vector<Tray_Seen>{{7, Tray_Event::Clicked, 0}}));
    for (const char* member : {"SecondaryActivate", "ContextMenu"})
        EXPECT_EQ(ask("/StatusNotifierItem", "org.kde.StatusNotifierItem", member, args()).error, dbus::Error::None);
    EXPECT_EQ(ask("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
                  {Value(std::int32_t{1}), Value(std::string("vertical"))})
                  .error,
              dbus::Error::None);
    EXPECT_EQ(tray_events(), std::vector<Tray_Seen>{});

    struct Case {
        Value id;
        const char* event;
        bool chosen;
    };
    const Case cases[] = {
        {Value(std::int32_t{1}), "clicked", true},   {Value(std::int32_t{3}), "clicked", true},
        {Value(std::int32_t{1}), "hovered", false},  {Value(std::int32_t{4}), "clicked", false},  // disabled
        {Value(std::int32_t{5}), "clicked", false},                                               // a separator
        {Value(std::int32_t{99}), "clicked", false}, {Value(std::int32_t{-3}), "clicked", false},
        {Value(std::int32_t{0}), "clicked", false},   // the root
        {Value(std::uint32_t{1}), "clicked", false},  // not an i32
    };
    for (const Case& c : cases) {
        Answer a =
            ask("/MenuBar", "com.canonical.dbusmenu", "Event",
                {c.id, Value(std::string(c.event)), dbus::variant(Value(std::string())), Value(std::uint32_t{0})});
        EXPECT_EQ(a.error, dbus::Error::None) << show(c.id) << " " << c.event;
        auto seen = tray_events();
        if (c.chosen)
            EXPECT_EQ(seen,
                      (std::vector<Tray_Seen>{{7, Tray_Event::Chosen, std::uint32_t(*dbus::as<std::int32_t>(c.id))}}));
        else
            EXPECT_EQ(seen, std::vector<Tray_Seen>{}) << show(c.id) << " " << c.event;
    }
    Answer short_event = ask("/MenuBar", "com.canonical.dbusmenu", "Event", {Value(std::int32_t{1})});
    EXPECT_EQ(short_event.error, dbus::Error::None);
    EXPECT_EQ(tray_events(), std::vector<Tray_Seen>{});
}

TEST_F(Tray, CallsAreDeclinedWithoutAnItem) {
    begin();
    auto declined = [&](const char* why) {
        Answer a = get("org.kde.StatusNotifierItem", "Title");
        EXPECT_EQ(a.reply.error_name, "org.freedesktop.DBus.Error.UnknownMethod") << why;
    };
    declined("before the item is placed");
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    EXPECT_EQ(item_prop("Title"), "Player");
    // Outside the item's interfaces nothing is answered.
    EXPECT_EQ(ask("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Explode").reply.error_name,
              "org.freedesktop.DBus.Error.UnknownMethod");
    xdg::tray_remove(s, 8);
    EXPECT_EQ(item_prop("Title"), "Player") << "another tag removes nothing";
    xdg::tray_remove(s, 7);
    declined("after it was removed");
    EXPECT_TRUE(pump([&] { return !name_owned(item_name()); })) << "the item's name is released";
}

TEST_F(Tray, OneItemPerProgram) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    (void)signals();
    platform::Tray_Icon other = sample_icon();
    other.tag = 8;
    other.title = "Second";
    EXPECT_FALSE(xdg::tray_set(s, other));
    EXPECT_EQ(item_prop("Title"), "Player");
    EXPECT_EQ(signals(), Strings{});
}

TEST_F(Tray, IntrospectionNamesTheObjectOfThePath) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    auto xml = [&](const char* path) {
        Answer a = ask(path, "org.freedesktop.DBus.Introspectable", "Introspect");
        return a.reply.body.empty() ? std::string() : show(a.reply.body[0]);
    };
    std::string menu = xml("/MenuBar");
    EXPECT_NE(xml("/StatusNotifierItem").find(R"x(<interface name="org.kde.StatusNotifierItem">)x"), std::string::npos);
    EXPECT_NE(menu.find(R"x(<interface name="com.canonical.dbusmenu">)x"), std::string::npos);
    EXPECT_EQ(xml("/"), menu);
}

// busctl reads what the item sends with its own D-Bus library.
TEST_F(Tray, BusctlReadsTheItem) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    auto busctl = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"busctl", "--address=" + session.address};
        argv.insert(argv.end(), args.begin(), args.end());
        auto run = std::async(std::launch::async, [argv] { return testkit::run(argv); });
        EXPECT_TRUE(pump([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::seconds(30)));
        testkit::Run_Result r = run.get();
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    };
    std::string name = item_name();
    EXPECT_EQ(busctl({"get-property", name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap"}),
              "a(iiay) 1 2 1 8 128 255 0 0 0 0 0 1\n");
    EXPECT_EQ(busctl({"get-property", name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip"}),
              "(sa(iiay)ss) \"\" 0 \"Nothing playing\" \"\"\n");
    EXPECT_EQ(busctl({"call", name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "--", "iias", "2", "-1", "0"}),
              "u(ia{sv}av) 1 2 2 \"label\" s \"Recent\" \"children-display\" s \"submenu\" 2 (ia{sv}av) 3 1 "
              "\"label\" s \"a.txt\" 0 (ia{sv}av) 4 2 \"label\" s \"b.txt\" \"enabled\" b false 0\n");
    std::string item = busctl({"introspect", name, "/StatusNotifierItem", "org.kde.StatusNotifierItem"});
    for (const char* line : {".Activate", ".Scroll", ".NewStatus"})
        EXPECT_NE(item.find(line), std::string::npos) << item;
    std::string menu = busctl({"introspect", name, "/MenuBar", "com.canonical.dbusmenu"});
    for (const char* line : {".GetLayout", ".AboutToShow", ".LayoutUpdated"})
        EXPECT_NE(menu.find(line), std::string::npos) << menu;
}

TEST_F(Tray, TheItemRegistersAgainWhenTheWatcherReturns) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    (void)tray_events();
    (void)signals();
    stop_watcher();
    ASSERT_TRUE(pump([&] { return !events.empty(); }));
    EXPECT_EQ(tray_events(), (std::vector<Tray_Seen>{{7, Tray_Event::Gone, 0}}));
    start_watcher();
    ASSERT_TRUE(pump([&] { return !events.empty(); }));
    EXPECT_EQ(tray_events(), (std::vector<Tray_Seen>{{7, Tray_Event::Hosted, 0}}));
    EXPECT_EQ(watcher->registered(), Strings{item_name()});
    EXPECT_EQ(signals(), Strings{"LayoutUpdated 2u 0"});

    // What changed while no watcher was there is what the next one is told.
    stop_watcher();
    ASSERT_TRUE(pump([&] { return !events.empty(); }));
    (void)tray_events();
    platform::Tray_Icon d = sample_icon();
    d.title = "Changed meanwhile";
    EXPECT_FALSE(xdg::tray_set(s, d)) << "no watcher takes it";
    start_watcher();
    ASSERT_TRUE(pump([&] { return !events.empty(); }));
    EXPECT_EQ(tray_events(), (std::vector<Tray_Seen>{{7, Tray_Event::Hosted, 0}}));
    EXPECT_EQ(item_prop("Title"), "Changed meanwhile");
}

TEST_F(Tray, AWatcherThatComesLateTakesTheItem) {
    begin(false);
    EXPECT_FALSE(xdg::tray_set(s, sample_icon()));
    EXPECT_EQ(tray_events(), std::vector<Tray_Seen>{});
    start_watcher();
    ASSERT_TRUE(pump([&] { return !events.empty(); }));
    EXPECT_EQ(tray_events(), (std::vector<Tray_Seen>{{7, Tray_Event::Hosted, 0}}));
    EXPECT_EQ(watcher->registered(), Strings{item_name()});
    EXPECT_TRUE(xdg::tray_set(s, sample_icon()));
    EXPECT_EQ(watcher->registered().size(), 1u);
}

TEST_F(Tray, WithoutAHostOrWithARefusingWatcher) {
    begin(true, false);
    EXPECT_TRUE(xdg::tray_set(s, sample_icon())) << "registered, though no host shows it yet";
    EXPECT_EQ(watcher->registered(), Strings{item_name()});
    EXPECT_EQ(tray_events(), std::vector<Tray_Seen>{});

    stop_watcher();
    start_watcher(true, true);
    auto told = [&] {
        for (const Heard& h : heard)
            if (h.member == "LayoutUpdated") return true;
        return false;
    };
    ASSERT_TRUE(pump(told)) << "the item asked the new watcher";
    EXPECT_EQ(tray_events(), std::vector<Tray_Seen>{}) << "a watcher that refuses the item hosts nothing";
    platform::Tray_Icon d = sample_icon();
    d.title = "Again";
    EXPECT_FALSE(xdg::tray_set(s, d));
    EXPECT_EQ(item_prop("Title"), "Again") << "the item is kept for the next watcher";
}

TEST_F(Tray, ATakenNameRegistersTheUniqueName) {
    begin();
    dbus::Message own = bus_call("RequestName", {Value(item_name()), Value(std::uint32_t{4})});
    ASSERT_EQ(dbus::call(*host, own, 5000).error, dbus::Error::None);
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    EXPECT_EQ(watcher->registered(), Strings{s.conn->unique_name});
}

TEST_F(Tray, OnlyTheBusSpeaksOfTheWatcherLeaving) {
    begin();
    ASSERT_TRUE(xdg::tray_set(s, sample_icon()));
    (void)tray_events();
    dbus::Message lie = dbus::signal_message("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                             {Value(std::string("org.kde.StatusNotifierWatcher")),
                                              Value(watcher->peer.conn->unique_name), Value(std::string())});
    lie.destination = s.conn->unique_name;
    ASSERT_TRUE(dbus::send(*host, lie).has_value());
    (void)signals();
    EXPECT_EQ(tray_events(), std::vector<Tray_Seen>{});
}

}  // namespace

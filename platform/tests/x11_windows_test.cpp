// Windows under Xvfb with openbox: properties read back with xprop, sizes, state from the
// window manager, closing and the session scale from the resource database.
#include <algorithm>
#include <cmath>

#include "platform/tests/x11_fixture.hpp"
#include "sys/xdg/tests/fake_chooser.hpp"
#include "sys/xdg/tests/fake_watcher.hpp"

namespace {

using namespace x11test;

using X11Windows = Display;

// Substring search, since xprop surrounds the value with the property's name and type.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The scale is Xft.dpi over 96, so 144 gives 1.5 and 120 gives 1.25.
TEST(X11Scale, ResourceDatabaseLines) {
    struct Case {
        std::string_view db;
        float scale;
    };
    // The first line with a usable value decides: zero, negative and malformed ones are passed
    // over, and blanks around the name and value are allowed. With no usable line the scale is 1.
    // The last line need not end in a newline.
    Case cases[] = {
        {"Xft.dpi:\t192\n", 2.0f},
        {"Xft.antialias:\t1\nXft.dpi:\t0\nXft.dpi: 144\n", 1.5f},  // 0 is skipped, the next line wins
        {"Xft.dpi: lots\nXft.dpi: 120\n", 1.25f},                  // malformed is skipped
        {"  Xft.dpi :  96  ", 1.0f},
        {"Xft.hinting: 1\n*dpi: 192\n", 1.0f},  // no Xft.dpi line
        {"Xft.dpi 192\n", 1.0f},                // no colon
        {"Xft.dpi: -96\nXft.dpi: 288", 3.0f},
        {"", 1.0f},
    };
    for (auto& c : cases) EXPECT_EQ(x11::scale_of_resources(c.db), c.scale) << c.db;
}

TEST_F(X11Windows, PropertiesOfANewWindow) {
    connect(true);
    Surface a =
        b->surface_create(*b, {.title = "Caf\xc3\xa9 notes", .app_id = "org.tanvo.Notes", .size = {800.7f, 600.2f}});
    // A size of zero falls back to 640 x 480, and fixed then pins both the minimum and the maximum
    // to it.
    Surface c = b->surface_create(*b, {.size = {0, 0}, .fixed = true});
    ASSERT_NE(a, Surface{});
    ASSERT_NE(c, Surface{});
    // Fractions of a pixel are cut off, not rounded: 800.7 becomes 800.
    EXPECT_EQ(b->surface_geometry(*b, a).size_px, (Vec2i{800, 600}));
    EXPECT_EQ(b->surface_geometry(*b, c).size_px, (Vec2i{640, 480}));

    // The values are read back with xprop, another X client, so these checks cover what the server
    // holds and not the backend's own record.
    EXPECT_TRUE(has(prop(a, "_NET_WM_NAME"), "= \"Caf\xc3\xa9 notes\"")) << prop(a, "_NET_WM_NAME");
    // WM_CLASS holds two strings, instance and class; the app id fills both.
    EXPECT_TRUE(has(prop(a, "WM_CLASS"), "= \"org.tanvo.Notes\", \"org.tanvo.Notes\"")) << prop(a, "WM_CLASS");
    EXPECT_TRUE(has(prop(a, "WM_PROTOCOLS"), "WM_DELETE_WINDOW")) << prop(a, "WM_PROTOCOLS");
    // The property has type ATOM but holds the drag and drop protocol's version number, so its
    // printed form varies and several are accepted.
    EXPECT_TRUE(has(prop(a, "XdndAware"), "= 0x5") || has(prop(a, "XdndAware"), "= 5") ||
                has(prop(a, "XdndAware"), "ATOM"))
        << prop(a, "XdndAware");
    // Resizable without limits: no size hints at all.
    EXPECT_TRUE(has(prop(a, "WM_NORMAL_HINTS"), "not found")) << prop(a, "WM_NORMAL_HINTS");

    // Created without a title or an app id, this window gets the defaults for both.
    EXPECT_TRUE(has(prop(c, "WM_NAME"), "= \"Veska\"")) << prop(c, "WM_NAME");
    EXPECT_TRUE(has(prop(c, "WM_CLASS"), "= \"veska\", \"veska\"")) << prop(c, "WM_CLASS");
    auto hints = prop(c, "WM_NORMAL_HINTS");
    EXPECT_TRUE(has(hints, "program specified minimum size: 640 by 480")) << hints;
    EXPECT_TRUE(has(hints, "program specified maximum size: 640 by 480")) << hints;

    // Setting a title: both names follow; the same title again keeps the stored copy.
    b->surface_set_title(*b, a, "second");
    EXPECT_TRUE(has(prop(a, "WM_NAME"), "= \"second\""));
    EXPECT_TRUE(has(prop(a, "_NET_WM_NAME"), "= \"second\""));
    // Compares addresses and not text: an unchanged pointer shows that the same title was not
    // copied again.
    const char* kept = x11::window_at(state(), a)->title.data();
    b->surface_set_title(*b, a, "second");
    EXPECT_EQ(x11::window_at(state(), a)->title.data(), kept);

    b->surface_set_dark(*b, a, true);
    EXPECT_TRUE(has(prop(a, "_GTK_THEME_VARIANT"), "= \"dark\"")) << prop(a, "_GTK_THEME_VARIANT");
}

// Names that are not UTF-8 go out with their bad bytes as U+FFFD.
TEST_F(X11Windows, TitleAndClassAreUtf8) {
    connect(true);
    // Neither 0xff nor 0xfe can occur in UTF-8, so each becomes one U+FFFD, in the title and in
    // the class.
    Surface a = b->surface_create(*b, {.title = "bad-\xff.txt", .app_id = "org.\xfe"});
    ASSERT_NE(a, Surface{});
    EXPECT_TRUE(has(prop(a, "_NET_WM_NAME"), "= \"bad-\xEF\xBF\xBD.txt\"")) << prop(a, "_NET_WM_NAME");
    // xprop writes a STRING property's bytes past ASCII in octal.
    EXPECT_TRUE(has(prop(a, "WM_CLASS"), "= \"org.\\357\\277\\275\"")) << prop(a, "WM_CLASS");
    // A lead byte with nothing after it is a cut-off sequence, and it too becomes a single U+FFFD.
    b->surface_set_title(*b, a, "\xc3");
    EXPECT_TRUE(has(prop(a, "_NET_WM_NAME"), "= \"\xEF\xBF\xBD\"")) << prop(a, "_NET_WM_NAME");
}

TEST_F(X11Windows, LimitsAndParent) {
    connect(true);
    Surface p = b->surface_create(*b, {.title = "parent"});
    // The parent is created first because the child's WM_TRANSIENT_FOR property holds the parent's
    // X window id.
    Surface w = b->surface_create(
        *b, {.title = "child", .size = {300, 200}, .min_size = {200, 100}, .max_size = {-5, NAN}, .parent = p});
    // Only the limit that was given may show up here: a maximum made from -5 or NaN must not reach
    // the window manager.
    auto hints = prop(w, "WM_NORMAL_HINTS");
    EXPECT_TRUE(has(hints, "program specified minimum size: 200 by 100")) << hints;
    EXPECT_FALSE(has(hints, "maximum size")) << hints;  // negative and NaN are none
    EXPECT_TRUE(has(prop(w, "WM_TRANSIENT_FOR"), hex(p))) << prop(w, "WM_TRANSIENT_FOR");
    EXPECT_TRUE(has(prop(p, "WM_TRANSIENT_FOR"), "not found"));
}

// Ids count up from 1, and a freed one is handed out again. With 1, 2 and 3 in use, destroying 2
// makes the next window 2 and not 4. A caller must therefore forget an id once it is destroyed, as
// it may come to name another window.
TEST_F(X11Windows, IdsAreReused) {
    connect();
    Surface one = b->surface_create(*b, {.title = "1"});
    Surface two = b->surface_create(*b, {.title = "2"});
    Surface three = b->surface_create(*b, {.title = "3"});
    EXPECT_EQ(one, Surface{1});
    EXPECT_EQ(three, Surface{3});
    b->surface_destroy(*b, two);
    // An id that is not live still gets an answer: size zero, scale 1 and a position marked as not
    // ok.
    EXPECT_EQ(b->surface_geometry(*b, two).size_px, (Vec2i{0, 0}));
    EXPECT_EQ(b->surface_geometry(*b, two).scale, 1.0f);
    EXPECT_FALSE(b->surface_position(*b, two).ok);
    b->surface_set_title(*b, two, "gone");  // unknown ids do nothing
    b->surface_set_size(*b, Surface{0}, {10, 10});
    EXPECT_FALSE(b->surface_set_fullscreen(*b, Surface{9}, true));
    EXPECT_EQ(b->surface_create(*b, {.title = "4"}), Surface{2});
    // Destroying sends no close of its own.
    pump_until([&](const Log& l) { return l.count<Ev_Configure>() >= 3; });
    EXPECT_EQ(log.count<Ev_Close>(), 0u);
}

TEST_F(X11Windows, ConfigureResizeMoveAndFullscreen) {
    connect(true);
    Surface w = b->surface_create(*b, {.title = "sizes", .size = {400, 300}});
    // On a timeout the message carries what xwininfo says about the window, which tells an
    // unmapped window from a lost event.
    ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(w).has_value(); }))
        << run({"xwininfo", "-id", hex(w)}).output;
    auto c = *last_configure(w);
    EXPECT_EQ(c.size_px, (Vec2u{400, 300}));
    EXPECT_EQ(c.size, (Vec2{400, 300}));
    EXPECT_EQ(c.scale, 1.0f);
    EXPECT_FALSE(c.fullscreen);

    // The fraction is dropped here as it is at creation, so 500.9 asks for 500.
    b->surface_set_size(*b, w, {500.9f, 350});
    ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(w)->size_px == Vec2u{500, 350}; }))
        << last_configure(w)->size_px[0];
    EXPECT_EQ(b->surface_geometry(*b, w).size_px, (Vec2i{500, 350}));

    // A move alone reports no new configure once configured.
    log.clear();
    auto r = run({"xdotool", "windowmove", hex(w), "123", "77"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Waits for both the position that is asked for and the x kept in the window record. It asks
    // only for a place away from the origin, since the manager's frame can shift the window from
    // 123, 77.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            pump(20);
            auto p = b->surface_position(*b, w);
            return p.ok && p.pos != Vec2i{0, 0} && x11::window_at(state(), w)->x != 0;
        },
        std::chrono::seconds(10)));
    // The log was cleared just before the move, so a configure in it could only have come from
    // moving.
    EXPECT_EQ(log.count<Ev_Configure>(), 0u);

    // Fullscreen is learnt back from the window manager.
    EXPECT_TRUE(b->surface_set_fullscreen(*b, w, true));
    EXPECT_FALSE(last_configure(w).has_value());  // nothing claimed before the manager answers
    // The state and the new size can arrive apart, so the wait is for one configure that has both.
    // 1024 x 768 is the whole screen.
    ASSERT_TRUE(pump_until([&](const Log&) {
        auto l = last_configure(w);
        return l && l->fullscreen && l->size_px == Vec2u{1024, 768};
    }));
    EXPECT_TRUE(has(prop(w, "_NET_WM_STATE"), "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_TRUE(b->surface_set_fullscreen(*b, w, false));
    ASSERT_TRUE(pump_until([&](const Log&) { return !last_configure(w)->fullscreen; }));
}

TEST_F(X11Windows, StartsMaximized) {
    connect(true);
    Surface w = b->surface_create(*b, {.title = "big", .size = {300, 200}, .maximized = true});
    // The first configure may come before the manager has maximized the window, so the wait is for
    // the flag and not just for a configure.
    ASSERT_TRUE(pump_until([&](const Log&) {
        auto c = last_configure(w);
        return c && c->maximized;
    }));
    EXPECT_FALSE(last_configure(w)->fullscreen);
}

TEST_F(X11Windows, CloseByTheWindowManagerAndByDestruction) {
    connect(true);
    // Two windows for two ways to end: one is asked to close and stays, the other is destroyed
    // from outside.
    Surface a = b->surface_create(*b, {.title = "asked"});
    Surface d = b->surface_create(*b, {.title = "destroyed"});
    ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(a) && last_configure(d); }));
    // openbox's Close action sends WM_DELETE_WINDOW to a window that speaks the protocol. On a
    // busy machine the key can reach openbox before it has moved the focus (and ask the other
    // window), so it is pressed again a few times until `a` is asked.
    auto has = [](const Log& l, Surface on, std::optional<Close_Reason> why = {}) {
        // Without a reason any close of that window counts; with one the reason has to match too.
        auto all = l.all<Ev_Close>();
        return std::ranges::any_of(all, [&](const Ev_Close& c) { return c.surface == on && (!why || c.reason == *why); });
    };
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        // Activation and key press go in one xdotool command, so the key follows as soon as
        // xdotool sees the window active.
        auto r = run({"xdotool", "windowactivate", "--sync", hex(a), "key", "--clearmodifiers", "alt+F4"});
        ASSERT_EQ(r.status, 0) << r.output;
        asked = pump_until([&](const Log& l) { return has(l, a); }, std::chrono::milliseconds(4000));
    }
    ASSERT_TRUE(asked);
    auto closes = log.all<Ev_Close>();
    EXPECT_TRUE(std::ranges::all_of(closes, [](const Ev_Close& c) { return c.reason == Close_Reason::User; }))
        << "a key asks; it closes nothing";
    EXPECT_TRUE(x11::window_at(state(), a)->alive);  // asking is not closing

    // windowclose destroys the X window outright and does not ask, which is why the reason is
    // Compositor and not User.
    auto r = run({"xdotool", "windowclose", hex(d)});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(pump_until([&](const Log& l) { return has(l, d, Close_Reason::Compositor); }));
    closes = log.all<Ev_Close>();
    // All closes but the last are asks. With a single ask the log holds two, asks is 1, and the
    // final count must still be 2.
    const std::size_t asks = closes.size() - 1;  // a press repeated on a busy machine may ask more than once
    EXPECT_EQ(closes.back().surface, d);
    EXPECT_EQ(closes.back().reason, Close_Reason::Compositor);
    // The record outlives the X window with alive set to false, so the id stays taken until
    // surface_destroy is called.
    EXPECT_FALSE(x11::window_at(state(), d)->alive);
    EXPECT_FALSE(b->surface_position(*b, d).ok);
    b->surface_post_close(*b, d);  // not live: nothing
    // The caller still has to release the id of a window that was destroyed from outside; doing so
    // reports no second close.
    b->surface_destroy(*b, d);
    pump(0);
    EXPECT_EQ(log.count<Ev_Close>(), asks + 1);
}

TEST_F(X11Windows, SessionScaleFollowsXftDpi) {
    // The server is started apart from the backend here, so that the resource is set before init
    // reads the scale.
    start_x(false);
    auto r = testkit::run({"sh", "-c", "echo 'Xft.dpi:\t192' | xrdb -merge"}, {"DISPLAY=" + x->display});
    ASSERT_EQ(r.status, 0) << r.output;
    b = x11::backend(&pool);
    ASSERT_TRUE(b->init(*b));
    EXPECT_EQ(state().scale, 2.0f);
    Surface w = b->surface_create(*b, {.title = "hidpi", .size = {800, 600}});
    ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(w).has_value(); }));
    // 800 x 600 pixels at scale 2 are 400 x 300 logical.
    EXPECT_EQ(last_configure(w)->size, (Vec2{400, 300}));  // the size asked is in pixels
    EXPECT_EQ(last_configure(w)->scale, 2.0f);
    auto g = b->surface_geometry(*b, w);
    EXPECT_EQ(g.size, (Vec2{400, 300}));
    EXPECT_EQ(g.scale, 2.0f);

    log.clear();
    // The same resource changes while the backend runs. xrdb stores it in a property of the root
    // window, so the change arrives through the pump.
    r = testkit::run({"sh", "-c", "echo 'Xft.dpi: 144' | xrdb -merge"}, {"DISPLAY=" + x->display});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(pump_until([&](const Log&) {
        auto c = last_configure(w);
        return c && c->scale == 1.5f;
    }));
    // A new scale leaves the window's pixels alone and changes its logical size: 800 / 1.5 =
    // 533.33, compared with a tolerance as it has no exact float.
    EXPECT_EQ(last_configure(w)->size_px, (Vec2u{800, 600}));
    EXPECT_NEAR(last_configure(w)->size[0], 533.33f, 0.01f);
}

}  // namespace

namespace {

using namespace x11test;
using X11Windows = Display;

TEST_F(X11Windows, IconAndStartPosition) {
    // Started without a window manager, so the window stays where it was put and the position can
    // be compared exactly.
    connect();
    // One 32-bit ARGB value per pixel, twelve for 4 x 3. The first one differs and is half
    // transparent.
    std::vector<std::uint32_t> pixels(4 * 3, 0xff336699u);
    pixels[0] = 0x80ff0000u;
    Surface w = b->surface_create(*b, {.title = "placed",
                                       .size = {200, 100},
                                       .pos = {120, 90},
                                       .placed = true,
                                       .icon = {.width = 4, .height = 3, .argb = pixels}});
    // xprop draws an icon as text under a heading with its size, and the heading is enough to show
    // that width and height went out first.
    auto icon = prop(w, "_NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (4 x 3)"), std::string::npos) << icon;
    // A placed window has its position and size marked as the user's choice, which window managers
    // respect more than the program's.
    auto hints = prop(w, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("user specified location: 120, 90"), std::string::npos) << hints;
    EXPECT_NE(hints.find("user specified size: 200 by 100"), std::string::npos) << hints;
    auto p = b->surface_position(*b, w);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.pos, (Vec2i{120, 90}));  // no window manager to move it

    // An icon with fewer pixels than it claims, or none, writes nothing.
    Surface short_icon = b->surface_create(*b, {.icon = {.width = 4, .height = 4, .argb = pixels}});
    Surface plain = b->surface_create(*b, {});
    // The icon claims 4 * 4 = 16 pixels but brings 12; writing it would read past the end of the
    // vector.
    EXPECT_NE(prop(short_icon, "_NET_WM_ICON").find("not found"), std::string::npos);
    EXPECT_NE(prop(plain, "_NET_WM_ICON").find("not found"), std::string::npos);
    // Neither placed nor limited, so there is nothing to put into the hints and the property is
    // left out.
    EXPECT_NE(prop(plain, "WM_NORMAL_HINTS").find("not found"), std::string::npos);
}

TEST_F(X11Windows, KeepAwakeFollowsTheLiveWindows) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    // The address has to be set before connect, where the backend joins the bus. It is removed
    // right after, so later tests in this process don't look for a bus that is gone.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    connect();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(state().xdg.conn);
    Surface a = b->surface_create(*b, {.title = "a"});
    Surface c = b->surface_create(*b, {.title = "c"});
    // Each window has its own wish, and the session request stands as long as one live window has
    // it. Here a asks, c asks, a withdraws and c still holds it; destroying c ends it.
    b->keep_awake(*b, a, true);
    EXPECT_TRUE(state().xdg.keep_awake_wanted);
    // The call is sent without waiting for its answer, so pending stays set until a later pump
    // takes in the reply.
    EXPECT_TRUE(state().xdg.keep_awake_pending);  // Inhibit is out
    b->keep_awake(*b, c, true);
    b->keep_awake(*b, a, false);
    EXPECT_TRUE(state().xdg.keep_awake_wanted);  // c still asks
    b->surface_destroy(*b, c);
    // Destroying a window withdraws its wish; without that, a window that is gone would keep the
    // screen awake.
    EXPECT_FALSE(state().xdg.keep_awake_wanted);
    // No screen saver on this bus: the refusal ends the request and breaks nothing.
    ASSERT_TRUE(pump_until([&](const Log&) { return !state().xdg.keep_awake_pending; }));
    // A refused request must not count as held, or there would be something to release later that
    // was never granted.
    EXPECT_FALSE(state().xdg.keep_awake_held);
}

TEST_F(X11Windows, FileDialogsNameTheirParentWindow) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    xdg_test::Fake_Chooser chooser;
    // The chooser must be on the bus before the first dialog is asked for.
    ASSERT_TRUE(chooser.start(bus->address));
    chooser.set(xdg_test::Fake_Chooser::Mode::Predicted, 1);
    connect();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    File_Dialog d{.token = 1, .save = true, .title = "Save"};
    // With no window to name, the dialog still opens and passes an empty parent.
    ASSERT_TRUE(b->file_dialog(*b, &d));  // no window yet
    Surface a = b->surface_create(*b, {.title = "a"});
    Surface c = b->surface_create(*b, {.title = "c"});
    d.token = 2;
    ASSERT_TRUE(b->file_dialog(*b, &d));  // none activated: the first window
    // No window manager runs here to activate a window, so the flag is set by hand. It must win
    // over the first window in the list.
    x11::window_at(state(), c)->activated = true;
    d.token = 3;
    ASSERT_TRUE(b->file_dialog(*b, &d));
    // The answers come back as events, so all three dialogs have to finish before the calls are
    // compared.
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Files>() == 3; }, std::chrono::seconds(10)));
    auto calls = chooser.seen();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].parent, "");
    // The desktop portal names an X11 parent as x11: and the window id in hex without a prefix, so
    // substr(2) takes off the 0x.
    EXPECT_EQ(calls[1].parent, "x11:" + hex(a).substr(2));
    EXPECT_EQ(calls[2].parent, "x11:" + hex(c).substr(2));
    EXPECT_EQ(log.all<Ev_Files>()[2].why, Files_Why::Cancelled);
}

// The backend hands its tray icon to the desktop services: the watcher takes it, a host's
// click comes back from the pump, and removing it gives its name up.
TEST_F(X11Windows, TheTrayIconIsPlacedAndItsClickComesBack) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    xdg_test::Fake_Watcher watcher;
    // The watcher has to be up before tray_set, which registers the icon with it.
    ASSERT_TRUE(watcher.start(bus->address));
    connect();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    Tray_Icon icon{.tag = 4, .title = "Clock", .menu = {{.id = 1, .label = "Quit"}}};
    ASSERT_TRUE(b->tray_set(*b, &icon));
    // The bus name is made of the process id and the icon's tag, 4 here, so several icons of one
    // process stay apart.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-4";
    EXPECT_EQ(watcher.registered(), std::vector<std::string>{name});

    // The host has a connection of its own, as a real panel would, so its messages travel over the
    // bus to the backend.
    auto host = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(host.has_value());
    // Sends and does not wait for a reply: the backend handles messages only when this thread
    // pumps it, so a blocking call would stall. The lambda returns nothing because ASSERT_TRUE
    // needs a void function, and a failure leaves only the lambda.
    auto tell = [&](const char* path, const char* interface, const char* member, std::vector<dbus::Value> body) {
        dbus::Message m = dbus::method_call(name, path, interface, member, std::move(body));
        m.flags = dbus::No_Reply_Expected;
        ASSERT_TRUE(dbus::send(**host, m).has_value());
    };
    tell("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
         {dbus::Value(std::int32_t{0}), dbus::Value(std::int32_t{0})});
    // Tells the menu that item 1, the Quit entry, was clicked. The arguments are the item's id,
    // the kind of event, its data and a time.
    tell("/MenuBar", "com.canonical.dbusmenu", "Event",
         {dbus::Value(std::int32_t{1}), dbus::Value(std::string("clicked")),
          dbus::variant(dbus::Value(std::int32_t{0})), dbus::Value(std::uint32_t{0})});
    // Three events: the watcher taking the icon, then the click and the menu choice. Both messages
    // use one connection, and D-Bus keeps their order, so the checks can go by index.
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Tray>() == 3; }));
    auto seen = log.all<Ev_Tray>();
    EXPECT_EQ(seen[0].kind, Tray_Event::Hosted);
    EXPECT_EQ(seen[1].kind, Tray_Event::Clicked);
    EXPECT_EQ(seen[2].kind, Tray_Event::Chosen);
    EXPECT_EQ(seen[2].id, 1u);
    for (const Ev_Tray& t : seen) EXPECT_EQ(t.tag, 4u);

    b->tray_remove(*b, 4);
    // Asks the bus itself, so a blocking call is fine here. The backend is not pumped meanwhile,
    // so tray_remove alone has to get the release out.
    EXPECT_TRUE(testkit::wait_for([&] {
        dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", {dbus::Value(name)});
        dbus::Call_Result r = dbus::call(**host, m, 5000);
        // A reply without a body leaves the pointer null, which counts as no answer yet and not as
        // a released name, so the question is asked again.
        const bool* owned = r.reply.body.empty() ? nullptr : dbus::as<bool>(r.reply.body[0]);
        return owned && !*owned;
    }));
}

}  // namespace

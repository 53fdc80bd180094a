// Cursors against the scripted server: shapes through cursor-shape-v1, pictures through
// shared memory, and cursors drawn from an Xcursor theme when there is no shape protocol.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cursor-shape-v1-server-protocol.h"
#include "fractional-scale-v1-server-protocol.h"
#include "platform/tests/wl_fixture.hpp"
#include "viewporter-server-protocol.h"

namespace {

using namespace wltest;
using testkit::Wl_Server_State;

// Wayland sends surface coordinates as signed 24.8 fixed point, so fx(1) goes out as 256.
wl_fixed_t fx(double v) {
    return wl_fixed_from_double(v);
}

// open() connects and makes one window, enter() puts the pointer on it, and the other helpers read
// back what the server logged. shape() builds its text from enter_serial, which is 0 until enter()
// has run, so call enter() before comparing shapes.
struct Cursors : Client {
    Surface id{};
    std::uint32_t enter_serial = 0;
    // Shared memory is always offered, because pictures and theme cursors need it. The flags add
    // their globals before connect(), since the client picks up what the server announces then.
    // With shapes false the backend has to load a theme.
    void open(bool shapes, bool viewporter = false, bool fractional = false) {
        testkit::Wl_Server_Options o{.shm = true};
        if (shapes) o.globals.emplace_back(&wp_cursor_shape_manager_v1_interface, 2);
        if (viewporter) o.globals.emplace_back(&wp_viewporter_interface, 1);
        if (fractional) o.globals.emplace_back(&wp_fractional_scale_manager_v1_interface, 1);
        connect(o);
        id = window({}, 300, 200);
        settle();
        // Events from opening the window must not count later: a configure left in the log would
        // end a wait for Ev_Configure before the change under test had arrived.
        log.clear();
    }
    void enter() {
        server.run([&](auto& s) {
            // Cursor requests have to carry the serial of the latest enter, so it is kept here for
            // the expected texts.
            enter_serial = s.next_serial();
            wl_pointer_send_enter(s.pointers[0], enter_serial, s.window()->surface, fx(1), fx(1));
            wl_pointer_send_frame(s.pointers[0]);
        });
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Pointer_Enter>() > 0; }));
        // The client answers the enter with a cursor request; settling lets that reach the server
        // before a test looks.
        settle();
    }
    // Returns the whole history of the shape device, not just what is new since the last call: a
    // test that saw one entry and then sets two more cursors expects three. The list is empty if
    // the client made no shape device.
    std::vector<std::string> shapes() {
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) {
            if (auto* o = s.object("wp_cursor_shape_device_v1")) out = o->requests;
        });
        return out;
    }
    // The pointer's set_cursor requests.
    std::vector<std::string> set_cursor() {
        // This log also grows over the pointer's life, so tests compare its size before and after
        // a step.
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) { out = s.log_of(s.pointers[0]); });
        return out;
    }
    std::string shape(std::uint32_t v) { return "set_shape " + std::to_string(enter_serial) + " " + std::to_string(v); }
    // The cursor surface the pointer was last given, as the server keeps it.
    testkit::Wl_Server_Surface cursor_surface() {
        settle();
        testkit::Wl_Server_Surface out;
        server.run([&](auto& s) {
            auto lines = s.log_of(s.pointers[0]);
            if (lines.empty()) return;
            // "set_cursor " is 11 characters long, so the search from there finds the space after
            // the serial. From "set_cursor 7 wl_surface#12 10 10" this leaves "wl_surface#12 10
            // 10", and the next line cuts it to "wl_surface#12". A hidden cursor yields "nil",
            // which matches no surface, so the result stays empty.
            std::string name = lines.back().substr(lines.back().find(' ', 11) + 1);
            name = name.substr(0, name.find(' '));
            for (auto& p : s.surfaces)
                if (s.name_of(p->surface) == name) {
                    // Just these fields are copied; anything else in the returned record keeps its
                    // default.
                    out.buffer_id = p->buffer_id;
                    out.buffer_size = p->buffer_size;
                    out.buffer_bytes = p->buffer_bytes;
                    out.buffer_scale = p->buffer_scale;
                    out.requests = s.log_of(p->surface);
                }
        });
        return out;
    }
};
using WaylandCursor = Cursors;

TEST_F(WaylandCursor, ShapesFollowTheSurfaceUnderThePointer) {
    open(true);
    b->surface_set_cursor(*b, id, Cursor::Text);  // not under the pointer yet: kept
    EXPECT_TRUE(shapes().empty());
    enter();
    EXPECT_EQ(shapes(), (std::vector<std::string>{shape(9)}));  // applied on enter
    b->surface_set_cursor(*b, id, Cursor::Resize_NWSE);
    b->surface_set_cursor(*b, id, static_cast<Cursor>(40));  // outside the table: the default shape
    // The numbers are the protocol's own shape values: 9 is text, 29 the north-west to south-east
    // resize, 1 the default.
    EXPECT_EQ(shapes(), (std::vector<std::string>{shape(9), shape(29), shape(1)}));
    b->surface_set_cursor(*b, id, Cursor::Hidden);  // no shape: no cursor surface at all
    EXPECT_EQ(shapes().size(), 3u);
    // Hiding goes through wl_pointer with a nil surface. That it is the sole entry also shows that
    // the shapes before it did not use set_cursor.
    EXPECT_EQ(set_cursor(), (std::vector<std::string>{"set_cursor " + std::to_string(enter_serial) + " nil 0 0"}));
}

TEST_F(WaylandCursor, PicturesArePremultipliedAndScaled) {
    struct Case {
        const char* what;
        bool viewporter;
        std::string scaling;  // the cursor surface's request that scales the picture
    };
    Case cases[] = {{"with a viewport", true, "wp_viewport"}, {"without one", false, "set_buffer_scale 2"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(true, c.viewporter);
        enter();
        std::vector<std::uint8_t> px(48 * 48 * 4, 0);
        // Straight RGBA at alpha 128: 200 × 128 / 255 gives 100, 100 gives 50 and 50 gives 25.
        // Stored as little-endian ARGB the bytes come out as 25, 50, 100, 128.
        const std::uint8_t first[] = {200, 100, 50, 128};
        std::copy(std::begin(first), std::end(first), px.begin());
        // A 48 × 48 picture at scale 2 covers 24 × 24 logical pixels, and its hotspot (20, 20)
        // becomes (10, 10).
        b->surface_set_cursor_image(*b, id, px, {48, 48}, {20, 20}, 2);
        auto calls = set_cursor();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].ends_with(" 10 10"));  // the hotspot in logical pixels
        auto cs = cursor_surface();
        EXPECT_EQ(cs.buffer_size, (std::array<std::int32_t, 2>{48, 48}));
        ASSERT_GE(cs.buffer_bytes.size(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(cs.buffer_bytes.begin(), cs.buffer_bytes.begin() + 4),
                  (std::vector<std::uint8_t>{25, 50, 100, 128}));  // B, G, R premultiplied, A
        if (c.viewporter) {
            server.run([](auto& s) {
                EXPECT_EQ(s.object("wp_viewport", 1)->requests, (std::vector<std::string>{"set_destination 24 24"}));
            });
        } else {
            auto& r = cs.requests;
            EXPECT_NE(std::find(r.begin(), r.end(), c.scaling), r.end());
        }
        // The globals are fixed once a client connects, so the next case needs a new connection;
        // open() sets b again.
        b->shutdown(*b);
        b = nullptr;
        log.clear();
    }
}

TEST_F(WaylandCursor, BadPicturesChangeNothing) {
    open(true);
    enter();
    std::vector<std::uint8_t> three{1, 2, 3};
    // A 1 × 1 picture needs four bytes and gets three.
    b->surface_set_cursor_image(*b, id, three, {1, 1}, {0, 0}, 1);
    std::vector<std::uint8_t> px(16, 0);
    // Here the width is zero; the data itself is not short.
    b->surface_set_cursor_image(*b, id, px, {0, 4}, {0, 0}, 1);
    // The default cursor went out as a shape on enter, so an entry here could only come from one
    // of the bad pictures.
    EXPECT_TRUE(set_cursor().empty());
    EXPECT_EQ(state().surfaces[0]->cursor, Cursor::Default);
}

TEST_F(WaylandCursor, ReplacedPicturesGoOnceTheCompositorLetsThemGo) {
    open(true);
    std::vector<std::uint8_t> px(4, 255);
    // Gives the id of the current picture's buffer. Read it before replacing the picture, as
    // afterwards the state points at the new one. The cast works because libwayland's client
    // objects are all proxies.
    auto picture_id = [&] {
        return wayland::wl::lib().wl_proxy_get_id(reinterpret_cast<wl_proxy*>(state().surfaces[0]->picture.buffer));
    };
    // Asks the server whether the id still names an object. Settling first delivers a pending
    // release to the client and brings its destroy request back.
    auto alive = [&](std::uint32_t object) {
        settle();
        bool there = false;
        server.run([&](auto& s) { there = wl_client_get_object(s.client, object) != nullptr; });
        return there;
    };
    b->surface_set_cursor_image(*b, id, px, {1, 1}, {0, 0}, 1);
    auto never_shown = picture_id();
    b->surface_set_cursor_image(*b, id, px, {1, 1}, {0, 0}, 1);
    // Checked at once, because libwayland hands freed ids out again and a later object could
    // answer to this one.
    EXPECT_FALSE(alive(never_shown));  // nothing held it
    enter();
    auto shown = picture_id();
    EXPECT_EQ(cursor_surface().buffer_id, shown);
    b->surface_set_cursor_image(*b, id, px, {1, 1}, {0, 0}, 1);
    EXPECT_NE(cursor_surface().buffer_id, shown);
    EXPECT_TRUE(alive(shown));  // the compositor may still read it
    // The release event is the compositor's word that it has finished reading; the client may
    // destroy the buffer from then on.
    server.run([&](auto& s) { wl_buffer_send_release(wl_client_get_object(s.client, shown)); });
    EXPECT_FALSE(alive(shown));
}

// A cursor theme of Xcursor files, each a 24 × 24 image with the hotspot (4, 6).
void write_theme(const std::filesystem::path& dir, std::initializer_list<const char*> names) {
    std::filesystem::create_directories(dir / "cursors");
    for (const char* name : names) {
        std::ofstream f(dir / "cursors" / name, std::ios::binary);
        // Xcursor files are little-endian; this writes the host's byte order, which is the same on
        // little-endian machines.
        auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        f.write("Xcur", 4);
        u32(16);          // header size
        u32(0x10000);     // version
        u32(1);           // entries
        u32(0xfffd0002);  // an image …
        u32(24);          // … of nominal size 24 …
        // The 16-byte header plus one 12-byte table entry puts the image at byte 28.
        u32(28);          // … at this position
        // The image header is nine 32-bit fields, 36 bytes. Its type and nominal size repeat those
        // of the table entry and must agree with them.
        u32(36);
        u32(0xfffd0002);
        u32(24);
        u32(1);
        u32(24);  // width
        u32(24);  // height
        u32(4);   // hotspot
        u32(6);
        u32(0);  // delay
        for (int i = 0; i < 24 * 24; ++i) u32(0xff000000);
    }
}

TEST_F(WaylandCursor, ThemeCursorsFallBackAndFollowTheScale) {
    testkit::Temp_Dir icons("cursors");
    // Only fallback names exist, so the lookup has to go past its first choice for both cursors
    // used below.
    write_theme(icons.path / "fixture", {"left_ptr", "crossed_circle"});
    setenv("XCURSOR_PATH", icons.path.c_str(), 1);
    setenv("XCURSOR_THEME", "fixture", 1);
    // Hexadecimal for 24, the base of the size 30 expected further down.
    setenv("XCURSOR_SIZE", "0x18", 1);
    open(false, true, true);
    enter();
    auto calls = set_cursor();
    ASSERT_EQ(calls.size(), 1u);  // "default" is missing, "left_ptr" is there
    EXPECT_TRUE(calls[0].ends_with(" 4 6"));
    EXPECT_EQ(cursor_surface().buffer_size, (std::array<std::int32_t, 2>{24, 24}));

    server.run([](auto& s) {
        // The protocol counts scale in 120ths: 150 / 120 = 1.25.
        wp_fractional_scale_v1_send_preferred_scale(s.object("wp_fractional_scale_v1")->resource, 150);  // 1.25
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    b->surface_set_cursor(*b, id, Cursor::Not_Allowed);
    calls = set_cursor();
    ASSERT_EQ(calls.size(), 2u);
    // 4 / 1.25 = 3.2 and 6 / 1.25 = 4.8.
    EXPECT_TRUE(calls[1].ends_with(" 3 4"));  // hotspot ÷ 1.25, truncated
    ASSERT_EQ(state().cursor_themes.size(), 2u);
    EXPECT_EQ(state().cursor_themes[1].first, 30);  // ⌈24 × 1.25⌉
    server.run([](auto& s) {
        auto req = s.objects_of("wp_viewport").back()->requests;
        ASSERT_FALSE(req.empty());
        // The theme holds nothing but 24-pixel images, so the size shown is 24 / 1.25 = 19.2, sent
        // as 19.
        EXPECT_EQ(req.back(), "set_destination 19 19");
    });
    b->surface_set_cursor(*b, id, Cursor::Grab);  // neither "grab" nor "openhand": nothing shown
    EXPECT_EQ(set_cursor().size(), 2u);
}

// The desktop's settings name the theme and its size; what they leave empty comes from
// the environment.
TEST_F(WaylandCursor, TheDesktopsSettingsChooseTheTheme) {
    testkit::Temp_Dir icons("cursors");
    // Both themes have the cursor, so a wrong choice would still load; the name in the state tells
    // them apart.
    write_theme(icons.path / "desktop", {"default"});
    write_theme(icons.path / "other", {"default"});
    setenv("XCURSOR_PATH", icons.path.c_str(), 1);
    setenv("XCURSOR_SIZE", "40", 1);
    struct Case {
        const char* settings_theme;
        std::int32_t settings_size;
        const char* env_theme;
        std::string theme;
        std::int32_t size;
    };
    const Case cases[] = {
        {"desktop", 32, "other", "desktop", 32},
        {"", 32, "other", "other", 32},          // no name in the settings: XCURSOR_THEME
        {"desktop", 0, "other", "desktop", 40},  // no size: XCURSOR_SIZE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme + " at " + std::to_string(c.size));
        setenv("XCURSOR_THEME", c.env_theme, 1);
        open(false);
        auto& desk = state().services;
        // The settings are written straight into the state, without a portal. This has to happen
        // before enter(), which is when the theme gets loaded.
        desk.has_appearance = true;
        portal::set_padded(desk.appearance.cursor_theme, c.settings_theme);
        desk.appearance.cursor_size = c.settings_size;
        enter();
        EXPECT_EQ(std::string_view(state().cursor_theme), c.theme);
        ASSERT_EQ(state().cursor_themes.size(), 1u);
        // The key is the size asked for, not that of the picture found, which is 24 in these
        // files.
        EXPECT_EQ(state().cursor_themes[0].first, c.size);
        EXPECT_NE(state().cursor_themes[0].second, nullptr);
        EXPECT_EQ(set_cursor().size(), 1u);
        b->shutdown(*b);
        b = nullptr;
    }
}

}  // namespace

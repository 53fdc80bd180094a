// Cursors under Xvfb, read back as the server shows them through XFixes.
#include <dlfcn.h>
#include <xcb/xfixes.h>

#include "platform/tests/x11_fixture.hpp"

namespace {

using namespace x11test;

TEST(X11Cursor, PicturePixelsArePremultipliedBgra) {
    struct Case {
        std::array<std::uint8_t, 4> rgba, bgra;
    };
    Case cases[] = {
        {{255, 0, 0, 128}, {0, 0, 128, 128}},     {{10, 20, 30, 0}, {0, 0, 0, 0}},
        {{10, 20, 30, 255}, {30, 20, 10, 255}},   {{255, 255, 255, 1}, {1, 1, 1, 1}},
        {{200, 100, 50, 127}, {24, 49, 99, 127}},  // rounded down
    };
    for (auto& c : cases) {
        std::array<std::uint8_t, 4> out{};
        x11::premultiply_bgra(c.rgba, out);
        EXPECT_EQ(out, c.bgra) << int(c.rgba[0]) << "," << int(c.rgba[3]);
    }
}

// The cursor the server shows now, as XFixes hands it out (ARGB words, premultiplied).
struct Shown {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const Shown&) const = default;
};

struct X11Cursors : Display {
    xcb_connection_t* peer = nullptr;
    void* xfixes = nullptr;
    decltype(&xcb_xfixes_query_version) query_version = nullptr;
    decltype(&xcb_xfixes_query_version_reply) query_version_reply = nullptr;
    decltype(&xcb_xfixes_get_cursor_image) get_image = nullptr;
    decltype(&xcb_xfixes_get_cursor_image_reply) get_image_reply = nullptr;
    decltype(&xcb_xfixes_get_cursor_image_cursor_image) image_pixels = nullptr;
    Surface w{};

    void SetUp() override {
        connect();
        if (HasFatalFailure()) return;
        xfixes = dlopen("libxcb-xfixes.so.0", RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(xfixes);
        query_version = reinterpret_cast<decltype(query_version)>(dlsym(xfixes, "xcb_xfixes_query_version"));
        query_version_reply =
            reinterpret_cast<decltype(query_version_reply)>(dlsym(xfixes, "xcb_xfixes_query_version_reply"));
        get_image = reinterpret_cast<decltype(get_image)>(dlsym(xfixes, "xcb_xfixes_get_cursor_image"));
        get_image_reply =
            reinterpret_cast<decltype(get_image_reply)>(dlsym(xfixes, "xcb_xfixes_get_cursor_image_reply"));
        image_pixels =
            reinterpret_cast<decltype(image_pixels)>(dlsym(xfixes, "xcb_xfixes_get_cursor_image_cursor_image"));
        ASSERT_TRUE(query_version && query_version_reply && get_image && get_image_reply && image_pixels);
        peer = x11::api().xcb_connect(x->display.c_str(), nullptr);
        ASSERT_FALSE(x11::api().xcb_connection_has_error(peer));
        std::free(query_version_reply(peer, query_version(peer, 4, 0), nullptr));

        w = b->surface_create(*b, {.title = "cursors", .size = {200, 200}});
        ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(w).has_value(); }));
        auto r = run({"xdotool", "mousemove", "--window", hex(w), "--sync", "50", "50"});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void TearDown() override {
        if (peer) x11::api().xcb_disconnect(peer);
        Display::TearDown();
    }
    Shown shown() {
        // A round trip on the backend's connection first: the server has taken its requests.
        (void)b->surface_position(*b, w);
        auto* r = get_image_reply(peer, get_image(peer), nullptr);
        if (!r) return {};
        Shown out{r->width, r->height, r->xhot, r->yhot, {}};
        const std::uint32_t* p = image_pixels(r);
        out.pixels.assign(p, p + std::size_t{r->width} * r->height);
        std::free(r);
        return out;
    }
};

TEST_F(X11Cursors, APictureShowsAndAShapeReplacesIt) {
    ASSERT_GT(shown().width, 0);

    // 2 × 2: half-transparent red, transparent, green, white; the hot spot is clamped.
    std::vector<std::uint8_t> rgba = {255, 0, 0, 128, 9, 9, 9, 0, 0, 255, 0, 255, 255, 255, 255, 255};
    b->surface_set_cursor_image(*b, w, rgba, {2, 2}, {-5, 40}, 1);
    Shown picture = shown();
    EXPECT_EQ(picture, (Shown{2, 2, 0, 1, {0x80800000u, 0, 0xff00ff00u, 0xffffffffu}}));
    std::uint32_t first = x11::window_at(state(), w)->picture_cursor;
    EXPECT_NE(first, 0u);

    // Sizes no cursor can be, or too few bytes: the picture stays.
    std::vector<std::uint8_t> wide(513 * 16 * 4, 255);
    b->surface_set_cursor_image(*b, w, wide, {513, 16}, {0, 0}, 1);
    b->surface_set_cursor_image(*b, w, {}, {0, 0}, {0, 0}, 1);
    b->surface_set_cursor_image(*b, w, std::span(rgba).first(15), {2, 2}, {0, 0}, 1);
    EXPECT_EQ(shown(), picture);
    EXPECT_EQ(x11::window_at(state(), w)->picture_cursor, first);

    // Default is the shape already stored, yet it replaces the picture.
    b->surface_set_cursor(*b, w, Cursor::Default);
    EXPECT_EQ(x11::window_at(state(), w)->picture_cursor, 0u);
    EXPECT_NE(shown(), picture);
}

TEST_F(X11Cursors, NamedShapesAndHidden) {
    // A new window has no cursor of its own (the root's shows) and Default asks nothing of the server.
    Shown root = shown();
    b->surface_set_cursor(*b, w, Cursor::Default);
    EXPECT_EQ(shown(), root);
    b->surface_set_cursor(*b, w, Cursor::Text);
    Shown text = shown();
    EXPECT_NE(text, root);
    b->surface_set_cursor(*b, w, Cursor::Default);
    Shown arrow = shown();
    EXPECT_NE(arrow, text);
    b->surface_set_cursor(*b, w, Cursor::Picture);  // a picture asked as a shape is the arrow
    EXPECT_EQ(shown(), arrow);

    b->surface_set_cursor(*b, w, Cursor::Hidden);
    Shown hidden = shown();
    for (std::uint32_t p : hidden.pixels) EXPECT_EQ(p >> 24, 0u);  // nothing shows
    // Every shape resolves to some cursor.
    for (int c = 0; c <= static_cast<int>(Cursor::Help); ++c)
        EXPECT_NE(x11::cursor_for(state(), static_cast<Cursor>(c)), 0u) << c;
}

}  // namespace

/*
 * Exercises three layers of icon drawing: fitting a picture into a square of pixels, decoding XPM
 * text, and turning an icon name or path into pixels through a loader. The loader tests share a
 * fixture that writes a small theme to a temporary folder and points XDG_DATA_DIRS at it before a
 * lookup is made. Some call icon_loader_resolve directly on the test thread; others start the
 * loader's thread, queue requests and poll icon_loader_take until the answers arrive. Loader
 * fields touched while the thread runs are reached under its mutex. A hand-driven clock stands in
 * for waiting where the passing of time matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image_xpm.hpp"
#include "veska/icons/tests/icon_files.hpp"
#include "veska/icons/theme_icon.hpp"

namespace theme_icon_test {

using namespace veska;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Image solid(int w, int h, std::array<std::uint8_t, 4> c) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        std::copy(c.begin(), c.end(), img.pixels.begin() + static_cast<std::ptrdiff_t>(i));
    return img;
}

using icon_files::write;
// A failed encoding marks the test as failed but does not stop it; the caller goes on with an
// empty byte vector.
Bytes png_of(const Image& img) {
    auto b = image_encode_png(img);
    EXPECT_TRUE(b.has_value());
    return b ? *b : Bytes{};
}

std::string_view as_text(const char* s) {
    return s;
}
std::optional<Image> xpm(std::string_view text) {
    return image_load_xpm({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
// Rows are stored without padding, four bytes to a pixel: in a picture 5 wide, x=3, y=0 starts at
// byte 12. The coordinates are not checked, so they must lie inside the picture.
std::array<std::uint8_t, 4> pixel(const Image& img, int x, int y) {
    auto* p =
        &img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) *
                    4];
    return {p[0], p[1], p[2], p[3]};
}

constexpr const char* square_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#ff0000"/></svg>)";
constexpr const char* symbolic_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#bebebe"/></svg>)";

// A private data root holding a hicolor theme and loose files.
struct Loader_Files : ::testing::Test {
    testkit::Temp_Dir tmp;
    // Empty stands for both an unset and an empty variable; TearDown unsets it in either case.
    std::string saved_dirs;
    Icon_Loader loader;

    void SetUp() override {
        if (auto* v = std::getenv("XDG_DATA_DIRS")) saved_dirs = v;
        setenv("XDG_DATA_DIRS", (tmp.path / "share").c_str(), 1);
        auto hicolor = tmp.path / "share/icons/hicolor";
        write(hicolor / "index.theme", "[Icon Theme]\nDirectories=16\n[16]\nSize=16\n");
        write(hicolor / "16/photo.png", png_of(solid(16, 16, {10, 200, 30, 255})));
        // Black at alpha 128: a mask holds one byte per pixel, so the 128 found there later shows
        // that it came from alpha and not from colour.
        write(hicolor / "16/mark-symbolic.png", png_of(solid(16, 16, {0, 0, 0, 128})));
        write(hicolor / "16/shape.svg", square_svg);
        write(hicolor / "16/shape-symbolic.svg", symbolic_svg);
        // Two pixels in one row, two colours, one character per code: "ab" gives a green pixel and
        // then a clear one.
        write(hicolor / "16/old.xpm", "/* XPM */\n\"2 1 2 1\",\n\"a c #00ff00\",\n\"b c None\",\n\"ab\"\n");
    }
    void TearDown() override {
        // The thread is stopped before the environment is changed back, so it cannot be running
        // during setenv or unsetenv. Tests that already stopped the loader come through here too,
        // so stopping twice has to work.
        icon_loader_stop(loader);
        saved_dirs.empty() ? unsetenv("XDG_DATA_DIRS") : setenv("XDG_DATA_DIRS", saved_dirs.c_str(), 1);
    }
    // Builds a request whose px sets the side of the resulting square, while size stays 16. The
    // generation of 7 comes back unchanged from a direct resolve, but icon_loader_queue replaces
    // it with the loader's own.
    Icon_Request ask(std::string name, int px = 16) {
        Icon_Request r;
        // The key is copied first, because the next line moves the string away.
        r.key = name;
        r.name = std::move(name);
        r.size = 16;
        r.scale = 1;
        r.px = px;
        r.colors.text = {0.2f, 0.4f, 0.6f, 1};
        r.rgb = {1, 2, 3};
        r.generation = 7;
        return r;
    }
};

}  // namespace

TEST(Icon_Fit, grows_bilinearly_and_shrinks_by_area) {
    // A single colour has to survive interpolation unchanged up to the borders, so an edge blended
    // with clear pixels would show as a lower alpha.
    auto grown = icon_fit(solid(16, 16, {200, 100, 50, 255}), 48);
    ASSERT_EQ(grown.size(), 48u * 48 * 4);
    for (std::size_t i = 0; i < grown.size(); i += 4) {
        ASSERT_EQ(grown[i], 200);
        ASSERT_EQ(grown[i + 3], 255);
    }
    // 256x128 shrinks by 8 to 32x16 and is centred, leaving (32 - 16) / 2 = 8 clear rows above and
    // below. Rows 8 to 23 are therefore opaque.
    auto wide = icon_fit(solid(256, 128, {255, 255, 255, 255}), 32);
    auto alpha = [&](int x, int y) {
        return wide[(static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4 + 3];
    };
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(alpha(x, 7), 0);
        EXPECT_EQ(alpha(x, 8), 255);
        EXPECT_EQ(alpha(x, 23), 255);
        EXPECT_EQ(alpha(x, 24), 0);
    }
    // Half a checker row of opaque and clear pixels shrinks to half coverage, colour kept.
    Image two = solid(2, 1, {0, 0, 255, 255});
    // Byte 7 is the second pixel's alpha; its blue is left in place.
    two.pixels[7] = 0;
    auto one = icon_fit(two, 1);
    EXPECT_EQ(one[2], 255);
    // A quarter of 255 is 63.75, which rounds to 64.
    EXPECT_EQ(one[3], 64) << "a 2x1 picture in a 1x1 square covers half the height, half of that opaque";
    Image broken = solid(4, 4, {1, 1, 1, 255});
    // 4x4 needs 64 bytes. With too few, the result is clear pixels instead of a read past the end.
    broken.pixels.resize(10);
    auto empty = icon_fit(broken, 8);
    EXPECT_TRUE(std::ranges::all_of(empty, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(icon_fit(broken, 0).empty());
}

TEST(Image_Xpm, colours_and_codes) {
    // The header reads width 5, height 1, 5 colours, 2 characters per code, then a hotspot. The
    // entries cover a code with no space before its key, a three-digit colour, a grey key without
    // a colour key, a name with mixed case and extra spaces, and an entry with just a symbolic
    // name.
    auto img = xpm(
        as_text("/* XPM */ static char* x[] = {\n\"5 1 5 2 0 0\",\n\"aac #F00\", \"bb c None\", \"cc g grey50 s name\","
                " \"dd c light  Goldenrod Yellow\", \"ee s only\",\n\"aabbccddzz\"};"));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 5);
    EXPECT_EQ(pixel(*img, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*img, 1, 0)[3], 0);
    EXPECT_EQ(pixel(*img, 2, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
    EXPECT_EQ(pixel(*img, 3, 0), (std::array<std::uint8_t, 4>{250, 250, 210, 255}));
    EXPECT_EQ(pixel(*img, 4, 0)[3], 0) << "a code not in the table is transparent";
    // Twelve digits give four per channel, so ffff comes down to 255. The strings also stand here
    // without commas or a C declaration around them.
    auto deep = xpm(as_text("\"1 1 1 1\" \"a c #ffff00000000\" \"a\""));
    ASSERT_TRUE(deep);
    EXPECT_EQ(pixel(*deep, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // Five digits cannot be split evenly into three channels; the picture still loads, with opaque
    // black for that colour.
    auto odd = xpm(as_text("\"1 1 1 1\" \"a c #12345\" \"a\""));
    ASSERT_TRUE(odd);
    EXPECT_EQ(pixel(*odd, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // The pixel code is itself a quote, written with a backslash, so the reader must not take it
    // for the end of the string.
    auto esc = xpm(as_text("\"1 1 1 1\" \"\\\" c #0000ff\" \"\\\"\""));
    ASSERT_TRUE(esc);
    EXPECT_EQ(pixel(*esc, 0, 0)[2], 255);
}

TEST(Image_Xpm, refuses_unsound_text) {
    // In order: no text, a header one number short, an unclosed row, an unclosed comment hiding
    // the header, zero width, a missing row, a row too short, an entry shorter than its
    // 9-character code, huge dimensions, an entry shorter than a 2-character code, and a colour
    // count of over a billion.
    for (auto text : {"", "\"1 1 1\" \"a c red\" \"a\"", "\"1 1 1 1\" \"a c red\" \"a", "/* \"1 1 1 1\"",
                      "\"0 1 1 1\" \"a c red\" \"\"", "\"1 2 1 1\" \"a c red\" \"a\"", "\"2 1 1 1\" \"a c red\" \"a\"",
                      "\"1 1 1 9\" \"a c red\" \"a\"", "\"16384 16384 1 1\" \"a c red\" \"a\"",
                      "\"1 1 1 2\" \"a\" \"aa\"", "\"1 1 0001234567890 1\" \"a c red\" \"a\""})
        EXPECT_FALSE(xpm(text)) << text;
}

TEST_F(Loader_Files, resolves_each_kind_of_file) {
    struct Case {
        const char* name;
        bool found, mask, recolored;
    };
    for (auto c :
         {Case{"photo", true, false, false}, Case{"mark-symbolic", true, true, true}, Case{"shape", true, false, false},
          Case{"old", true, false, false}, Case{"missing-entirely", false, false, false}}) {
        auto r = icon_loader_resolve(loader, ask(c.name));
        EXPECT_EQ(r.found, c.found) << c.name;
        EXPECT_EQ(r.mask, c.mask) << c.name;
        EXPECT_EQ(r.recolored, c.recolored) << c.name;
        // Key, generation and rgb come back even when nothing was found, so the asker can match a
        // miss to its request.
        EXPECT_EQ(r.key, c.name);
        EXPECT_EQ(r.generation, 7u);
        EXPECT_EQ(r.rgb, (std::array<std::uint8_t, 3>{1, 2, 3}));
        // A mask takes 16 * 16 = 256 bytes, a colour picture 1024.
        if (c.found) {
            EXPECT_EQ(r.pixels.size(), 16u * 16 * (c.mask ? 1 : 4)) << c.name;
        }
    }
    auto photo = icon_loader_resolve(loader, ask("photo", 16));
    EXPECT_EQ(photo.pixels[1], 200);
    auto mark = icon_loader_resolve(loader, ask("mark-symbolic", 16));
    EXPECT_EQ(mark.pixels[0], 128);
    auto sym = icon_loader_resolve(loader, ask("shape-symbolic", 16));
    ASSERT_TRUE(sym.found);
    EXPECT_TRUE(sym.recolored) << "a symbolic SVG takes the text colour";
    // The 2x1 picture fits a 2x2 square at its own size and lands on the top row. Byte 7 is the
    // alpha of that row's second pixel, and byte 11 belongs to the row below, which stays clear.
    auto old = icon_loader_resolve(loader, ask("old", 2));
    ASSERT_TRUE(old.found);
    EXPECT_EQ(old.pixels[1], 255);
    EXPECT_EQ(old.pixels[3], 255);
    EXPECT_EQ(old.pixels[7], 0) << "None is transparent";
    EXPECT_EQ(old.pixels[4 * 2 + 3], 0);
}

TEST_F(Loader_Files, absolute_paths_are_bounded) {
    auto upper = tmp.path / "x.PNG";
    write(upper, png_of(solid(4, 4, {1, 2, 3, 255})));
    auto plain = tmp.path / "x.png";
    write(plain, png_of(solid(4, 4, {1, 2, 3, 255})));
    auto bare = tmp.path / "x";
    write(bare, png_of(solid(4, 4, {1, 2, 3, 255})));
    // The three files hold the same picture, so the name alone decides: the ending must be there
    // and in lower case.
    EXPECT_FALSE(icon_loader_resolve(loader, ask(upper.string())).found);
    EXPECT_FALSE(icon_loader_resolve(loader, ask(bare.string())).found);
    EXPECT_TRUE(icon_loader_resolve(loader, ask(plain.string())).found);
    EXPECT_FALSE(icon_loader_resolve(loader, ask(plain.string(), 0)).found);
    EXPECT_FALSE(icon_loader_resolve(loader, ask(plain.string(), icon_px_max + 1)).found);
    EXPECT_FALSE(icon_loader_resolve(loader, ask("")).found);

    // A picture declaring more pixels than icons may have is not decoded.
    auto huge = png_of(solid(1, 1, {0, 0, 0, 255}));
    // In a PNG the width follows the 8-byte signature and the header chunk's 4-byte length and
    // 4-byte type, so it starts at byte 16, highest byte first: 0x4000 is 16384.
    huge[16] = 0, huge[17] = 0, huge[18] = 0x40, huge[19] = 0;  // width 16384
    huge[20] = 0, huge[21] = 0, huge[22] = 0x40, huge[23] = 0;  // height 16384
    auto big = tmp.path / "big.png";
    write(big, huge);
    EXPECT_FALSE(icon_loader_resolve(loader, ask(big.string())).found);
    // A file larger than the read limit is not read.
    auto large = tmp.path / "large.png";
    {
        auto b = png_of(solid(1, 1, {0, 0, 0, 255}));
        // The added zeros follow a complete PNG, so the file still begins as a valid picture and
        // is just one byte over the limit.
        b.resize(static_cast<std::size_t>(icon_file_max) + 1);
        write(large, b);
    }
    EXPECT_FALSE(icon_loader_resolve(loader, ask(large.string())).found);
}

// A large picture asked for as a small icon is decoded at the icon's size: its cost is the
// icon's, and the edge between a colour and clear pixels keeps the colour.
TEST_F(Loader_Files, large_pictures_cost_the_icon_they_make) {
    Image picture = solid(4000, 4000, {0, 0, 0, 0});
    // Columns 0 to 2000 are red. An icon column covers 4000 / 48 = 83.3 source columns, so the
    // first 24 end exactly at 2000 and the next takes in a single red column: about 3 of 255 in
    // alpha, yet its colour must still be red.
    for (int y = 0; y < 4000; ++y)
        for (int x = 0; x < 2001; ++x) std::copy_n(std::array<std::uint8_t, 4>{255, 0, 0, 255}.data(), 4, &picture.pixels[(static_cast<std::size_t>(y) * 4000 + static_cast<std::size_t>(x)) * 4]);
    const auto file = tmp.path / "large-picture.png";
    write(file, png_of(picture));
    // Released before measuring, so the 64 MB source is not held while the loader's own use is
    // metered.
    image_destroy(&picture);
    Icon_Result r;
    auto cost = testkit::cost_of([&] { r = icon_loader_resolve(loader, ask(file.string(), 48)); });
    ASSERT_TRUE(r.found);
    ASSERT_EQ(r.pixels.size(), std::size_t{48} * 48 * 4);
    // The whole picture alone would be 64 MB.
    if (testkit::heap_meter_available()) {
        EXPECT_LT(cost.peak_bytes, 4 << 20);
    }
    for (int x = 0; x < 48; ++x) {
        const std::uint8_t* p = &r.pixels[(std::size_t{20} * 48 + static_cast<std::size_t>(x)) * 4];
        SCOPED_TRACE(x);
        if (x < 24) {
            EXPECT_EQ(p[3], 255);
        }
        if (p[3] > 0) {
            EXPECT_GE(p[0], 250) << "a dark fringe: the clear pixels' black was averaged in";
            EXPECT_EQ(p[1], 0);
        }
    }
}

namespace {
// Atomic because a wake may come from the loader's thread while the test reads the count. Tests
// share it, so those that count set it to zero before starting a loader.
std::atomic<int> wakes{0};
void count_wake(void*) {
    wakes.fetch_add(1);
}
}  // namespace

TEST_F(Loader_Files, thread_hands_results_over_in_order) {
    wakes = 0;
    icon_loader_start(loader, count_wake, nullptr);
    {
        // The thread is already running, so the generation is changed under the mutex, and before
        // queuing so that all four requests pick up 3 in place of 7.
        std::lock_guard lock(loader.mu);
        loader.generation = 3;
    }
    for (auto name : {"photo", "shape", "missing", "old"}) icon_loader_queue(loader, ask(name));
    std::vector<Icon_Result> got;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            // Answers may arrive over several takes, so each batch is appended. A miss has to
            // yield a result as well, or the count would never reach four.
            auto more = icon_loader_take(loader).results;
            for (auto& r : more) got.push_back(std::move(r));
            return got.size() == 4;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(got[0].key, "photo");
    EXPECT_EQ(got[1].key, "shape");
    EXPECT_FALSE(got[2].found);
    EXPECT_EQ(got[3].key, "old");
    for (auto& r : got) EXPECT_EQ(r.generation, 3u) << "the generation at queuing time travels with the request";
    EXPECT_GE(wakes.load(), 4);
    icon_loader_stop(loader);
    EXPECT_FALSE(loader.thread.joinable());
}

TEST_F(Loader_Files, stop_leaves_queued_requests_unresolved) {
    // Requests queued before the thread starts are taken by it; those left at quit are freed.
    {
        std::lock_guard lock(loader.mu);
        // With quit set before the start, the thread ends without taking the request, and the join
        // below returns.
        loader.quit = true;
    }
    icon_loader_queue(loader, ask("photo"));
    icon_loader_start(loader, nullptr, nullptr);
    // Joined directly because icon_loader_stop would also empty the queue, which has to be looked
    // at first. Once the thread has ended, the lists can be read without the lock.
    loader.thread.join();
    EXPECT_EQ(loader.requests.size(), 1u);
    EXPECT_TRUE(loader.results.empty());
    icon_loader_stop(loader);
    EXPECT_TRUE(loader.requests.empty());
}

TEST_F(Loader_Files, theme_of_the_request_decides) {
    auto other = tmp.path / "share/icons/other";
    write(other / "index.theme", "[Icon Theme]\nInherits=hicolor\nDirectories=16\n[16]\nSize=16\n");
    write(other / "16/photo.png", png_of(solid(16, 16, {255, 0, 0, 255})));
    auto plain = icon_loader_resolve(loader, ask("photo"));
    auto req = ask("photo");
    req.theme = "other";
    auto themed = icon_loader_resolve(loader, req);
    EXPECT_EQ(plain.pixels[0], 10);
    EXPECT_EQ(themed.pixels[0], 255);
    // Asking again without a theme gives hicolor's picture, so a theme named in one request does
    // not carry over to the next.
    EXPECT_EQ(icon_loader_resolve(loader, ask("photo")).pixels[0], 10);
}

namespace {
// Nanoseconds, read by the loader's thread and moved forward by tests. It is not set back between
// tests, so they rely on steps from the current value and not on the value itself.
std::atomic<std::int64_t> loader_now{1'000'000'000'000};
std::int64_t loader_clock() {
    return loader_now.load();
}
}  // namespace

TEST_F(Loader_Files, idle_thread_notices_theme_folders_changing) {
    wakes = 0;
    // Set before the thread starts, so the thread never sees the clock being replaced.
    loader.mono_ns = loader_clock;
    icon_loader_start(loader, count_wake, nullptr);
    icon_loader_queue(loader, ask("photo"));
    std::vector<Icon_Result> got;
    // Waiting for the first answer ensures the theme folders were read before the new one appears;
    // otherwise it could be part of the first reading and not count as a change.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            for (auto& r : icon_loader_take(loader).results) got.push_back(std::move(r));
            return !got.empty();
        },
        std::chrono::seconds(60)));
    fs::create_directories(tmp.path / "share/icons/new-theme");
    // Ten seconds pass at once. Nothing is queued after this, so the thread has to look at the
    // folders of its own accord.
    loader_now += 10'000'000'000;
    bool changed = false;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            changed = icon_loader_take(loader).changed;
            return changed;
        },
        std::chrono::seconds(60)));
    // At least one wake for the picture and one for the change.
    EXPECT_GE(wakes.load(), 2);
}

// Folders read just as they changed are read again two seconds later. That second reading
// is a change for the UI side only when a lookup it was answered would now find another
// file, or its file changed; otherwise the pictures it holds stand and nothing is drawn.
TEST_F(Loader_Files, an_early_reading_read_again_is_a_change_only_when_an_answer_is) {
    const fs::path hicolor = tmp.path / "share/icons/hicolor";
    struct Case {
        const char* what;
        void (*after)(const fs::path& hicolor);
        bool changed;
    };
    const Case cases[] = {
        {"nothing more", [](const fs::path&) {}, false},
        {"the picture written again",
         [](const fs::path& h) { write(h / "16/photo.png", png_of(solid(16, 16, {200, 10, 30, 255}))); }, true},
        {"an icon that was missing added, its folder's time kept (a coarse clock)",
         [](const fs::path& h) {
             // The time is taken before the write, since adding a file updates it, and put back
             // afterwards. The folder's time then gives no hint, and the change has to be found by
             // repeating the lookup that missed.
             const auto kept = fs::last_write_time(h / "16");
             write(h / "16/later.png", png_of(solid(16, 16, {1, 2, 3, 255})));
             fs::last_write_time(h / "16", kept);
         },
         true},
    };
    for (const Case& c : cases) {
        // A new loader for each case, used without its thread, so no earlier reading or answer
        // carries over.
        Icon_Loader l;
        l.mono_ns = loader_clock;
        l.generation = 7;  // the requests'
        // Stamped before the folders' times: read as they were still changing.
        const auto ahead = fs::file_time_type::clock::now() + std::chrono::milliseconds(500);
        for (const fs::path& folder : {tmp.path / "share/icons", hicolor, hicolor / "16"})
            fs::last_write_time(folder, ahead);
        // One lookup that succeeds and one that misses: both kinds of answer are checked again
        // after the second reading.
        ASSERT_TRUE(icon_loader_resolve(l, ask("photo")).found);
        EXPECT_FALSE(icon_loader_resolve(l, ask("later")).found);
        c.after(hicolor);
        loader_now += 10'000'000'000;
        EXPECT_TRUE(icon_loader_resolve(l, ask("shape")).found);  // the set is read again first
        EXPECT_EQ(l.changed, c.changed) << c.what;
        icon_loader_stop(l);
        // Removed so that "later" is missing again when a case begins; where the file was never
        // made, this does nothing.
        fs::remove(hicolor / "16/later.png");
    }
}

TEST_F(Loader_Files, theme_switch_makes_earlier_results_stale) {
    auto other = tmp.path / "share/icons/other";
    write(other / "index.theme", "[Icon Theme]\nInherits=hicolor\nDirectories=16\n[16]\nSize=16\n");
    write(other / "16/photo.png", png_of(solid(16, 16, {255, 0, 0, 255})));
    icon_loader_start(loader, nullptr, nullptr);
    icon_loader_queue(loader, ask("photo"));
    // The results are watched under the lock but not taken, so the first picture is still waiting,
    // marked with the old generation, when the theme changes.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            std::lock_guard lock(loader.mu);
            return !loader.results.empty();
        },
        std::chrono::seconds(60)));
    // The empty name is the theme already in use, so nothing changes and the answer is false; a
    // real switch returns true and makes a new generation.
    EXPECT_FALSE(icon_loader_use(loader, ""));
    EXPECT_TRUE(icon_loader_use(loader, "other"));
    icon_loader_queue(loader, ask("photo"));
    std::vector<Icon_Result> fresh;
    std::size_t stale = 0;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto taken = icon_loader_take(loader);
            for (auto& r : taken.results) {
                // Results are compared with the generation handed over in the same take, which
                // tells pictures of the earlier theme from those of the current one.
                if (r.generation != taken.generation)
                    ++stale;
                else
                    fresh.push_back(std::move(r));
            }
            return !fresh.empty();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(stale, 1u);
    EXPECT_EQ(fresh[0].pixels[0], 255) << "the new theme's picture";
}

}  // namespace theme_icon_test

// The overlay drawn and driven on the project's compositor with two screens (the second at
// scale 2) and a window of known colour: the frozen screen under the shade, a selection
// dragged through the seat with its frame and handles, a box drawn with the toolbar's Box
// tool, and Enter copying the selection with the box in it at the second screen's scale.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "apps/veska_shot/testing/paint.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using shottest::paint;

// The desktop rectangle the overlay printed for a control's tooltip ("place TIP X Y W H").
std::optional<std::array<int, 4>> placed(const e2e::Session& s, const std::string& tip) {
    std::istringstream in(s.log());
    std::optional<std::array<int, 4>> found;
    for (std::string line; std::getline(in, line);) {
        const std::string head = "place " + tip + " ";
        if (line.rfind(head, 0) != 0) continue;
        std::array<int, 4> r{};
        if (std::sscanf(line.c_str() + head.size(), "%d %d %d %d", &r[0], &r[1], &r[2], &r[3]) == 4) found = r;
    }
    return found;
}

bool seat(e2e::Session& s, const std::string& what) {
    return compipc::command(s.ipc, "seat " + what).has_value();
}

bool near(std::array<int, 4> a, std::array<int, 4> b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[std::size_t(c)] - b[std::size_t(c)]) > tolerance) return false;
    return true;
}

// Two screens, the second at scale 2 right of the first, a red window, and tanvo-shot's
// overlay over them with its trace on.
struct Shot_Annotate_End_To_End : ::testing::Test {
    std::optional<e2e::Session> s;
    std::unique_ptr<comptest::Client> client;
    std::unique_ptr<comptest::Window> red;
    std::optional<e2e::Window> red_at;
    std::optional<compipc::Picture> before;  // the second screen before the overlay
    testkit::Temp_Dir home{"shot-home"};
    static constexpr int ox = 1280;

    void SetUp() override {
        std::string error;
        s = e2e::start_session(error, {.outputs = 2});
        ASSERT_TRUE(s) << error;
        ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 position 0 0")) << s->comp->log();
        ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-2 position 1280 0 scale 2")) << s->comp->log();
        client = comptest::connect(*s->comp);
        ASSERT_TRUE(client);
        red = comptest::open_window(*client, "shot-red", 300, 200, true);
        ASSERT_TRUE(red);
        paint(*red, 300, 200, 0xffd02020);
        red_at = e2e::wait_window(*s, "shot-red", 2);
        ASSERT_TRUE(red_at && e2e::settle(*s, red_at->id)) << s->comp->log();
        auto shown = compipc::capture(s->ipc, "out HEADLESS-2 0");
        ASSERT_TRUE(shown);
        before = std::move(*shown);
        ASSERT_EQ(before->w, 1280);
        // The pointer waits on the second screen, over no window.
        ASSERT_TRUE(seat(*s, "move 1880 340"));
        const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                              "HOME=" + home.path.string(),
                                              "XDG_CONFIG_HOME=" + (home.path / "conf").string(), "TQ_SHOT_DEBUG=1"};
        ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "tanvo-shot").string()}, env, error)) << error;
        ASSERT_TRUE(s->wait_log("typed <none>")) << s->log();
        // The second screen shaded: its overlay is up.
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                auto now = compipc::capture(s->ipc, "out HEADLESS-2 0");
                return now && now->w == 1280 && now->at(600, 600) != before->at(600, 600);
            },
            60s))
            << s->log();
    }

    // A drag through the seat between two points of the second screen.
    void drag(int x0, int y0, int x1, int y1) {
        ASSERT_TRUE(seat(*s, "move " + std::to_string(ox + x0) + " " + std::to_string(y0)));
        ASSERT_TRUE(seat(*s, "press left"));
        for (int step = 1; step <= 10; ++step) {
            ASSERT_TRUE(seat(*s, "move " + std::to_string(ox + x0 + (x1 - x0) * step / 10) + " " +
                                     std::to_string(y0 + (y1 - y0) * step / 10)));
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(seat(*s, "release left"));
    }

    // Enter, the program's end, and the PNG wl-paste gives.
    std::optional<compipc::Picture> copy_and_paste(const char* name) {
        EXPECT_TRUE(seat(*s, "key-in focused Return"));
        const int status = e2e::wait_exit(*s, 30s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
        const std::vector<std::string> paste_env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                                    "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
        const fs::path pasted = home.path / "pasted.png";
        auto p = testkit::run({"sh", "-c", "wl-paste --type image/png > '" + pasted.string() + "'"}, paste_env, 30s);
        EXPECT_EQ(p.status, 0) << p.output;
        const std::string bytes = files::read_small_file(pasted.string(), 64u << 20);
        auto got = veska::image_load({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!got) return std::nullopt;
        compipc::Picture shot{got->width, got->height, got->pixels};
        std::cout << e2e::keep(shot, name) << "\n";
        return shot;
    }
};

TEST_F(Shot_Annotate_End_To_End, ADraggedAreaWithABoxIsCopiedAtTheScreensScale) {
    // The frozen screen under the shade: the red window is darker than itself.
    const int rx = red_at->x + red_at->w / 2, ry = red_at->y + red_at->h / 2;
    std::optional<compipc::Picture> shaded;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            shaded = compipc::capture(s->ipc, "out HEADLESS-1 0").value_or(compipc::Picture{});
            if (!shaded || shaded->w <= rx || shaded->h <= ry) return false;
            const auto px = shaded->at(rx, ry);
            return px[0] > 40 && px[0] < 0xd0 - 30 && px[1] < 30;
        },
        20s))
        << "no shade over the red window";
    std::cout << e2e::keep(*shaded, "shot-annotate-frozen.png") << "\n";

    // A drag on the second screen from (100, 100) to (400, 300) of it.
    ASSERT_NO_FATAL_FAILURE(drag(100, 100, 400, 300));

    // The cut-out shows the frozen pixels, the shade stays outside, a white handle sits on
    // the top-left corner. The toolbar finds no room above or below the selection on this
    // short screen and sits over its lower half: the frozen pixels are looked for above it.
    std::optional<compipc::Picture> cut;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            cut = compipc::capture(s->ipc, "out HEADLESS-2 0").value_or(compipc::Picture{});
            return cut && cut->w == 1280 && cut->at(500, 300) == before->at(500, 300) &&
                   cut->at(100, 100) != before->at(100, 100) && near(cut->at(200, 200), {255, 255, 255, 255}, 10);
        },
        20s))
        << "no cut-out with handles" << (cut ? e2e::keep(*cut, "shot-annotate-failed.png") : std::string()) << "\n"
        << s->log();
    std::cout << e2e::keep(*cut, "shot-annotate-selection.png") << "\n";

    // The toolbar's Box button, then a box from (120, 110) to (220, 180), above the toolbar.
    std::optional<std::array<int, 4>> box_button;
    ASSERT_TRUE(testkit::wait_for([&] { return (box_button = placed(*s, "Box (B)")).has_value(); }, 20s)) << s->log();
    const auto [bx, by, bw, bh] = *box_button;
    EXPECT_GE(bx, ox) << "the toolbar is on the screen holding the selection's corner";
    ASSERT_TRUE(seat(*s, "move " + std::to_string(bx + bw / 2) + " " + std::to_string(by + bh / 2)));
    // The toolbar shows where it said it is.
    std::optional<compipc::Picture> bar;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            bar = compipc::capture(s->ipc, "out HEADLESS-2 0").value_or(compipc::Picture{});
            return bar && bar->w == 1280 &&
                   e2e::count_unlike(*bar, 2 * (bx - ox), 2 * by, 2 * bw, 2 * bh, bar->at(2 * (bx - ox), 2 * by), 40) >
                       20;
        },
        10s))
        << "no toolbar at " << bx << "," << by;
    if (bar) std::cout << e2e::keep(*bar, "shot-annotate-toolbar.png") << "\n";
    ASSERT_TRUE(seat(*s, "click left"));
    std::this_thread::sleep_for(300ms);
    ASSERT_NO_FATAL_FAILURE(drag(120, 110, 220, 180));
    std::optional<compipc::Picture> drawn;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            drawn = compipc::capture(s->ipc, "out HEADLESS-2 0").value_or(compipc::Picture{});
            return drawn && drawn->w == 1280 && near(drawn->at(240, 290), {0xE5, 0x48, 0x4D, 255}, 40);
        },
        20s))
        << "no box drawn" << s->log();
    std::cout << e2e::keep(*drawn, "shot-annotate-box.png") << "\n";

    // The frozen screen holds the keys: Tab leaves it for the toolbar and Shift+Tab comes
    // back, so Return copies rather than pressing a button.
    ASSERT_TRUE(seat(*s, "key-in focused Tab"));
    ASSERT_TRUE(seat(*s, "key-in focused shift+Tab"));
    auto copied = copy_and_paste("shot-annotate-copied.png");
    ASSERT_TRUE(copied);
    const compipc::Picture& shot = *copied;
    ASSERT_EQ(shot.w, 600);
    ASSERT_EQ(shot.h, 400);
    // The box's edges 40 and 20 pixels in; the inside and outside are the frozen pixels,
    // without the toolbar that lay over the selection.
    EXPECT_TRUE(near(shot.at(40, 100), {0xE5, 0x48, 0x4D, 255}, 8)) << "the left edge";
    EXPECT_TRUE(near(shot.at(100, 20), {0xE5, 0x48, 0x4D, 255}, 8)) << "the top edge";
    EXPECT_EQ(shot.at(100, 100), before->at(300, 300)) << "inside the box";
    EXPECT_EQ(shot.at(10, 10), before->at(210, 210)) << "outside the box";
    EXPECT_EQ(shot.at(300, 300), before->at(500, 500)) << "where the toolbar lay";
    EXPECT_EQ(shot.at(599, 399), before->at(799, 599));
}

// The Text tool from its key, a click inside the selection, typed letters and Enter: the
// text is placed, and the copy carries it in the chosen colour.
TEST_F(Shot_Annotate_End_To_End, TypedTextIsPlacedAndCopied) {
    ASSERT_NO_FATAL_FAILURE(drag(100, 40, 400, 160));
    ASSERT_TRUE(testkit::wait_for([&] { return placed(*s, "Blue").has_value(); }, 20s)) << s->log();
    const auto [bx, by, bw, bh] = *placed(*s, "Blue");
    ASSERT_TRUE(seat(*s, "move " + std::to_string(bx + bw / 2) + " " + std::to_string(by + bh / 2)));
    ASSERT_TRUE(seat(*s, "click left"));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(seat(*s, "key-in focused t"));
    ASSERT_TRUE(s->wait_log("place Smaller ( [ )", 10s)) << "the Text tool shows the size buttons" << s->log();
    ASSERT_TRUE(seat(*s, "move " + std::to_string(ox + 130) + " 100"));
    ASSERT_TRUE(seat(*s, "click left"));
    ASSERT_TRUE(s->wait_log("typed \n", 10s)) << "the entry opens empty" << s->log();
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(seat(*s, "type-in focused " + comptest::hex_of("HI")));
    const bool typed = s->wait_log("typed HI", 20s);
    if (auto now = compipc::capture(s->ipc, "out HEADLESS-2 0"))
        std::cout << e2e::keep(*now, "shot-annotate-typing.png") << "\n";
    ASSERT_TRUE(typed) << s->log();
    ASSERT_TRUE(seat(*s, "key-in focused Return"));
    std::optional<compipc::Picture> shown;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            shown = compipc::capture(s->ipc, "out HEADLESS-2 0").value_or(compipc::Picture{});
            return shown && shown->w == 1280 &&
                   e2e::count_like(*shown, 260, 200, 120, 80, {0x00, 0x90, 0xFF, 255}, 40) > 50;
        },
        20s))
        << "no blue text on the screen";
    if (shown) std::cout << e2e::keep(*shown, "shot-annotate-text.png") << "\n";
    auto copied = copy_and_paste("shot-annotate-text-copied.png");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->w, 600);
    EXPECT_EQ(copied->h, 240);
    EXPECT_GT(e2e::count_like(*copied, 60, 120, 120, 80, {0x00, 0x90, 0xFF, 255}, 40), 50) << "the text in blue";
    EXPECT_EQ(copied->at(500, 200), before->at(700, 280)) << "elsewhere the frozen pixels";
}

}  // namespace

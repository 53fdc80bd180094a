// tanvo-shot against the project's compositor, headless with two screens (scales 1 and 2)
// and two windows of known colours: saved screens equal grim's picture of them, a window's
// capture and clipboard copy are its own buffer, and the frozen desktop is cut out at the
// larger scale.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wayland-client.h>

#include <filesystem>
#include <fstream>

#include "apps/json/json.hpp"
#include "apps/veska_shot/capture/capture.hpp"
#include "apps/veska_shot/testing/paint.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a compositor session for each test, runs tanvo-shot in it as a child process, and judges
// the result by exit status, printed text and the pictures left behind. Pictures pass through
// decode, so files from different encoders are compared by pixels and not by bytes, and difference
// turns the first mismatch into failure text. The fixture places screens and windows before a test
// body runs, and its environment leads the child to that session and to a temporary home. Two
// tests also call the capture functions in their own process, and set TANVOSOCK there first.
std::optional<compipc::Picture> decode(const fs::path& file) {
    // The size limit handed over is 256 × 2^20 = 268,435,456 bytes.
    const std::string bytes = files::read_small_file(file.string(), 256u << 20);
    auto img = veska::image_load({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!img) return std::nullopt;
    return compipc::Picture{img->width, img->height, std::move(img->pixels)};
}

// The first pixel where two pictures differ, for the failure message; empty when equal.
std::string difference(const compipc::Picture& a, const compipc::Picture& b) {
    // Sizes are compared first because the loop below reads both pictures with the bounds of `a`
    // alone.
    if (a.w != b.w || a.h != b.h)
        return std::to_string(a.w) + "x" + std::to_string(a.h) + " against " + std::to_string(b.w) + "x" +
               std::to_string(b.h);
    // Rows are scanned from the top and each from the left, which is what "first" means here. All
    // four channels are compared but the text shows three, so a mismatch in alpha alone prints two
    // equal triples.
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (a.at(x, y) != b.at(x, y))
                return "differs first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(a.at(x, y)[0]) + " " + std::to_string(a.at(x, y)[1]) + " " +
                       std::to_string(a.at(x, y)[2]) + " against " + std::to_string(b.at(x, y)[0]) + " " +
                       std::to_string(b.at(x, y)[1]) + " " + std::to_string(b.at(x, y)[2]);
    return {};
}

using shottest::paint;

// Members are destroyed in reverse order of declaration, so the windows go before the client that
// opened them, and the client before the session it is connected to. Keep that order when adding a
// member.
struct Shot_Desk : ::testing::Test {
    std::optional<e2e::Session> s;
    std::unique_ptr<comptest::Client> client;
    std::unique_ptr<comptest::Window> red, green;
    // Places as they were at the end of SetUp. A test that moves a window may go on using the ids,
    // but must ask the compositor again for the rectangles.
    std::optional<e2e::Window> red_at, green_at;
    testkit::Temp_Dir home{"shot-home"};

    void SetUp() override {
        std::string error;
        // A fatal failure anywhere in SetUp makes GoogleTest skip the test body, so the tests use
        // the session, the windows and their places without checking them again.
        s = e2e::start_session(error, {.outputs = 2, .stand_in_locker = true});
        ASSERT_TRUE(s) << error;
        // The screens are put side by side: the first starts at 0 and the second at 1280 with
        // scale 2. The crop test relies on this, and checks that the first screen ends exactly
        // where the second begins.
        ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 position 0 0")) << s->comp->log();
        ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-2 position 1280 0 scale 2")) << s->comp->log();
        client = comptest::connect(*s->comp);
        ASSERT_TRUE(client);
        red = comptest::open_window(*client, "shot-red", 300, 200, true);
        green = comptest::open_window(*client, "shot-green", 240, 160, true);
        ASSERT_TRUE(red && green);
        // The colours are written alpha first: 0xffd02020 is read back from a capture as {0xd0,
        // 0x20, 0x20, 0xff}.
        paint(*red, 300, 200, 0xffd02020);
        paint(*green, 240, 160, 0xff20b040);
        red_at = e2e::wait_window(*s, "shot-red", 2);
        green_at = e2e::wait_window(*s, "shot-green", 2);
        ASSERT_TRUE(red_at && green_at) << s->comp->log();
        ASSERT_TRUE(e2e::settle(*s, red_at->id) && e2e::settle(*s, green_at->id));
    }

    std::string socket() const { return comptest::ipc_path(*s->comp).string(); }
    // Builds the child's environment as NAME=value entries. HOME and XDG_CONFIG_HOME lie in the
    // temporary folder, so default saves land there and every test starts without earlier
    // screenshots.
    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        std::vector<std::string> e = {"WAYLAND_DISPLAY=" + s->comp->display,
                                      "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                      "TANVOSOCK=" + socket(),
                                      "HOME=" + home.path.string(),
                                      "XDG_CONFIG_HOME=" + (home.path / "conf").string(),
                                      "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")};
        // An entry of `more` takes the place of the one of its name.
        for (const std::string& m : more)
            std::erase_if(e,
                          [&](const std::string& x) { return x.substr(0, x.find('=')) == m.substr(0, m.find('=')); });
        // The new entries go in after the old ones of the same name are gone. With "PATH=/x/bin"
        // in `more`, the inherited PATH is erased first; otherwise the list would hold two, and
        // which one a program sees would depend on their order.
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    // The program's path becomes the first argument, so callers pass only the options. Printed
    // paths and error messages are both read from the result's `output`.
    testkit::Run_Result shot(std::vector<std::string> args, std::vector<std::string> more = {}) const {
        args.insert(args.begin(), (e2e::bin_dir() / "tanvo-shot").string());
        return testkit::run(args, env(std::move(more)), 60s);
    }
    // The same with no runtime folder in its environment at all.
    testkit::Run_Result shot_without_runtime(std::vector<std::string> args) const {
        // env() still names XDG_RUNTIME_DIR, so the variable is dropped one step later: `env -u`
        // removes it and then starts tanvo-shot with the remaining arguments.
        args.insert(args.begin(), {"env", "-u", "XDG_RUNTIME_DIR", (e2e::bin_dir() / "tanvo-shot").string()});
        return testkit::run(args, env(), 60s);
    }
    // Asks the compositor for its outputs and returns the name of the first one marked focused.
    // The result is empty when none is, or when the reply holds no array, so callers check it
    // before use.
    std::string focused_output() const {
        json::Doc outs(compipc::request(s->ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
        std::size_t i, n;
        yyjson_val* o;
        yyjson_arr_foreach(outs.root(), i, n, o) {
            if (json::boolean(o, "focused")) return json::str(o, "name");
        }
        return {};
    }
};

TEST_F(Shot_Desk, DisplaySaveWritesTheDatedFileThatGrimSeesToo) {
    // The name is read before the shot because grim has to be told which screen to take, while
    // `display` is given none.
    const std::string name = focused_output();
    ASSERT_FALSE(name.empty());
    auto r = shot({"display", "--save"});
    ASSERT_EQ(r.status, 0) << r.output;
    const fs::path dir = home.path / "Pictures/Screenshots";
    std::vector<fs::path> saved;
    for (auto& e : fs::directory_iterator(dir)) saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    const std::string file = saved[0].filename().string();
    // "Screenshot " has 11 characters and ".png" 4, so a length of 34 leaves exactly 19 for the
    // date and time, and no room for an added suffix.
    EXPECT_TRUE(file.starts_with("Screenshot 20") && file.ends_with(".png") && file.size() == 34) << file;
    EXPECT_EQ(r.output, saved[0].string() + "\n");
    auto ours = decode(saved[0]);
    ASSERT_TRUE(ours);
    std::cout << e2e::keep(*ours, "shot-display-save.png") << "\n";

    const fs::path grim_file = home.path / "grim.png";
    auto g = testkit::run({"grim", "-o", name, grim_file.string()}, env(), 60s);
    ASSERT_EQ(g.status, 0) << g.output;
    auto theirs = decode(grim_file);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(difference(*ours, *theirs), "") << e2e::keep(*theirs, "shot-display-grim.png");
    // A second shot right away (often in the same second) is a file of its own.
    auto again = shot({"display", "--save"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output, r.output);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    auto first_again = decode(saved[0]);
    EXPECT_TRUE(first_again && first_again->px == ours->px) << "the first file is left as it was";
    // Both windows are in it, at the screen's device pixels.
    const float scale = name == "HEADLESS-2" ? 2 : 1;
    // Window sizes are in desktop units, so areas are multiplied by scale² to count device pixels.
    // Green may cover part of red, so only the difference is demanded: at the sizes opened,
    // 300×200 − 240×160 = 21,600, of which 9/10 is 19,440 at scale 1 and 77,760 at scale 2.
    EXPECT_GT(e2e::count_like(*ours, 0, 0, ours->w, ours->h, {0xd0, 0x20, 0x20, 255}, 4),
              int(scale * scale) * (red_at->w * red_at->h - green_at->w * green_at->h) * 9 / 10);
    EXPECT_GT(e2e::count_like(*ours, 0, 0, ours->w, ours->h, {0x20, 0xb0, 0x40, 255}, 4),
              int(scale * scale) * green_at->w * green_at->h * 9 / 10);
}

TEST_F(Shot_Desk, ASaveThatCannotBeWrittenSaysWhereAndFails) {
    // Pictures is a file: no Screenshots folder can be made in it.
    std::ofstream(home.path / "Pictures") << "not a folder";
    const fs::path bin = home.path / "bin", notes = home.path / "notes";
    fs::create_directories(bin);
    std::ofstream(bin / "notify-send") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" << notes.string()
                                       << "'\n";
    fs::permissions(bin / "notify-send", fs::perms::owner_all);
    auto r = shot({"display", "--save"}, {"PATH=" + bin.string() + ":" + std::getenv("PATH")});
    EXPECT_EQ(r.status, 1) << r.output;
    // The notes are read as soon as the command has ended, so the notice must have been sent by
    // then.
    const std::string n = files::read_small_file(notes.string(), 4096);
    // The lines are the two options, the summary and the body. The file name in the body carries
    // the time of the shot, so only the text before and after it is compared.
    EXPECT_TRUE(
        n.starts_with("--app-name=Screenshot\n--icon=applets-screenshooter\nThe screenshot couldn't be saved\n" +
                      (home.path / "Pictures/Screenshots/Screenshot ").string()))
        << n;
    EXPECT_TRUE(n.ends_with(".png couldn't be written.\n")) << n;
}

// A save or a window's capture with -o goes to that file; one that can't be written there
// says so on standard error and ends with status 1, and nothing goes to the screenshots folder.
TEST_F(Shot_Desk, AnOutputNamedWithOIsWrittenThereOrTheFailureSaid) {
    const fs::path folder = home.path / "Pictures/Screenshots";
    // Each argument list ends with "-o" and the loop appends the path. No folder can be created
    // under /proc, even by root, so those two cases fail whoever runs the test.
    const struct Case {
        std::vector<std::string> args;
        fs::path out;
        std::string said;  // empty: written
    } cases[] = {
        {{"display", "--save", "-o"}, home.path / "screen.png", ""},
        {{"display", "--save", "-o"},
         "/proc/nope/x.png",
         "tanvo-shot: the screenshot couldn't be written to /proc/nope/x.png ("},
        {{"--window", "shot-red", "-o"},
         "/proc/nope/y.png",
         "tanvo-shot: the picture couldn't be written to /proc/nope/y.png ("},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(c.out.string());
        auto r = shot(args);
        if (c.said.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output, c.out.string() + "\n");
            auto ours = decode(c.out);
            ASSERT_TRUE(ours) << c.out;
            EXPECT_GT(ours->w, 0);
        } else {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_TRUE(r.output.starts_with(c.said)) << r.output;
        }
        EXPECT_FALSE(fs::exists(folder)) << "nothing saved elsewhere: " << c.out;
    }
}

TEST_F(Shot_Desk, AWindowByItsApplicationIdIsItsOwnBuffer) {
    const fs::path out = home.path / "red.png";
    auto r = shot({"--window", "shot-red", "-o", (home.path / "first.png").string(), "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, out.string() + "\n");
    EXPECT_FALSE(fs::exists(home.path / "first.png")) << "the last -o wins";
    auto ours = decode(out);
    // The expected picture is taken from the compositor by window id, so this also shows that the
    // name "shot-red" led to the right window.
    auto own = e2e::capture_window(*s, red_at->id);
    ASSERT_TRUE(ours && own);
    EXPECT_EQ(difference(*ours, *own), "") << e2e::keep(*ours, "shot-window-red.png");
    EXPECT_EQ(ours->at(10, 10), (std::array<int, 4>{0xd0, 0x20, 0x20, 0xff}));

    auto missing = shot({"--window", "no-such-app"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "tanvo-shot: no window \"no-such-app\"\n");

    // A file that can't be written is named, with the reason.
    const std::string nowhere = (home.path / "no-such-folder/red.png").string();
    auto unwritable = shot({"--window", "shot-red", "-o", nowhere});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.output.starts_with("tanvo-shot: the picture couldn't be written to " + nowhere + " ("))
        << unwritable.output;
    EXPECT_NE(unwritable.output.find("No such file or directory"), std::string::npos) << unwritable.output;
}

// While the screen is locked the compositor gives no picture: each way of taking one ends
// with status 1 and says why, on standard error and in its notice, and writes no file.
TEST_F(Shot_Desk, ARefusalOfTheLockedScreenSaysSoAndFails) {
    const fs::path bin = home.path / "bin", notes = home.path / "notes";
    fs::create_directories(bin);
    std::ofstream(bin / "notify-send") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" << notes.string()
                                       << "'\n";
    fs::permissions(bin / "notify-send", fs::perms::owner_all);
    const std::string path = "PATH=" + bin.string() + ":" + std::getenv("PATH");
    ASSERT_TRUE(compipc::command(s->ipc, "lock"));
    auto locker = comptest::next_locker(*s->comp);
    ASSERT_TRUE(locker && locker->lock_mgr) << s->comp->log();
    auto lock = comptest::lock_session(*locker);
    lock->cover_outputs();
    // The captures wait until the lock is confirmed; started earlier, one could still be given a
    // picture.
    ASSERT_TRUE(locker->until([&] { return lock->locked; })) << s->comp->log();

    const fs::path out = home.path / "locked.png";
    const struct Case {
        std::vector<std::string> args;
        std::string said;  // on standard error
    } cases[] = {
        {{"display", "--save"}, "tanvo-shot: the screenshot couldn't be taken: the screen is locked\n"},
        {{"display", "--save", "-o", out.string()}, "tanvo-shot: the screenshot couldn't be taken: the screen is locked\n"},
        {{"region"}, "tanvo-shot: the screens couldn't be captured: the screen is locked\n"},
    };
    for (const Case& c : cases) {
        fs::remove(notes);
        auto r = shot(c.args, {path});
        EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_EQ(files::read_small_file(notes.string(), 4096),
                  "--app-name=Screenshot\n--icon=applets-screenshooter\nThe screenshot couldn't be taken\nThe screen is "
                  "locked.\n")
            << c.args[0];
    }
    auto window = shot({"--window", "shot-red", "-o", out.string()}, {path});
    EXPECT_EQ(window.status, 1) << window.output;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(home.path / "Pictures/Screenshots"));
    lock->unlock();
}

TEST_F(Shot_Desk, TheWindowClickedIsCopiedToTheClipboard) {
    // find_window below runs in the test process and needs the socket there; the child gets it
    // from env().
    testkit::Env_Guard sock("TANVOSOCK", socket());
    ASSERT_TRUE(e2e::seat_click(*s, green_at->x + green_at->w / 2, green_at->y + green_at->h / 2));
    // The focus changes some time after the click. Until it does, the lookup gives another id or
    // none, neither equals green's, and the wait goes on.
    ASSERT_TRUE(testkit::wait_for([&] { return veska_shot::find_window("focused") == green_at->id; }, 10s))
        << "the click gives the green window the keyboard";
    auto r = shot({"window", "--copy"});
    ASSERT_EQ(r.status, 0) << r.output;
    const fs::path pasted = home.path / "pasted.png";
    // The shell's redirection sends the PNG bytes straight to a file. tanvo-shot has already ended
    // here, so the clipboard must still be served without it.
    auto p = testkit::run({"sh", "-c", "wl-paste --type image/png > '" + pasted.string() + "'"}, env(), 30s);
    ASSERT_EQ(p.status, 0) << p.output;
    auto got = decode(pasted);
    auto own = e2e::capture_window(*s, green_at->id);
    ASSERT_TRUE(got && own);
    EXPECT_EQ(difference(*got, *own), "") << e2e::keep(*got, "shot-window-copy.png");
    EXPECT_EQ(got->at(5, 5), (std::array<int, 4>{0x20, 0xb0, 0x40, 0xff}));
}

TEST_F(Shot_Desk, TheFrozenDesktopIsCutOutAtTheLargerScaleAcrossScreens) {
    testkit::Env_Guard sock("TANVOSOCK", socket());
    // The red window across the edge between the screens, 10 units on the first.
    const std::string red = "id:" + std::to_string(red_at->id);
    // `red` is the local text "id:N" here and hides the fixture's window pointer. At x = 1270 the
    // 300 units run to 1570: 10 on the first screen, 290 on the second.
    ASSERT_TRUE(compipc::command(s->ipc, "position " + red + " 1270 0"));
    // Green is moved down to y = 300, well clear of the strip cut out below, which covers y from 4
    // to 14.
    ASSERT_TRUE(compipc::command(s->ipc, "position id:" + std::to_string(green_at->id) + " 100 300"));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto moved = veska_shot::parse_windows(compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
            for (const auto& w : moved)
                if (w.id == red_at->id) return w.rect.x == 1270 && w.rect.y == 0;
            return false;
        },
        10s));
    ASSERT_TRUE(e2e::settle(*s, red_at->id));
    veska_shot::Frozen f = veska_shot::freeze();
    // freeze leaves out a screen whose capture fails, so the count is checked before the two are
    // taken by index.
    ASSERT_EQ(f.screens.size(), 2u);
    const veska_shot::Screen& one = f.screens[0];
    const veska_shot::Screen& two = f.screens[1];
    EXPECT_EQ(one.scale, 1.f);
    EXPECT_EQ(two.scale, 2.f);
    EXPECT_EQ(two.still.w, int(two.rect.w * 2)) << "the still is in device pixels";
    std::vector<std::uint32_t> ids;
    for (const veska_shot::Win& w : f.wins) ids.push_back(w.id);
    EXPECT_NE(std::ranges::find(ids, red_at->id), ids.end());
    EXPECT_NE(std::ranges::find(ids, green_at->id), ids.end());
    EXPECT_EQ(f.focused_screen >= 0, true);

    // 20 units either side of the edge between the screens, 10 high.
    const float edge = two.rect.x;
    ASSERT_EQ(edge, one.rect.x + one.rect.w) << "the second screen is right of the first";
    // The area starts at 1260 and is 40×10 units. It touches the scale-2 screen, so the whole cut
    // is made at 2: 80×20 pixels, with the edge at column 40.
    compipc::Picture cut = veska_shot::crop(f.screens, {edge - 20, 4, 40, 10});
    ASSERT_EQ(cut.w, 80);
    ASSERT_EQ(cut.h, 20);
    std::cout << e2e::keep(cut, "shot-crop-across.png") << "\n";
    for (int j = 0; j < cut.h; ++j)
        for (int i = 0; i < cut.w; ++i) {
            // Columns 0 and 1 both come from column 1260 of the first still, and 38 and 39 from
            // 1279. Column 40 is column 0 of the second still, whose row is 8 + j, because 4 units
            // down is 8 device pixels.
            std::array<int, 4> want{};
            if (i < 40) {
                // The scale-1 screen's pixel, each repeated twice on both axes.
                auto p = one.still.at(int(one.still.w - 20 + i / 2), 4 + j / 2);
                want = {p[0], p[1], p[2], 255};
            } else {
                auto p = two.still.at(i - 40, int((4 - two.rect.y) * 2) + j);
                want = {p[0], p[1], p[2], 255};
            }
            ASSERT_EQ(cut.at(i, j), want) << i << "," << j;
        }
    // Background for the first 10 units (20 pixels), then the red window on both screens.
    EXPECT_NE(cut.at(19, 0), (std::array<int, 4>{0xd0, 0x20, 0x20, 255}));
    // Two columns make a unit: 19 lies in unit 1269, the last before the window, and 20 is where
    // unit 1270 and the red begin. Column 79 is in unit 1299, on the second screen.
    EXPECT_EQ(cut.at(20, 0), (std::array<int, 4>{0xd0, 0x20, 0x20, 255}));
    EXPECT_EQ(cut.at(79, 19), (std::array<int, 4>{0xd0, 0x20, 0x20, 255}));
}

TEST_F(Shot_Desk, WithoutARuntimeFolderAPlantedLinkIsNotFollowedAndThePictureIsPrivate) {
    const fs::path victim = "/tmp/shot-victim.png", planted = "/tmp/tanvo-shot-window.png";
    // Leftovers of an earlier run are removed first: create_symlink throws if the name is taken,
    // and an old victim file would fail the check below. The link therefore points at nothing, and
    // a write through it would create the victim.
    fs::remove(victim);
    fs::remove(planted);
    fs::create_symlink(victim, planted);
    auto r = shot_without_runtime({"--window", "shot-red"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(victim)) << "nothing written through the link at the old name";
    // The printed path ends with a newline, which is cut off before the path is compared and used.
    const std::string path = r.output.substr(0, r.output.size() - 1);
    EXPECT_EQ(path, "/tmp/tanvo-shot-" + std::to_string(::getuid()) + "/tanvo-shot-window.png");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits alone; 0600 lets the owner read and write and gives
    // nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::remove(planted);
}

}  // namespace

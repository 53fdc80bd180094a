// The settings, folder, picture and last-shot messages: what each stores and writes, the
// commands they return (folder and picture choosers, opening the last shot), the two
// popovers, and the background tiles made on their job and uploaded once the GPU is there.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/camfx/pictures/pictures.hpp"
#include "apps/camfx/testing/pictures.hpp"
#include "apps/veska_camera/core/tests/camera_fixture.hpp"
#include "apps/veska_camera/folders/folders.hpp"
#include "testkit/env.hpp"
#include "veska/run/job.hpp"
#include "veska/run/mailbox.hpp"

namespace veska_camera {
namespace {

using namespace veska_camera::testing;
namespace fs = std::filesystem;

// Sends the settings, effects, folder and last-shot messages and checks where a choice ends up: in
// the state, in camera.conf read back from the disk, and in the `fx` of the live exchange. Tests
// that look at the exchange send Found first, which brings it into being. Tile jobs run in place
// through `run_job` and their Thumbs_Made is sent back by hand, so late and repeated answers can
// be staged. The four quadrants of `grey` are alike, so a tile cut from anywhere in that picture
// has one colour.
constexpr std::uint8_t grey[4][3] = {{90, 90, 90}, {90, 90, 90}, {90, 90, 90}, {90, 90, 90}};

// Runs a job command here and returns what it posted.
std::vector<Msg> run_job(Cmd c) {
    EXPECT_EQ(c.core.kind, Cmd_Kind::Job);
    // Stands in for the runner: the job gets a mailbox of its own and the command's data and tag,
    // and its work is called on this thread. Everything it posts is there when the call returns.
    // The command's done handler isn't called.
    veska::Job job;
    job.mailbox = std::make_shared<veska::Mailbox>();
    job.data = std::move(c.core.data);
    job.tag = c.core.tag;
    if (c.core.work) c.core.work(job);
    std::vector<Msg> got;
    // Mail that doesn't hold a Msg is skipped, so the counts the tests check are of the program's
    // own messages.
    for (veska::Mail& m : veska::mailbox_take(*job.mailbox))
        if (const Msg* msg = veska::msg_get<Msg>(m.msg)) got.push_back(*msg);
    return got;
}

TEST(CameraChoices, SwitchesAreWrittenAtOnce) {
    Camera c;
    c.send(msg::Toggle_Timer{});
    // Read back from the file and not from the state, so a switch that is set but not written
    // fails here.
    EXPECT_TRUE(settings_read(c.s.conf_path).timer);
    c.send(msg::Toggle_Timer{});
    EXPECT_FALSE(settings_read(c.s.conf_path).timer);
    // The order matters: 10 is stored first, so the 3 read after asking for 5 is a new value and
    // not one left from the start. 5 and -10 both end as 3.
    for (auto [asked, kept] : {std::pair{10, 10}, {5, 3}, {3, 3}, {-10, 3}}) {
        c.send(msg::Set_Countdown{asked});
        EXPECT_EQ(settings_read(c.s.conf_path).countdown, kept) << asked;
    }
    c.send(msg::Set_Flash{false});
    EXPECT_FALSE(settings_read(c.s.conf_path).flash);
    c.send(msg::Set_Sound{true});
    EXPECT_TRUE(settings_read(c.s.conf_path).sound);
    // Mirroring is on in a fresh state, so only switching it off shows that the message was
    // written.
    c.send(msg::Set_Mirror{false});
    EXPECT_FALSE(settings_read(c.s.conf_path).mirror);
}

TEST(CameraChoices, MirrorFlipsTheShownPictureAtOnce) {
    Camera c;
    c.live();
    auto first_pixel = [&] { return veska::canvas_entry(&c.host, c.s.live_canvas)->pixels[0]; };
    // The fixture fills byte i with the value i, four bytes to a pixel. With a width of 4 the last
    // pixel of the first row starts at byte 3 × 4 = 12, which is what a mirrored picture shows
    // first. The cast wraps at 256 just as the filling does.
    const int w = c.s.exchange->w;
    ASSERT_TRUE(c.s.set.mirror);
    // The frame's bytes count up, so mirrored its first pixel is its last column's.
    EXPECT_EQ(first_pixel(), std::uint8_t((w - 1) * 4));
    // No new frame follows, so the message itself has to draw the frame in the exchange again.
    // Unmirrored, the first byte is 0.
    c.send(msg::Set_Mirror{false});
    EXPECT_EQ(first_pixel(), 0);
}

TEST(CameraChoices, AtMostOnePopoverIsOpen) {
    Camera c;
    c.send(msg::Settings_Open{});
    EXPECT_TRUE(c.s.settings_open);
    // Sent while the settings are still open: opening one popover must close the other, without a
    // close message in between.
    c.send(msg::Effects_Open{});
    EXPECT_TRUE(c.s.effects_open);
    EXPECT_FALSE(c.s.settings_open);
    c.send(msg::Settings_Open{});
    EXPECT_FALSE(c.s.effects_open);
    // The same message opens and closes the settings popover, so sending it twice isn't harmless.
    // Settings_Close, by contrast, only closes.
    c.send(msg::Settings_Open{});
    EXPECT_FALSE(c.s.settings_open) << "twice closes it again";
    c.send(msg::Settings_Open{});
    c.send(msg::Settings_Close{});
    EXPECT_FALSE(c.s.settings_open);
}

TEST(CameraChoices, TilesAreStartedOnceForThePictureBackground) {
    Camera c;
    EXPECT_EQ(c.send(msg::Effects_Open{}).core.kind, Cmd_Kind::None) << "no picture background: no tiles";
    c.send(msg::Effects_Close{});
    Cmd first = c.send(msg::Set_Background{2});
    EXPECT_EQ(first.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(first.core.tag, tiles_tag);
    // The job returned above is never run here and no Thumbs_Made arrives, so what holds back a
    // second job is a mark set when the first is handed out. Opening the popover while the tiles
    // are still being made thus starts nothing.
    EXPECT_EQ(c.send(msg::Effects_Open{}).core.kind, Cmd_Kind::None) << "its tiles are current";
    c.send(msg::Effects_Close{});
    EXPECT_EQ(c.send(msg::Set_Background{2}).core.kind, Cmd_Kind::None);
}

TEST(CameraChoices, PickPictureSavesTheLooksPath) {
    testkit::Temp_Dir looks;
    // Points the built-in looks at an empty folder. The paths expected below have no file behind
    // them, so picking a look stores its path without asking whether the picture exists.
    testkit::Env_Guard env("TANVO_CAMERA_BACKGROUNDS", looks.path.string());
    struct Case {
        int index;
        std::string own, saved;
    } cases[] = {
        {0, "", ""},
        {2, "", (looks.path / "calm.jpg").string()},
        {3, "", (looks.path / "dusk.jpg").string()},
        {7, "", ""},
        {-1, "", ""},
        {-1, "/home/ann/Me.png", "/home/ann/Me.png"},
    };
    // The first look (0), an index beyond the looks (7) and -1 without an own picture are all kept
    // as an empty path. -1 with one takes the path from `own_picture`.
    for (const Case& k : cases) {
        Camera c;
        c.send(msg::Found{{camera("Cam")}});
        // An old path is set first, so an empty result comes from the message and isn't just the
        // starting value.
        c.s.set.fx.picture = "/some/old.jpg";
        c.s.set.own_picture = k.own;
        c.send(msg::Pick_Picture{k.index});
        EXPECT_EQ(c.s.exchange->fx.picture, k.saved) << k.index;
        EXPECT_EQ(settings_read(c.s.conf_path).fx.picture, k.saved) << k.index;
        // The raw text is checked as well, because reading the settings back can't tell a key
        // written with an empty value from a key that is missing.
        EXPECT_TRUE(text_of(c.s.conf_path).contains("effects_picture = " + k.saved + "\n")) << k.index;
    }
}

TEST(CameraChoices, PickedPictureIsCheckedBeforeItIsUsed) {
    testkit::Temp_Dir pics;
    using camfx::testing::write_file;
    const std::string good = (pics.path / "Me.jpg").string(), huge = (pics.path / "Huge.jpg").string(),
                      text = (pics.path / "notes.png").string();
    auto small = camfx::testing::jpeg_of(camfx::testing::quadrants(64, 36, grey), 64, 36);
    write_file(good, small);
    // A small file that claims 60000 × 60000 pixels. At four bytes each that would be 14.4 billion
    // bytes once decoded, so it must be refused by the size it declares.
    write_file(huge, camfx::testing::declaring(small, 60000, 60000));
    // A picture by its name only: the content has to be looked at, not the ending.
    write_file(text, {'n', 'o', 't', 'e', 's'});

    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    EXPECT_EQ(c.send(msg::Picked_Picture{""}).core.kind, Cmd_Kind::None);
    EXPECT_TRUE(c.s.toasts.empty()) << "a dismissed chooser changes nothing";
    for (const std::string& bad : {huge, text, (pics.path / "gone.jpg").string()}) {
        // Emptied for each file, so the count of 1 below means that this very file gave its
        // warning.
        c.s.toasts.clear();
        EXPECT_EQ(c.send(msg::Picked_Picture{bad}).core.kind, Cmd_Kind::None) << bad;
        ASSERT_EQ(c.s.toasts.size(), 1u) << bad;
        EXPECT_EQ(c.s.toasts[0].text, "That picture couldn't be opened.");
        EXPECT_EQ(c.s.toasts[0].tone, veska::Tone::Warning);
        EXPECT_EQ(c.s.set.own_picture, "");
        EXPECT_EQ(c.s.exchange->fx.picture, "");
    }
    c.send(msg::Gpu_Ready{veska::Gpu{&c.host}});
    // Sets things up as if the tiles had been made, with a canvas for the fifth made by hand. The
    // new picture must then undo both: free that canvas and let the tile job start again.
    c.s.thumbs_started = true;
    c.s.tile_canvas[4] = veska::canvas_create(&c.host, tile_w, tile_h);
    const std::uint32_t old = c.s.tile_canvas[4];
    Cmd tiles = c.send(msg::Picked_Picture{good});
    EXPECT_EQ(c.s.set.own_picture, good);
    EXPECT_EQ(c.s.exchange->fx.picture, good);
    EXPECT_EQ(settings_read(c.s.conf_path).own_picture, good);
    EXPECT_EQ(c.s.tile_canvas[4], 0u);
    EXPECT_EQ(veska::canvas_entry(&c.host, old), nullptr) << "the old tile of the own picture is gone";
    // All five tiles are made again, the fifth of the new picture.
    std::vector<Msg> posted = run_job(std::move(tiles));
    ASSERT_EQ(posted.size(), 1u);
    auto* made = std::get_if<msg::Thumbs_Made>(&posted[0]);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->px[4].size(), std::size_t(tile_w) * tile_h * 4);
    // Exact, although the picture went through JPEG: an even grey has no edges or colour to lose.
    // The blue look in the next test needs a tolerance.
    EXPECT_EQ(made->px[4][0], 90);
    // The tiles of an own picture chosen before, arriving late, don't take the fifth slot.
    msg::Thumbs_Made late = *made;
    // `own_picture` names what the fifth tile was made of. It differs from the one now chosen, so
    // that tile is dropped while the other four, which don't depend on it, are used.
    late.own_picture = huge;
    late.px[4].assign(late.px[4].size(), 7);
    late.px[0] = late.px[4];
    c.send(std::move(late));
    EXPECT_EQ(c.s.tile_canvas[4], 0u);
    EXPECT_NE(c.s.tile_canvas[0], 0u) << "the looks' tiles are taken";
    c.send(msg::Thumbs_Made{*made});
    ASSERT_NE(c.s.tile_canvas[4], 0u);
    EXPECT_EQ(veska::canvas_entry(&c.host, c.s.tile_canvas[4])->pixels[0], 90);
}

TEST(CameraChoices, TilesOfTheLooksWaitForTheGpuAndKeepTheirCanvas) {
    testkit::Temp_Dir looks;
    testkit::Env_Guard env("TANVO_CAMERA_BACKGROUNDS", looks.path.string());
    constexpr std::uint8_t blue[4][3] = {{10, 20, 200}, {10, 20, 200}, {10, 20, 200}, {10, 20, 200}};
    // A portrait 3000 × 4000 "warm" look; no "studio", "calm" or "dusk".
    camfx::testing::write_file(camfx::ours_path("warm"),
                               camfx::testing::jpeg_of(camfx::testing::quadrants(300, 400, blue), 300, 400));
    Camera c;
    std::vector<Msg> posted = run_job(c.send(msg::Set_Background{2}));
    ASSERT_EQ(posted.size(), 1u);
    auto made = std::get<msg::Thumbs_Made>(posted[0]);
    EXPECT_TRUE(made.px[0].empty()) << "no studio.jpg";
    EXPECT_TRUE(made.px[4].empty()) << "no own picture";
    ASSERT_EQ(made.px[1].size(), std::size_t(tile_w) * tile_h * 4);
    // The second tile is the "warm" look and the third byte its strongest channel. JPEG changes
    // colours a little, hence the margin of 4.
    EXPECT_NEAR(made.px[1][2], 200, 4);
    c.send(msg::Thumbs_Made{made});
    EXPECT_EQ(c.s.tile_canvas[1], 0u) << "no GPU yet";
    EXPECT_FALSE(c.s.tile_px[1].empty());
    c.send(msg::Gpu_Ready{veska::Gpu{&c.host}});
    // The GPU's arrival uploads what was waiting; no second Thumbs_Made is needed. The slot
    // without a picture gets no canvas.
    const std::uint32_t warm = c.s.tile_canvas[1];
    ASSERT_NE(warm, 0u);
    EXPECT_TRUE(c.s.tile_px[1].empty());
    EXPECT_EQ(c.s.tile_canvas[0], 0u);
    veska::Canvas_Entry* e = veska::canvas_entry(&c.host, warm);
    ASSERT_NE(e, nullptr);
    // The look is taller than wide, yet its tile has the common tile size.
    EXPECT_EQ(e->size, (std::array<std::int64_t, 2>{tile_w, tile_h}));
    // Made again: the same canvas written over; an empty entry leaves its slot alone.
    made.px[1].assign(made.px[1].size(), 33);
    c.send(msg::Thumbs_Made{made});
    EXPECT_EQ(c.s.tile_canvas[1], warm);
    EXPECT_EQ(veska::canvas_entry(&c.host, warm)->pixels[0], 33);
    EXPECT_EQ(c.s.tile_canvas[0], 0u);
}

TEST(CameraChoices, SaveFolders) {
    testkit::Temp_Dir home;
    // The default folders are looked up from the environment, so the test points it at a temporary
    // home and doesn't depend on the user's own folders.
    testkit::Env_Guard env("HOME", home.path.string());
    env.set("XDG_CONFIG_HOME", (home.path / ".config").string());
    Camera c;
    Cmd pick = c.send(msg::Pick_Dir{true});
    ASSERT_EQ(pick.core.kind, Cmd_Kind::Open_Files);
    EXPECT_TRUE(pick.core.dialog.directory);
    EXPECT_FALSE(pick.core.dialog.multiple);
    EXPECT_EQ(pick.core.dialog.title, "Save videos to");
    EXPECT_EQ(pick.core.dialog.accept_label, "Choose");
    EXPECT_EQ(pick.core.dialog.folder, c.s.set.videos_dir) << "where videos go now";
    EXPECT_EQ(c.send(msg::Pick_Dir{false}).core.dialog.title, "Save photos to");

    const std::string chosen = c.s.set.photos_dir;
    c.send(msg::Picked_Dir{false, ""});
    EXPECT_EQ(c.s.set.photos_dir, chosen) << "a dismissed chooser changes nothing";
    // Not even an unchanged file is written for a dismissed chooser.
    EXPECT_FALSE(fs::exists(c.s.conf_path));
    // Choosing the default folder by hand stores an empty path, the same as Default_Dir does
    // further down.
    c.send(msg::Picked_Dir{false, default_dir(false)});
    EXPECT_EQ(c.s.set.photos_dir, "") << "the default folder is kept as the default";
    EXPECT_TRUE(text_of(c.s.conf_path).contains("photos_dir = \n"));
    // This folder is never created: a chosen path is stored as it is. Whether it is there is
    // looked at when a shot is taken.
    const std::string elsewhere = (home.path / "Elsewhere").string();
    c.send(msg::Picked_Dir{true, elsewhere});
    EXPECT_EQ(settings_read(c.s.conf_path).videos_dir, elsewhere);
    c.send(msg::Default_Dir{true});
    EXPECT_EQ(settings_read(c.s.conf_path).videos_dir, "");
}

TEST(CameraChoices, LastShotMenuOpensAndRevealsOnlyWhatIsThere) {
    Camera c;
    c.send(msg::Last_Menu{});
    EXPECT_FALSE(c.s.last_menu) << "no last shot";
    const std::string photo = c.s.set.photos_dir + "/Photo 1.jpg";
    // Three bytes that are no picture will do, because the menu and its commands ask only whether
    // the file exists.
    camfx::testing::write_file(photo, {1, 2, 3});
    c.s.last_path = photo;
    c.send(msg::Last_Menu{});
    EXPECT_TRUE(c.s.last_menu);
    Cmd reveal = c.send(msg::Reveal_Last{});
    EXPECT_FALSE(c.s.last_menu);
    EXPECT_EQ(reveal.core.kind, Cmd_Kind::Reveal_Path);
    EXPECT_EQ(reveal.core.path, photo);
    Cmd open = c.send(msg::Open_Last{});
    EXPECT_EQ(open.core.kind, Cmd_Kind::Open_Path);
    EXPECT_EQ(open.core.path, photo);
    c.send(msg::Last_Menu{});
    c.send(msg::Last_Menu_Close{});
    EXPECT_FALSE(c.s.last_menu);
    fs::remove(photo);
    // The file is gone but `last_path` still names it, so each command has to look at the disk
    // again when it is asked. Open_Last leaves the menu closed even when it opens nothing.
    c.send(msg::Last_Menu{});
    EXPECT_EQ(c.send(msg::Open_Last{}).core.kind, Cmd_Kind::None) << "deleted meanwhile";
    EXPECT_FALSE(c.s.last_menu);
    EXPECT_EQ(c.send(msg::Reveal_Last{}).core.kind, Cmd_Kind::None);
}

TEST(CameraChoices, FramingIsPushedAndSaved) {
    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    c.send(msg::Set_Framing{true});
    // The running live job reads its effects from the exchange, so the choice has to arrive there
    // as well as in the file.
    EXPECT_TRUE(c.s.exchange->fx.framing);
    EXPECT_TRUE(settings_read(c.s.conf_path).fx.framing);
    c.send(msg::Set_Framing{false});
    EXPECT_FALSE(settings_read(c.s.conf_path).fx.framing);
}

}  // namespace
}  // namespace veska_camera

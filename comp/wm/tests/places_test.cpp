// Remembered places: the file read and written back, the keys windows are kept under,
// recording with its least-recently-used room, rules before the shipped ones, and on the
// headless compositor a remembered window coming back where it was closed.
#include "comp/wm/places.hpp"
#include "comp/server/config.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <fstream>
#include <sstream>

#include "xdg-shell-client-protocol.h"

namespace places_test {

using namespace comptest;
using namespace comp;

TEST(CompPlaces, TheFileKeepsOnlySoundLines) {
    Places p;
    places_parse(p,
                 "# comment\n"
                 "notes\tTodo\tHDMI-A-1\t10 20 300 200 1700000000\n"
                 "notes\tZero\tHDMI-A-1\t10 20 0 200 1\n"
                 "notes\tHuge\tHDMI-A-1\t10 20 20000 200 1\n"
                 "notes\tShort\tHDMI-A-1\t10 20 300\n"
                 "notes\tNo used\tDP-1\t-5 7 640 480\n"
                 "notes\t\tShifted\tDP-1\t1 2 3 4 5\n"
                 "notes\t\t\tDP-1\t1 2 3 4 5\n"
                 "onlytwo\tfields\n"
                 "\n");
    // Dropped are the comment, the zero and the oversized width, the line without a height and the
    // lines with too few fields. With three tabs in a row, "DP-1" is read as the title and the
    // numbers as the output, so no numbers remain.
    ASSERT_EQ(p.list.size(), 3u);
    EXPECT_STREQ(p.list[0].title, "Todo");
    EXPECT_EQ(p.list[0].used, 1700000000);
    EXPECT_STREQ(p.list[1].title, "No used");
    EXPECT_EQ(p.list[1].x, -5);
    EXPECT_EQ(p.list[1].used, 0) << "a missing last number leaves it 0";
    EXPECT_STREQ(p.list[2].title, "Shifted") << "runs of tabs are one separator";
    EXPECT_STREQ(p.list[2].output, "DP-1");

    Places again;
    // Parses what was just formatted, so the header line has to be skipped as a comment and every
    // field has to survive the trip.
    places_parse(again, places_format(p));
    ASSERT_EQ(again.list.size(), p.list.size());
    for (std::size_t i = 0; i < p.list.size(); ++i) {
        EXPECT_STREQ(again.list[i].app_id, p.list[i].app_id);
        EXPECT_EQ(again.list[i].w, p.list[i].w);
        EXPECT_EQ(again.list[i].used, p.list[i].used);
    }
    EXPECT_TRUE(places_format(p).starts_with("# Where windows were"));

    std::string many;
    for (int i = 0; i < 250; ++i) many += "a\tt" + std::to_string(i) + "\tX\t1 1 10 10 1\n";
    Places capped;
    places_parse(capped, many);
    // The titles all differ, so it is the limit of 200 that shortens the list, not the merging of
    // equal keys.
    EXPECT_EQ(capped.list.size(), 200u);
}

TEST(CompPlaces, KeysRefuseWhatWouldBreakTheFile) {
    // The key is compared only in cases where ok is true; a refused window has no key to look at.
    struct Case {
        const char* what;
        std::string app, title, tag;
        bool ok;
        std::string key;
    } cases[] = {
        {"app and title", "notes", "Todo", "", true, "Todo"},
        {"a tag stands for the title", "editor", "notes.txt", "editor-main", true, "[tag] editor-main"},
        {"a tab in the title", "notes", "a\tb", "", false, ""},
        {"a newline in the title", "notes", "a\nb", "", false, ""},
        {"a line feed in the app id", "evil\nnotes\tT\tX", "Todo", "", false, ""},
        {"a carriage return in the app id", "evil\rx", "Todo", "", false, ""},
        {"no title", "notes", "", "", false, ""},
        {"no app id", "", "Todo", "", false, ""},
        {"an app id of 64 bytes", std::string(64, 'a'), "Todo", "", false, ""},
        {"a title of 160 bytes", "notes", std::string(160, 't'), "", false, ""},
        {"a title of 159 bytes", "notes", std::string(159, 't'), "", true, std::string(159, 't')},
    };
    // A tab separates fields and a line break ends a record, so either one inside a name would
    // make the line read back as something else. The lengths mark the limits: an app id of 64
    // bytes is refused, and a title may have 159 bytes but not 160.
    for (const Case& c : cases) {
        std::string app, key;
        EXPECT_EQ(place_key(c.app, c.title, c.tag, &app, &key), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.what;
        }
    }
}

TEST(CompPlaces, RecordingSavesOnlyChangesAndMakesRoomByAge) {
    Places p;
    // The result tells the caller whether the file needs writing. A changed position, size or
    // output gives true; a newer time alone gives false.
    EXPECT_TRUE(place_record(p, "notes", "Todo", "DP-1", 10, 20, 300, 200, 100)) << "a new place is written";
    EXPECT_FALSE(place_record(p, "notes", "Todo", "DP-1", 10, 20, 300, 200, 150)) << "the same place is not";
    // The time still moves on in memory, because it decides which place is given up when the list
    // is full.
    EXPECT_EQ(p.list[0].used, 150) << "but its time is kept";
    EXPECT_TRUE(place_record(p, "notes", "Todo", "DP-1", 11, 20, 300, 200, 160)) << "one pixel further is";
    EXPECT_TRUE(place_record(p, "notes", "Todo", "DP-1", 11, 20, 300, 201, 170)) << "one pixel taller too";
    EXPECT_TRUE(place_record(p, "notes", "Todo", "HDMI-A-1", 11, 20, 300, 201, 180));

    Places full;
    // Place 57 gets time 5 and the others 1000 and up, so the oldest entry sits in the middle and
    // eviction by position would pick the wrong one.
    for (int i = 0; i < places_max; ++i)
        place_record(full, "a", "t" + std::to_string(i), "X", 0, 0, 10, 10, i == 57 ? 5 : 1000 + i);
    EXPECT_TRUE(place_record(full, "a", "new", "X", 0, 0, 10, 10, 5000));
    EXPECT_EQ(full.list.size(), static_cast<std::size_t>(places_max));
    EXPECT_FALSE(place_find(full, "a", "t57")) << "the least recently used place made room";
    EXPECT_STREQ(full.list.back().title, "new");
    // Room is made by moving the last entry, t199, into slot 57 and adding the new one at the end.
    // The list's order is therefore not its order by age, and indexes do not stay valid across a
    // recording.
    EXPECT_TRUE(place_find(full, "a", "t199")) << "the last one moved into its slot";
}

TEST(CompRules, PatternsAndTheUsersLinesBeforeTheShippedOnes) {
    // A trailing star matches by prefix. Without one the whole id has to be equal, so "mpv" does
    // not match "mpv-gui".
    EXPECT_TRUE(rule_matches("steam_app_*", "steam_app_1234"));
    EXPECT_FALSE(rule_matches("steam_app_*", "steam"));
    EXPECT_FALSE(rule_matches("mpv", "mpv-gui"));
    EXPECT_TRUE(rule_matches("", ""));
    EXPECT_FALSE(rule_matches("", "x"));

    testkit::Temp_Dir dir;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before config_load_files() reads it.
    std::ofstream(dir.path / "rules.conf") << "mp* -> tile\nbrave -> workspace=WWW, tile\n";
    std::ofstream(dir.path / "workspaces.conf") << "3 = WWW\n";
    Config_State c;
    config_load_files(c, dir.path.string(), false, nullptr);
    const app_rule* mpv = rule_for(c, "mpv");
    ASSERT_TRUE(mpv);
    EXPECT_EQ(mpv->floating, 0) << "the user's line wins over the shipped mpv rule";
    ASSERT_TRUE(rule_for(c, "vlc"));
    EXPECT_EQ(rule_for(c, "vlc")->floating, 1) << "shipped rules still apply to the rest";
    ASSERT_TRUE(rule_for(c, "brave"));
    // The rule holds only the name WWW; the number 3 comes from the line "3 = WWW" in
    // workspaces.conf, so both files have to be loaded for it to resolve.
    EXPECT_EQ(rule_for(c, "brave")->ws_num, 3) << "a workspace named in the rule";

    // Opening the file again empties it first, so WWW is gone and the rule's workspace number is
    // left at 0.
    std::ofstream(dir.path / "workspaces.conf") << "3 = Mail\n";
    Config_State d;
    config_load_files(d, dir.path.string(), false, nullptr);
    EXPECT_EQ(rule_for(d, "brave")->ws_num, 0) << "no workspace has that name";
}

namespace {

// Returns an empty string when the file cannot be opened, so a test can poll for text before the
// compositor has created the file.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(CompPlaces, ARememberedWindowComesBackWhereItWasClosed) {
    testkit::Temp_Dir state;
    Comp_Options o;
    o.config_files["rules.conf"] = "rem.app -> float, remember\n";
    // Points the compositor's state at a temporary directory, so the test starts with no
    // remembered places and leaves the user's own untouched.
    o.env.push_back("XDG_STATE_HOME=" + state.path.string());
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    // The returned callback keeps only the pointer, so it must be given text that outlives it,
    // such as the literals used here.
    const auto titled = [](const char* title) {
        return [title](Window& w) { xdg_toplevel_set_title(w.toplevel, title); };
    };
    const auto file = state.path / "tanvo" / "places.conf";
    {
        auto win = open_window(*cl, "rem.app", 320, 240, false, titled("Todo"));
        ASSERT_TRUE(win);
        ASSERT_EQ(run(ipc.fd, "position " + window_id(ipc.fd, "rem.app") + " 100 120"), ok);
        // Still inside the block, so the window is open: moving it is enough to have its place
        // written, and closing is not what the test waits for.
        ASSERT_TRUE(testkit::wait_for([&] { return read_text(file).find("\t100 120 320 240 ") != std::string::npos; }))
            << read_text(file);
    }
    // Lets the compositor handle the closing of the first window. The next one has the same app
    // id, and window_id() looks windows up by that.
    ASSERT_TRUE(cl->roundtrip());
    {
        auto tabbed = open_window(*cl, "rem.app", 200, 100, false, titled("a\tb"));
        ASSERT_TRUE(tabbed);
        ASSERT_EQ(run(ipc.fd, "position " + window_id(ipc.fd, "rem.app") + " 300 300"), ok);
    }
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_EQ(read_text(file).find("a\tb"), std::string::npos) << "a title with a tab is never remembered";
    EXPECT_NE(read_text(file).find("rem.app\tTodo\t"), std::string::npos) << read_text(file);
    ASSERT_TRUE(cl->roundtrip());
    // Asks for 500x500, which differs from the remembered 320x240, so the size checked below can
    // only come from the stored place.
    auto back = open_window(*cl, "rem.app", 500, 500, false, titled("Todo"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->conf_w, 320) << "the remembered size is asked for";
    EXPECT_EQ(back->conf_h, 240);
    Listed_Rect r;
    // The last answer is kept outside the lambda so that a timeout can print where the window
    // really was.
    ASSERT_TRUE(testkit::wait_for([&] {
        r = listed_rect(ipc.fd, "rem.app");
        return r.x == 100 && r.y == 120;
    })) << r.x
        << "," << r.y << " " << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
}

}  // namespace places_test

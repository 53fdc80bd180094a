// The Advanced pane: the settings folder's files listed, their size and age written, a file
// handed to the opener (a shim that writes down its arguments), the reload reaching the
// software compositor, and the view.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "apps/veska_settings/testing/pane_tree.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Checks the Advanced pane from the folder scan up to the clicks in its view. The scan and the
// text functions are called directly on made-up files and times. Messages go through the real
// update, with a Runtime running the jobs where a test needs them. The outside world is replaced
// through environment variables: PATH leads to a script standing in for xdg-open, and TANVOSOCK to
// a missing socket or a compositor started for the test.
constexpr std::int64_t s_ns = 1'000'000'000;

TEST(Advanced, TheConfFilesOfTheFolderAndItsPanels) {
    Config_Dir cd;
    for (const char* name : {"weather.conf", ".conf", "a.con", "notes.txt", "appearance.conf", "It's mine.conf"})
        cd.write(name, "x = 1\n");
    // Writes the file a second time, with 1536 bytes, so that the size checked below differs from
    // the other files'.
    cd.write("appearance.conf", std::string(1536, '#'));
    fs::create_directories(cd.tanvo() / "panels");
    // A folder whose name ends in ".conf" must not be listed as a file.
    fs::create_directories(cd.tanvo() / "folder.conf");
    cd.write("panels/bar.conf", "edge = top\n");
    // The target doesn't exist, so stat fails and the link must be left out.
    fs::create_symlink(cd.tanvo() / "gone", cd.tanvo() / "dangling.conf");
    std::vector<std::string> names;
    for (const Conf_File& f : advanced_scan(cd.tanvo().string())) names.push_back(f.name);
    // ".conf" alone is just long enough to count. Capitals sort before small letters, and
    // "panels/bar.conf" takes its place by its full relative name.
    EXPECT_EQ(names, (std::vector<std::string>{".conf", "It's mine.conf", "appearance.conf", "panels/bar.conf",
                                               "weather.conf"}));
    std::vector<Conf_File> files = advanced_scan(cd.tanvo().string());
    EXPECT_EQ(files[2].size, 1536);
    EXPECT_EQ(files[3].path, (cd.tanvo() / "panels/bar.conf").string());
    EXPECT_GT(files[3].changed, 0);
    EXPECT_TRUE(advanced_scan((cd.tanvo() / "missing").string()).empty());

    // Entering the pane lists them.
    State s = init();
    Runtime rt(s, update);
    // Showing the pane is enough to start the listing; settle lets the job finish and its
    // Adv_Loaded arrive before the state is checked.
    rt.send(Msg{Show{Pane::Advanced, 0}});
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(s.advanced.adv_loaded);
    EXPECT_EQ(s.advanced.adv_files.size(), 5u);
}

TEST(Advanced, SizesAndAges) {
    EXPECT_EQ(conf_size_text(1024), "1.0 kB");
    EXPECT_EQ(conf_size_text(1536), "1.5 kB");
    EXPECT_EQ(conf_size_text(1023), "1023 bytes");
    EXPECT_EQ(conf_size_text(0), "0 bytes");
    const std::int64_t now = 1'709'424'000 * s_ns;  // 3 March 2024, 00:00 UTC
    // The cases sit on or beside the limits: 59 seconds is still "just now", and 119 seconds
    // divides down to 1 minute. Thirty days before 3 March 2024 is 2 February because that
    // February has 29 days, and the same leap day makes 366 days reach back to 3 March 2023.
    struct Case {
        std::int64_t ago;
        const char* text;
    } cases[] = {
        {-5 * s_ns, "just now"},
        {59 * s_ns, "just now"},
        {119 * s_ns, "1 minutes ago"},
        {(59 * 60 + 59) * s_ns, "59 minutes ago"},
        {3600 * s_ns, "1 hours ago"},
        {24 * 3600 * s_ns, "yesterday"},
        {47 * 3600 * s_ns, "yesterday"},
        {48 * 3600 * s_ns, "2 days ago"},
        {29 * 24 * 3600 * s_ns, "29 days ago"},
        {30 * 24 * 3600 * s_ns, "2 February 2024"},
        {366 * 24 * 3600 * s_ns, "3 March 2023"},
    };
    for (const Case& c : cases) EXPECT_EQ(conf_age_text(now, now - c.ago), c.text) << c.ago / s_ns;
}

TEST(Advanced, OpenHandsThePathToTheOpenerWhole) {
    testkit::Temp_Dir dir{"opener"};
    fs::create_directories(dir.path / "bin");
    const fs::path log = dir.path / "opened";
    // Each call's line in one write: the three openers run at once, and two appends each
    // could interleave with another's.
    write_script(dir.path / "bin/xdg-open",
                 "line=$(printf '%s|' \"$#\" \"$@\")\nprintf '%s\\n' \"$line\" >> '" + log.string() + "'\n");
    // The script's folder comes first, so the shell finds it before an installed xdg-open.
    Env path("PATH", (dir.path / "bin").string() + ":/usr/bin:/bin");
    State s;
    s.conf_dir = "/home/me/.config/tanvo";
    // An apostrophe and a "$(touch x)" would break or run in an unquoted command; both must arrive
    // as plain text.
    s.advanced.adv_files = {{"It's mine.conf", "/home/me/.config/tanvo/It's mine.conf", 1, 0},
                            {"a.conf", "/home/me/.config/tanvo/$(touch x) a.conf", 1, 0}};
    Runtime rt(s, update);
    // With two files, 2 is just past the end and -1 is before the start. Neither may start a job,
    // which is checked before the valid messages are sent.
    rt.send(Msg{Adv_Open{2}});
    rt.send(Msg{Adv_Open{-1}});
    EXPECT_TRUE(rt.jobs.empty());
    rt.send(Msg{Adv_Open{0}});
    rt.send(Msg{Adv_Open{1}});
    rt.send(Msg{Adv_Folder{}});
    ASSERT_TRUE(rt.settle());
    auto lines = [&] { return std::ranges::count(read_file(log), '\n'); };
    // The script's output is waited for separately, by counting finished lines, since the log is
    // what the checks below read.
    ASSERT_TRUE(testkit::wait_for([&] { return lines() == 3; }, std::chrono::milliseconds(20000))) << read_file(log);
    std::string got = read_file(log);
    // The leading 1 is the argument count, so a path split at its space would show a higher
    // number. Each line is searched for by itself because the openers may finish in any order.
    for (const char* want : {"1|/home/me/.config/tanvo/It's mine.conf|\n", "1|/home/me/.config/tanvo/$(touch x) a.conf|\n",
                             "1|/home/me/.config/tanvo|\n"})
        EXPECT_NE(got.find(want), std::string::npos) << got;
}

TEST(Advanced, ReadSettingsAgainReachesTheCompositor) {
    {
        // Nothing listens at this path, so the reload fails and the note must say so.
        Env none("TANVOSOCK", "/nonexistent/tanvo.sock");
        State s;
        EXPECT_EQ(spent(update(s, Msg{Adv_Reload{}})), "none");
        EXPECT_EQ(s.advanced.adv_note, "The desktop didn't answer.");
    }
    auto comp = comptest::start_comp();
    ASSERT_TRUE(comp);
    Env sock("TANVOSOCK", comptest::ipc_path(*comp).string());
    State s;
    EXPECT_EQ(spent(update(s, Msg{Adv_Reload{}})), "none");
    EXPECT_EQ(s.advanced.adv_note, "Asked the desktop to read its settings again.");
    // The note only shows that the call succeeded; the compositor's own log shows that it read its
    // settings.
    EXPECT_TRUE(comp->wait_log("tanvo-comp: config reloaded")) << comp->log();
}

TEST(Advanced_View, TheFolderAndItsFiles) {
    State s;
    Pane_Tree t(advanced_view);
    // A fresh state has adv_loaded false, so this pass shows the waiting text and the folder row's
    // usual description.
    t.build(s);
    EXPECT_TRUE(t.shows("Looking…"));
    EXPECT_TRUE(t.shows("Everything this app writes is a plain text file in here."));
    s.advanced.adv_loaded = true;
    s.advanced.adv_note = "The desktop didn't answer.";
    t.build(s);
    EXPECT_TRUE(t.shows("Nothing here yet — the files appear as you change things."));
    EXPECT_TRUE(t.shows("The desktop didn't answer."));
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The view reads the clock a little later than this test. Three hours still rounds down to 3,
    // and a time one minute ahead stays in the "just now" range.
    s.advanced.adv_files = {{"appearance.conf", "/c/appearance.conf", 1536, now - 3 * 3600 * s_ns},
                            {"panels/bar.conf", "/c/panels/bar.conf", 12, now + 60 * s_ns}};
    t.build(s);
    EXPECT_TRUE(t.shows("1.5 kB · changed 3 hours ago"));
    EXPECT_TRUE(t.shows("12 bytes · changed just now"));
    // 2404 is 2403 plus position 1, the second file's row.
    EXPECT_EQ(t.keyed(2404).size(), 1u);
    auto edits = t.all([](const veska::Node_Data& d) { return d.access.name == "Edit"; });
    std::vector<int> sent;
    for (veska::Node n : edits)
        if (const Msg* m = t.click(n)) sent.push_back(std::get<Adv_Open>(*m).index);
    // Each Edit button must send its own row's position, in list order.
    EXPECT_EQ(sent, (std::vector<int>{0, 1}));
}

}  // namespace

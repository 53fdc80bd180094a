// The in-app save dialog (names, folders, the warning before replacing a file, the place
// buttons), the export's destination (names taken, the part's name, the chosen file, the
// free space where it goes, the paint program started with the file) and the recent list.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/files/tests/homes.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
using testing::fresh;
using testing::Home;
using testing::send;
using testing::write_project;

// Placing the clip directly on the project isn't enough: it is handed to done() with a clone taken
// beforehand, so it counts as an edit and the project is unsaved.
State with_clip() {
    State s = fresh();
    videocore::Project before = videocore::project_clone(s.project);
    videocore::Fixture(s.project).place_video(0, 2'000'000, 0, false);
    EXPECT_TRUE(done(s, std::move(before), videocore::Edit_Result::Done, "Add Media"));
    return s;
}

// Sets the fields without a message, so an earlier problem or confirmation stays in the state, as
// the replacing test needs.
void type(State& s, std::string_view name, std::string_view folder) {
    veska::text_set(s.save_here_name, name);
    veska::text_set(s.save_here_folder, folder);
}

TEST(Clips_Save_Here, NamesAndFoldersItRefuses) {
    Home home;
    fs::create_directories(home.at("Videos"));
    State s = with_clip();
    save_here_open(s, Save_For::Project, "Where?", "");
    EXPECT_EQ(veska::text_view(s.save_here_name), "Untitled");
    EXPECT_EQ(veska::text_view(s.save_here_folder), "~/Videos");
    // The first two cases use a folder that exists, so only the name can be at fault; the last
    // three have a good name and fail on the folder. "~Videos" shows that a tilde without a slash
    // isn't expanded.
    const struct {
        const char *name, *folder, *problem;
    } cases[] = {{"  ", "~", "Give it a name."},
                 {"a/b", "~", "A name can't have a / in it."},
                 {"trip", "~/nowhere", "There's no folder called that."},
                 {"trip", "~Videos", "There's no folder called that."},
                 {"trip", "", "There's no folder called that."}};
    for (const auto& c : cases) {
        type(s, c.name, c.folder);
        // The dialog must stay open with the text untouched after a refusal, so the user can
        // correct it.
        send(s, msg::Save_Here_Done{true});
        EXPECT_EQ(s.save_here_problem, c.problem) << c.name << " in " << c.folder;
        EXPECT_TRUE(s.save_here_open);
        EXPECT_EQ(veska::text_view(s.save_here_name), c.name) << "the user's text stays";
    }
    // ".clips" typed is not doubled; "~/" is the home folder.
    type(s, " trip.clips ", "~/Videos/");
    // The spaces around the name are trimmed before the extension is compared, and the folder's
    // trailing slash is dropped, so the path comes out as plain Videos/trip.clips.
    send(s, msg::Save_Here_Done{true});
    EXPECT_FALSE(s.save_here_open);
    EXPECT_EQ(s.project_path, home.at("Videos/trip.clips"));
    EXPECT_TRUE(fs::exists(home.at("Videos/trip.clips")));
}

TEST(Clips_Save_Here, ReplacingAFileIsAskedOnce) {
    Home home;
    write_project(home.at("a.clips"), 1);
    write_project(home.at("b.clips"), 1);
    State s = with_clip();
    save_here_open(s, Save_For::Project, "", "");
    type(s, "a", "~");
    // The first press only records a.clips as confirmed; nothing is written, so the project is
    // still unsaved.
    send(s, msg::Save_Here_Done{true});
    EXPECT_EQ(s.save_here_problem,
              "There's already a file called \u201ca.clips\u201d there. Press Save again to replace it.");
    EXPECT_TRUE(unsaved(s));
    // Another existing name is asked about again; a place button forgets the warning.
    type(s, "b", "~");
    // The confirmation held a.clips, which doesn't match b.clips, so this press asks too and now
    // records b.clips.
    send(s, msg::Save_Here_Done{true});
    EXPECT_NE(s.save_here_problem.find("b.clips"), std::string::npos);
    // The last place, 3, is home. The folder ends up the same as before, yet the confirmation is
    // gone, so replacing b.clips takes two more presses.
    send(s, msg::Save_Here_Place{3});
    EXPECT_EQ(veska::text_view(s.save_here_folder), "~");
    EXPECT_TRUE(s.save_here_problem.empty());
    EXPECT_TRUE(s.save_here_confirmed.empty());
    send(s, msg::Save_Here_Done{true});
    EXPECT_TRUE(s.save_here_open) << "asked again after the place button";
    send(s, msg::Save_Here_Done{true});
    EXPECT_FALSE(s.save_here_open);
    EXPECT_EQ(s.project_path, home.at("b.clips"));
    EXPECT_EQ(s.project.clips->size(), 1u);
    // The open project's own file is never asked about.
    save_here_open(s, Save_For::Project, "", "");
    type(s, "b", "~");
    // The target equals project_path here, so one press is enough although the file exists.
    send(s, msg::Save_Here_Done{true});
    EXPECT_FALSE(s.save_here_open);
    // Cancel closes and forgets the action that waited for the save.
    save_here_open(s, Save_For::Project, "", "");
    // Set by hand to stand for a close that was waiting on this save.
    s.after_save = Project_Action::Close;
    send(s, msg::Save_Here_Done{false});
    EXPECT_FALSE(s.save_here_open);
    EXPECT_EQ(s.after_save, Project_Action::None);
    // 4 is one past the last place and is ignored, leaving the folder as it was.
    send(s, msg::Save_Here_Place{4});
    EXPECT_EQ(veska::text_view(s.save_here_folder), "~");
}

TEST(Clips_Export_Dest, NamesAndTheChosenFile) {
    Home home;
    fs::create_directories(home.at("Videos"));
    State s = with_clip();
    EXPECT_EQ(export_target(s, Export_As::YouTube_1080), home.at("Videos/Untitled.mp4"));
    testing::write_file(home.at("Videos/Untitled.mp4"), "");
    testing::write_file(home.at("Videos/Untitled (2).mp4"), "");
    // Both the plain name and "(2)" are taken, so the count goes on to 3. The .gif below has no
    // such file in its way and keeps the plain name.
    EXPECT_EQ(export_target(s, Export_As::YouTube_1080), home.at("Videos/Untitled (3).mp4")) << "the next free name";
    EXPECT_EQ(export_target(s, Export_As::GIF), home.at("Videos/Untitled.gif"));

    // A part: named by where the selection starts.
    s.project_path = home.at("Holiday.clips");
    videocore::Project before = videocore::project_clone(s.project);
    // The clip starts at 75.4 seconds, which the name gives as 1m15s with the fraction dropped.
    const auto id = videocore::Fixture(s.project).place_video(1, 2'000'000, 75'400'000, false);
    ASSERT_TRUE(done(s, std::move(before), videocore::Edit_Result::Done, "Add Media"));
    s.sel = {id};
    s.export_part = true;
    EXPECT_EQ(export_target(s, Export_As::YouTube_1080), home.at("Videos/Holiday from 1m15s.mp4"));

    // A chosen file takes the preset's extension; the folder is remembered.
    fs::create_directories(home.at("out"));
    // The file is chosen as .mp4 but asked for as a GIF, so the extension is swapped; the next
    // choice has none, so it is added. Both must end in the same clip.gif.
    export_to(s, veska::Files{.paths = {home.at("out/clip.mp4")}, .ok = true});
    EXPECT_EQ(export_target(s, Export_As::GIF), home.at("out/clip.gif"));
    export_to(s, veska::Files{.paths = {home.at("out/clip")}, .ok = true});
    EXPECT_EQ(export_target(s, Export_As::GIF), home.at("out/clip.gif"));
    EXPECT_EQ(s.export_folder, home.at("out"));
    EXPECT_NE(testing::file_text(home.at(".config/tanvo/clips.conf")).find("export_folder = " + home.at("out")),
              std::string::npos);
    // Closing the panel forgets the file, not the folder.
    send(s, msg::Export_Close{});
    s.export_part = false;
    // With the chosen file forgotten and no part selected, the name comes from the project again,
    // while the folder is still the remembered one.
    EXPECT_EQ(export_target(s, Export_As::YouTube_1080), home.at("out/Holiday.mp4"));
}

TEST(Clips_Export_Dest, TheFreeSpaceIsMeasuredWhereItGoes) {
    Home home;
    fs::create_directories(home.at("Videos"));
    State s = fresh();
    send(s, msg::Export_Ask{});
    EXPECT_FALSE(s.export_open);
    EXPECT_EQ(s.notice, "There's nothing on the timeline to export yet.");
    s = with_clip();
    // The flag alone makes an export count as running, so no real one has to be started.
    s.export_queued = true;
    send(s, msg::Export_Ask{});
    EXPECT_EQ(s.notice, "It's exporting already.");
    s.export_queued = false;

    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Export_Ask{});
    EXPECT_TRUE(s.export_open);
    // The panel opens before the measurement has run; -1 stands for unknown, and settling the
    // runtime brings the answer in.
    EXPECT_EQ(s.export_free, -1) << "not measured yet";
    ASSERT_TRUE(rt.settle());
    struct statvfs st {};
    ASSERT_EQ(::statvfs(home.at("Videos").c_str(), &st), 0);
    const std::int64_t want = std::int64_t(st.f_bavail) * std::int64_t(st.f_frsize);
    // Other programs may write to the disk between the two measurements, so a difference of up to
    // 64 MiB is accepted.
    EXPECT_NEAR(double(s.export_free), double(want), 64.0 * 1024 * 1024);
    EXPECT_EQ(free_bytes(home.at("nowhere")), -1);
    // A late answer after the panel closed is dropped.
    rt.send(msg::Export_Close{});
    // 5 bytes is a value no real measurement here is likely to give, so finding it would mean the
    // late answer was stored.
    rt.send(msg::Export_Free{5});
    EXPECT_NE(s.export_free, 5);
}

TEST(Clips_Export_Dest, AnExportWindowThatNeverShowsOpensTheDialog) {
    Home home;
    fs::create_directories(home.at("Videos"));
    State s = with_clip();
    // The editor still has the keyboard, so the empty answer is taken as a window that never
    // appeared, not as the user cancelling it.
    s.has_keyboard = true;
    send(s, msg::Export_Choose{});
    send(s, msg::Export_To{veska::Files{}});
    ASSERT_TRUE(s.save_here_open);
    EXPECT_EQ(s.save_here_for, Save_For::Export);
    EXPECT_EQ(veska::text_view(s.save_here_name), "Untitled") << "shown without its extension";
    type(s, "Party.MP4", "~/Videos");
    send(s, msg::Save_Here_Done{true});
    EXPECT_FALSE(s.save_here_open);
    // ".MP4" isn't ".mp4", so nothing is stripped and the extension is added after it.
    EXPECT_EQ(s.export_dest, home.at("Videos/Party.MP4.mp4")) << "the comparison is exact";
}

TEST(Clips_Export_Dest, PaintGetsTheFileAsOneArgument) {
    Home home;
    const std::string bin = home.at("bin"), log = home.at("argv.txt");
    fs::create_directories(bin);
    testing::write_file(bin + "/tanvo-paint",
                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + "'\n");
    fs::permissions(bin + "/tanvo-paint", fs::perms::owner_all);
    testkit::Env_Guard path("PATH", bin + ":" + xdg::env("PATH"));
    State s = fresh();
    // The quote, spaces, $(...), # and % would all be changed or run if the name passed through a
    // shell or a format string.
    s.last_export = home.at("it's a $(touch x) #1 %.png");
    send(s, msg::Export_Paint{});
    // The shell creates the log before the loop prints into it, so its existence alone doesn't
    // mean the arguments are there.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(log) && !testing::file_text(log).empty(); }));
    EXPECT_EQ(testing::file_text(log), s.last_export + "\n");
    EXPECT_FALSE(fs::exists(home.at("x")));
}

TEST(Clips_Recent, TheListKeepsTenNewestFirst) {
    Home home;
    State s = fresh();
    std::vector<std::string> paths;
    // Eleven projects for a list of ten: p10 ends up in front, p0 falls off and p1 is last.
    for (int i = 0; i < 11; ++i) {
        paths.push_back(home.at(std::format("p{}.clips", i)));
        write_project(paths.back(), 1);
        send(s, msg::Opened{veska::Files{.paths = {paths.back()}, .ok = true}});
    }
    ASSERT_EQ(s.recent.size(), 10u);
    EXPECT_EQ(s.recent.front(), paths[10]);
    EXPECT_EQ(s.recent.back(), paths[1]) << "the oldest dropped";
    // The third moves to the top without a copy.
    send(s, msg::Opened{veska::Files{.paths = {paths[8]}, .ok = true}});
    EXPECT_EQ(s.recent.size(), 10u);
    EXPECT_EQ(s.recent.front(), paths[8]);
    // The size alone wouldn't show a duplicate, since the limit could have pushed another entry
    // out.
    EXPECT_EQ(std::count(s.recent.begin(), s.recent.end(), paths[8]), 1);
    EXPECT_EQ(recent_read(), s.recent) << "the file holds the same list";
    // A deleted project stays listed; choosing it says so.
    fs::remove(paths[9]);
    // The position is looked up because the reopening above has shifted the entries.
    const auto at = std::find(s.recent.begin(), s.recent.end(), paths[9]) - s.recent.begin();
    send(s, msg::Open_Recent{at});
    EXPECT_EQ(s.notice, "That project isn't there any more.");
    EXPECT_EQ(s.recent.size(), 10u);
    send(s, msg::Recent_Clear{});
    EXPECT_TRUE(s.recent.empty());
    EXPECT_EQ(testing::file_text(recent_file()), "");
}

TEST(Clips_Recent, ReadingAndPathsThatCantBeWritten) {
    // Spaces at the ends, carriage returns and blank lines go, but the space inside "/b c.clips"
    // is part of the path and stays.
    EXPECT_EQ(recent_parse("  /a.clips \r\n\n\r\n/b c.clips\n"), (std::vector<std::string>{"/a.clips", "/b c.clips"}));
    Home home;
    State s = fresh();
    recent_add(s, "/x.clips");
    // The file holds one path a line and is trimmed when read, so a line break would split a path
    // in two and an outer space would be lost. Such paths are left out of both the list and the
    // file.
    for (const char* bad : {"/a\n/etc/passwd", "/b.clips\r", " /c.clips"}) recent_add(s, bad);
    EXPECT_EQ(s.recent, std::vector<std::string>{"/x.clips"});
    EXPECT_EQ(testing::file_text(recent_file()), "/x.clips\n");
}

TEST(Clips_Recent, ChosenWithChangesAsksFirst) {
    Home home;
    write_project(home.at("a.clips"), 2);
    State s = with_clip();
    s.recent = {home.at("a.clips")};
    send(s, msg::Open_Recent{0});
    EXPECT_EQ(s.pending, Project_Action::Open_Path);
    // Discarding goes on with the recent project that was waiting; its two clips tell it from the
    // single one open before.
    send(s, msg::Close_Discard{});
    EXPECT_EQ(s.project_path, home.at("a.clips"));
    EXPECT_EQ(s.project.clips->size(), 2u);
    // An index past the end of the list is ignored and the open project stays.
    send(s, msg::Open_Recent{5});
    EXPECT_EQ(s.project_path, home.at("a.clips"));
}

}  // namespace
}  // namespace veska_clips

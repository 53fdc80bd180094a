// Opening, starting anew and closing: the unsaved-changes question asked once with changes
// and never without, each answer, the project put in place with its history reset and
// the board zoomed to fit, load failures that keep the open project, and the safety copy
// of the second project of a run.
#include <gtest/gtest.h>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/files/tests/homes.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
using testing::fresh;
using testing::has_kind;
using testing::Home;
using testing::send;
using testing::write_project;

void make_change(State& s) {
    s.playhead = 0;
    send(s, msg::Marker_Here{});
    ASSERT_TRUE(unsaved(s));
}

TEST(Clips_Project, TheQuestionIsAskedOnceWithChangesAndNeverWithout) {
    Home home;
    struct Case {
        const char* name;
        Msg ask;
        Project_Action action;
    };
    const Case cases[] = {{"close", msg::Close_Ask{}, Project_Action::Close},
                          {"open", msg::Open_Ask{}, Project_Action::Open},
                          {"new", msg::New_Project{}, Project_Action::New}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without changes the action runs at once.
        State clean = fresh();
        const Cmd now = send(clean, c.ask);
        EXPECT_EQ(clean.pending, Project_Action::None);
        EXPECT_EQ(clean.quitting, c.action == Project_Action::Close);
        EXPECT_EQ(has_kind(now, veska::Cmd_Kind::Open_Files), c.action == Project_Action::Open);

        // With changes: asked, nothing done; Cancel keeps the project and its changes.
        State s = fresh();
        make_change(s);
        const std::size_t markers = s.project.markers->size();
        const Cmd asked = send(s, c.ask);
        EXPECT_EQ(s.pending, c.action);
        EXPECT_FALSE(s.quitting);
        EXPECT_FALSE(has_kind(asked, veska::Cmd_Kind::Open_Files));
        send(s, msg::Close_Keep{});
        EXPECT_EQ(s.pending, Project_Action::None);
        EXPECT_TRUE(unsaved(s));
        EXPECT_EQ(s.project.markers->size(), markers);

        // Don't Save runs the action, and asks no more.
        send(s, c.ask);
        const Cmd discarded = send(s, msg::Close_Discard{});
        EXPECT_EQ(s.pending, Project_Action::None);
        EXPECT_EQ(s.quitting, c.action == Project_Action::Close);
        EXPECT_EQ(has_kind(discarded, veska::Cmd_Kind::Open_Files), c.action == Project_Action::Open);
        if (c.action == Project_Action::New) {
            EXPECT_FALSE(unsaved(s));
            EXPECT_TRUE(s.project.markers->empty());
            EXPECT_EQ(s.project.tracks->size(), 4u);
        }
    }
}

TEST(Clips_Project, SaveGoesOnOnlyOnceTheSaveSucceeded) {
    Home home;
    State s = fresh();
    make_change(s);
    // The project's folder is gone: the save fails and the close waits in the dialog.
    s.project_path = home.at("gone/trip.clips");
    send(s, msg::Close_Ask{});
    send(s, msg::Close_Save{});
    EXPECT_FALSE(s.quitting);
    EXPECT_TRUE(s.save_here_open);
    EXPECT_EQ(s.after_save, Project_Action::Close);
    EXPECT_TRUE(unsaved(s));
    EXPECT_NE(s.save_here_message.find("couldn't be saved"), std::string::npos) << s.save_here_message;

    // Saved from the dialog: the close goes on.
    fs::create_directories(home.at("Films"));
    veska::text_set(s.save_here_folder, "~/Films");
    send(s, msg::Save_Here_Done{true});
    EXPECT_TRUE(fs::exists(home.at("Films/trip.clips")));
    EXPECT_FALSE(s.save_here_open);
    EXPECT_TRUE(s.quitting);
    EXPECT_EQ(s.project_path, home.at("Films/trip.clips"));
}

TEST(Clips_Project, CancellingTheSaveWindowForgetsTheClose) {
    Home home;
    State s = fresh();
    make_change(s);
    send(s, msg::Close_Ask{});
    s.has_keyboard = false;  // the desktop's window took the keyboard
    const Cmd c = send(s, msg::Close_Save{});
    EXPECT_TRUE(has_kind(c, veska::Cmd_Kind::Save_File)) << "a never-saved project asks where";
    s.dialog_asked_at -= 6'000'000'000;
    send(s, msg::Save_To{veska::Files{}});
    EXPECT_EQ(s.after_save, Project_Action::None);
    EXPECT_FALSE(s.quitting);
    EXPECT_FALSE(s.save_here_open);
}

TEST(Clips_Project, OpeningPutsTheProjectInPlace) {
    Home home;
    const std::string path = home.at("Films/holiday.clips");
    write_project(path, 3);
    State s = fresh();
    make_change(s);
    s.playhead = 5'000'000;
    s.sel = {1};
    send(s, msg::Opened{veska::Files{.paths = {path}, .ok = true}});
    EXPECT_EQ(s.project_path, path);
    EXPECT_EQ(s.project.clips->size(), 3u);
    EXPECT_FALSE(unsaved(s));
    EXPECT_EQ(s.playhead, 0);
    EXPECT_TRUE(s.sel.empty());
    send(s, msg::Undo{});
    EXPECT_EQ(s.project.clips->size(), 3u) << "nothing to undo after opening";
    EXPECT_FALSE(unsaved(s));
    ASSERT_FALSE(s.recent.empty());
    EXPECT_EQ(s.recent.front(), path);
    EXPECT_EQ(testing::file_text(home.at(".config/tanvo/clips-recent")), path + "\n");
    // Three seconds of clips zoom as ten: 920 px of a 1000 px board over 10 s.
    EXPECT_FLOAT_EQ(s.px_per_sec, 92.f);
    // A cancelled open window changes nothing.
    send(s, msg::Opened{veska::Files{.ok = false}});
    EXPECT_EQ(s.project_path, path);
}

TEST(Clips_Project, TheBoardZoomsToFit) {
    struct Case {
        Time length;
        float board, want;
    };
    const Case cases[] = {{0, 1000, 92.f}, {40'000'000, 1000, 23.f}, {0, 50, 82.8f}, {100'000'000'000, 1000, 0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        State s = fresh();
        s.tl_width = c.board;
        videocore::Project p = videocore::project_new();
        if (c.length > 0) videocore::Fixture(p).place_video(0, c.length, 0, false);
        project_reset(s, std::move(p), "");
        EXPECT_NEAR(s.px_per_sec, c.want, 1e-3);
        EXPECT_EQ(s.tl_left, 0);
    }
}

TEST(Clips_Project, AFailedOpenKeepsTheOpenProject) {
    Home home;
    testing::write_file(home.at("words.clips"), "hello");
    testing::write_file(home.at("newer.clips"), R"({"clips_project": 99})");
    fs::create_directories(home.at("folder.clips"));
    struct Case {
        std::string path;
        std::string notice;
    };
    const Case cases[] = {{home.at("none.clips"), "That project isn't there any more."},
                          {home.at("words.clips"), "That isn't a Clips project."},
                          {home.at("newer.clips"), "That project was made by a newer Clips."},
                          {home.at("folder.clips"), "That project couldn't be read."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        State s = fresh();
        make_change(s);
        s.project_path = home.at("mine.clips");
        const std::int64_t version = s.history.version;
        send(s, msg::Opened{veska::Files{.paths = {c.path}, .ok = true}});
        EXPECT_EQ(s.notice, c.notice);
        EXPECT_EQ(s.project_path, home.at("mine.clips"));
        EXPECT_EQ(s.history.version, version);
        EXPECT_EQ(s.project.markers->size(), 1u);
        EXPECT_TRUE(s.recent.empty());
    }
}

// The safety-copy delay of the first project must not keep the second one's first edit
// from being autosaved: both start their history at the same version.
TEST(Clips_Project, AnEditAfterOpeningASecondProjectIsAutosaved) {
    Home home;
    const std::string a = home.at("a.clips"), b = home.at("b.clips");
    write_project(a, 1);
    write_project(b, 1);
    State s = fresh();
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Opened{veska::Files{.paths = {a}, .ok = true}});
    rt.send(msg::Marker_Here{});
    rt.advance(3000);
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(s.autosave_path.empty());
    rt.send(msg::Opened{veska::Files{.paths = {b}, .ok = true}});
    EXPECT_TRUE(s.autosave_path.empty()) << "the first project's copy is dropped";
    rt.send(msg::Marker_Here{});
    rt.advance(3000);
    ASSERT_TRUE(rt.settle());
    ASSERT_FALSE(s.autosave_path.empty());
    EXPECT_TRUE(fs::exists(s.autosave_path));
    EXPECT_EQ(testing::file_text(s.autosave_path + ".for"), b);
}

TEST(Clips_Project, ClosingWhileExportingOnlySaysSo) {
    Home home;
    State s = fresh();
    make_change(s);
    s.export_queued = true;
    send(s, msg::Close_Ask{});
    EXPECT_EQ(s.notice, "It's still exporting: stop it first (along the top), or let it finish.");
    EXPECT_EQ(s.pending, Project_Action::None) << "no question while it exports";
    EXPECT_FALSE(s.quitting);
}

// The desktop's windows are asked for with the project's name, its filter and folder.
TEST(Clips_Project, TheDesktopWindowsAskedFor) {
    Home home;
    std::filesystem::create_directories(home.at("Films"));
    State s = fresh();
    make_change(s);
    s.project_path = home.at("Films/Holiday.clips");
    auto dialog_of = [](const Cmd& c, veska::Cmd_Kind k) -> const platform::File_Dialog* {
        for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
            if (leaf->kind == k) return &leaf->dialog;
        return nullptr;
    };
    const Cmd save_as = send(s, msg::Save_As{});
    const platform::File_Dialog* d = dialog_of(save_as, veska::Cmd_Kind::Save_File);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, "Save the project");
    EXPECT_EQ(d->name, "Holiday.clips");
    EXPECT_EQ(d->folder, home.at("Films"));
    ASSERT_EQ(d->filters.size(), 1u);
    EXPECT_EQ(d->filters[0].name, "Clips projects");
    EXPECT_EQ(d->filters[0].patterns, std::vector<std::string>{"*.clips"});
    send(s, msg::Save{});  // plain Save writes where it is: no window
    EXPECT_FALSE(unsaved(s));
    const Cmd open = send(s, msg::Open_Ask{});
    d = dialog_of(open, veska::Cmd_Kind::Open_Files);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, "Open a project");
    EXPECT_FALSE(d->multiple);
    EXPECT_FALSE(d->directory);
    EXPECT_EQ(d->folder, home.at("Films"));
}

}  // namespace
}  // namespace veska_clips

// The file flows through the update step on real files in a private folder: closing
// saves without a question and the next start reopens, New with and without strokes,
// the scratch question, Save As, autosave's timer, a failed save that leaves a recovery
// copy (as another user, for a read-only folder), recent files and the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/veska_sketch/core/state.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/testkit.hpp"

namespace files_test {

using namespace veska_sketch;
namespace fs = std::filesystem;

namespace {

// Gives each test its own folder, with the configuration inside it, so that settings and the
// scratch drawing stay away from the user's own. dir has to be declared before config, which is
// built from its path.
struct Sketch_Files : testing::Test {
    testkit::Temp_Dir dir;
    fs::path config = dir.path / "config";
    // Set before the test body runs, because init() and untitled_path() work out their folder from
    // this variable.
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    // Adds a stroke of one sample and lifts the pen by clearing the flag directly. Left set, the
    // flag would hold autosave back.
    static void draw(State& s, Vec2f at = {10, 10}) {
        ASSERT_TRUE(stroke_begin(s, at, 0.5f));
        s.drawing = false;
    }
    // Counts the strokes of all layers as they are on disk. -1 means the file did not load, which
    // keeps it apart from 0, a drawing without strokes.
    static int strokes_in(const std::string& path) {
        Loaded l = doc_load(path);
        int n = 0;
        for (const Layer& layer : l.doc.layers) n += int(layer.strokes.size());
        return l.result == Load_Result::Loaded ? n : -1;
    }
    std::string named(std::string_view name) { return (dir.path / name).string(); }
    // Looks only at the command that update() returned. Nothing really closes, so a test can go on
    // using the same State after msg::Close.
    static bool quits(Cmd c) { return c.core.kind == veska::Cmd_Kind::Quit; }
};

}  // namespace

// Each init() stands for a new start of the program. The States share nothing but the files in the
// private folder, so whatever a later one knows was read from disk.
TEST_F(Sketch_Files, ClosingWritesChangesAndTheNextStartReopensTheSameDrawing) {
    State s = init({});
    EXPECT_TRUE(s.path.empty());
    auto title = [](State& st) {
        std::vector<veska::Surface_Desc> out;
        surfaces(st, out);
        return out.at(0).title;
    };
    EXPECT_EQ(title(s), "Untitled \u2014 Sketch");
    EXPECT_EQ(s.doc.layers.at(0).name, "Layer 1");
    EXPECT_EQ(s.brush.color, DEFAULT_COLOR);
    draw(s);
    EXPECT_TRUE(quits(update(s, msg::Close{})));
    // A drawing without a path is saved to the scratch file, and the next start reads it from
    // there.
    EXPECT_EQ(strokes_in(untitled_path()), 1);
    State again = init({});
    EXPECT_TRUE(again.path.empty());
    EXPECT_EQ(again.doc.layers[0].strokes.size(), 1u);
    // A named drawing: Save As adds the extension, and the next start opens it by its last path.
    update(again, msg::Save_Chosen{named("Trees")});
    EXPECT_EQ(again.path, named("Trees.tsketch"));
    EXPECT_EQ(title(again), "Trees.tsketch \u2014 Sketch");
    EXPECT_FALSE(again.dirty);
    EXPECT_EQ(again.toasts.back().text, "Saved Trees.tsketch.");
    // The check for the extension ignores case, so no second .tsketch is added to this name.
    update(again, msg::Save_Chosen{named("LOUD.TSKETCH")});
    EXPECT_EQ(again.path, named("LOUD.TSKETCH")) << "the extension in capitals is kept";
    draw(again);
    EXPECT_TRUE(quits(update(again, msg::Close{})));
    // One stroke came along from the scratch drawing and one was just drawn. Both are in the file
    // that Save As chose last.
    EXPECT_EQ(strokes_in(named("LOUD.TSKETCH")), 2);
    State third = init({});
    EXPECT_EQ(third.path, named("LOUD.TSKETCH"));
    // The newest comes first, and the earlier name stays in the list behind it.
    EXPECT_EQ(third.settings.recent_files, (std::vector<std::string>{named("LOUD.TSKETCH"), named("Trees.tsketch")}));
    // An argument that does not load says why, and the scratch drawing opens under its own
    // name: never the last drawing in its place.
    std::ofstream(named("empty.tsketch")).flush();
    std::ofstream(named("corrupt.tsketch")) << "\x89PNG garbage";
    fs::create_directories(named("folder.tsketch"));
    struct Case {
        std::string name, toast;
    } cases[] = {{"gone.tsketch", "gone.tsketch isn't there any more."},
                 {"empty.tsketch", "empty.tsketch is empty, so it holds no drawing."},
                 {"corrupt.tsketch", "corrupt.tsketch isn't a Sketch drawing."},
                 {"folder.tsketch", "folder.tsketch can't be read: is it a file you may open?"}};
    // The scratch file still has its one stroke from the first close, since Save As wrote
    // elsewhere. These failed starts must also leave the stored last path alone, or the start
    // without an argument at the end would not find LOUD.TSKETCH.
    for (const Case& c : cases) {
        State fourth = init(std::vector<std::string>{named(c.name)});
        EXPECT_TRUE(fourth.path.empty()) << c.name;
        EXPECT_EQ(title(fourth), "Untitled \u2014 Sketch") << c.name;
        EXPECT_EQ(fourth.doc.layers[0].strokes.size(), 1u) << c.name << ": the scratch drawing";
        ASSERT_EQ(fourth.toasts.size(), 1u) << c.name;
        EXPECT_EQ(fourth.toasts[0].text, c.toast);
        EXPECT_TRUE(fourth.toasts[0].error);
    }
    // Without an argument the last path still opens.
    EXPECT_EQ(init({}).path, named("LOUD.TSKETCH"));
}

// What the launcher and Open With hand over: the entry's Exec line with the drawing's URI,
// and the path itself, open the drawing; an address of another kind is refused with the reason.
TEST_F(Sketch_Files, OpensWhatItsEntryHandsOver) {
    const std::string path = named(std::string(appdb_testing::awkward_name) + ".tsketch");
    State first = init({});
    draw(first);
    update(first, msg::Save_Chosen{path});
    ASSERT_EQ(first.path, path);
    // Builds the argument list from the entry's own Exec line, so a change there that hands over
    // something other than the file's URI fails on the next line.
    const auto by_entry = appdb_testing::entry_argv(appdb_testing::source_entry("veska_sketch", "tanvo-sketch"), path);
    ASSERT_EQ(by_entry, (std::vector<std::string>{"tanvo-sketch", uri::file_uri(path)}));
    for (const auto& argv : {by_entry, std::vector<std::string>{"tanvo-sketch", path}}) {
        // init() takes the arguments without the program's name, so the first element is dropped.
        const State s = init(std::span(argv).subspan(1));
        EXPECT_EQ(s.path, path) << argv[1];
        EXPECT_EQ(s.doc.layers.at(0).strokes.size(), 1u) << argv[1];
        EXPECT_TRUE(s.toasts.empty()) << argv[1];
    }
    // The address ends in the same file name as the drawing that opened above, so only its scheme
    // can be the reason for refusing it.
    const std::string web = "https://example.org/" + std::string(appdb_testing::awkward_name) + ".tsketch";
    const State s = init(std::vector<std::string>{web});
    EXPECT_TRUE(s.path.empty());
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "\u201c" + web +
                                    "\u201d can't be opened: only files on this computer can, not "
                                    "\u201chttps:\u201d addresses.");
    EXPECT_TRUE(s.toasts[0].error);
}

TEST_F(Sketch_Files, ASavedNameKeepsOneExtension) {
    State s = init({});
    draw(s);
    // One .tsketch is dropped when another stands before it, and the one that stays keeps its
    // capitals: d.TSKETCH.tsketch becomes d.TSKETCH. A different ending counts as part of the
    // name, so e.png gets the extension added.
    const struct {
        std::string chosen, saved;
    } cases[] = {{"a", "a.tsketch"},
                 {"b.tsketch", "b.tsketch"},
                 {"c.tsketch.tsketch", "c.tsketch"},
                 {"d.TSKETCH.tsketch", "d.TSKETCH"},
                 {"e.png", "e.png.tsketch"}};
    for (const auto& c : cases) {
        // The same State is saved again and again, and each save moves its path to the new file.
        update(s, msg::Save_Chosen{named(c.chosen)});
        EXPECT_EQ(s.path, named(c.saved)) << c.chosen;
        EXPECT_TRUE(fs::exists(named(c.saved))) << c.chosen;
    }
}

TEST_F(Sketch_Files, NewAsksOnlyWhenStrokesWouldGo) {
    State s = init({});
    update(s, msg::New_Ask{});
    EXPECT_EQ(s.after, After::None) << "an empty scratch drawing starts again at once";
    draw(s);
    update(s, msg::New_Ask{});
    // s.after remembers what to do once the question is answered. Until then the drawing is left
    // as it was.
    EXPECT_EQ(s.after, After::New) << "Keep this drawing?";
    EXPECT_EQ(s.doc.layers[0].strokes.size(), 1u);
    update(s, msg::Ask_Close{});
    EXPECT_EQ(s.after, After::None);
    update(s, msg::New_Ask{});
    update(s, msg::Keep_Drop{});
    EXPECT_EQ(s.after, After::None);
    EXPECT_EQ(s.doc.layers[0].strokes.size(), 0u);
    // 0 and not -1: the scratch file exists and loads, so dropping the strokes was written to disk
    // as well. A start after this would not bring them back.
    EXPECT_EQ(strokes_in(untitled_path()), 0) << "the scratch file holds the empty drawing";
    // A named drawing while the scratch file holds strokes: the scratch question, then Open It.
    draw(s);
    // Close serves here just to put the stroke into the scratch file. Its Quit command is ignored
    // and the State lives on.
    update(s, msg::Close{});
    update(s, msg::Save_Chosen{named("b")});  // the scratch file keeps its stroke
    ASSERT_EQ(strokes_in(untitled_path()), 1);
    draw(s);
    // New would go back to the scratch drawing, whose file still holds a stroke, so it asks about
    // that first. The named drawing has a file of its own and needs no Keep question.
    update(s, msg::New_Ask{});
    EXPECT_TRUE(s.scratch_ask);
    update(s, msg::Open_Scratch{});
    EXPECT_FALSE(s.scratch_ask);
    EXPECT_TRUE(s.path.empty());
    // The second stroke was drawn after the last save of b.tsketch. Finding 2 shows it was written
    // before the scratch drawing took its place.
    EXPECT_EQ(strokes_in(named("b.tsketch")), 2) << "the named drawing was saved on the way";
    // An empty last path makes the next start open the scratch drawing.
    EXPECT_TRUE(s.settings.last_path.empty());
    // Save As cancelled from the Keep question leaves the scratch drawing open.
    update(s, msg::New_Ask{});
    ASSERT_EQ(s.after, After::New);
    // update() does not show a dialog itself: it returns a Save_File command, and the answer comes
    // back as msg::Save_Chosen. An empty name is how a cancelled dialog looks, and it has to clear
    // s.after too, or New would stay pending.
    EXPECT_EQ(update(s, msg::Keep_Save_As{}).core.kind, veska::Cmd_Kind::Save_File);
    update(s, msg::Save_Chosen{""});
    EXPECT_EQ(s.after, After::None);
    EXPECT_TRUE(s.path.empty());
    EXPECT_EQ(s.doc.layers[0].strokes.size(), 1u);
}

TEST_F(Sketch_Files, OpeningTellsWhyAFileWontLoadAndKeepsTheDrawing) {
    State s = init({});
    draw(s);
    // The path is set by hand, so write() makes here.tsketch without going through Save As.
    s.path = named("here.tsketch");
    ASSERT_TRUE(write(s, true));
    std::ofstream(named("junk.tsketch")) << "{\"version\": 1, \"layers\": [";
    // There are no layers in this text at all. The version alone decides, so the answer is "newer"
    // and not "isn't a Sketch drawing".
    std::ofstream(named("new.tsketch")) << "{\"version\": 2}";
    struct Case {
        std::string path, toast;
    } cases[] = {{named("gone.tsketch"), "gone.tsketch isn't there any more."},
                 {named("junk.tsketch"), "junk.tsketch isn't a Sketch drawing."},
                 {named("new.tsketch"), "new.tsketch was made by a newer Sketch."},
                 {named("pipe.tsketch"), "\u201cpipe.tsketch\u201d is a named pipe, not a file."}};
    // Opening a pipe for reading normally waits for a writer, and none comes here. The file's kind
    // has to be checked before it is opened, or the test would hang.
    ASSERT_EQ(::mkfifo(named("pipe.tsketch").c_str(), 0600), 0);
    for (const Case& c : cases) {
        update(s, msg::Open_Chosen{c.path});
        EXPECT_EQ(s.toasts.back().text, c.toast);
        EXPECT_TRUE(s.toasts.back().error);
        // A failed open leaves the path on the drawing that was there before.
        EXPECT_EQ(s.path, named("here.tsketch"));
    }
    std::size_t toasts = s.toasts.size();
    update(s, msg::Open_Chosen{named("here.tsketch")});
    EXPECT_EQ(s.toasts.size(), toasts) << "the open file is not opened again";
}

TEST_F(Sketch_Files, AutosaveIsDeclaredOnlyWhileThereAreChanges) {
    State s = init({});
    // Subscriptions are worked out afresh from the State on every call. The timer is known here
    // only by its tag, 2, which has to stay in step with the number subscriptions() gives it.
    auto has_autosave = [&] {
        std::vector<veska::Sub<Msg>> subs;
        subscriptions(s, subs);
        return std::ranges::any_of(subs, [](const veska::Sub<Msg>& sub) { return sub.core.tag == 2; });
    };
    EXPECT_FALSE(has_autosave());
    draw(s);
    EXPECT_TRUE(has_autosave());
    // Puts the pen back down by hand: the timer's message can arrive in the middle of a stroke,
    // and then the save has to wait for a later one.
    s.drawing = true;
    update(s, msg::Autosave{});
    EXPECT_TRUE(s.dirty) << "no autosave with the pen down";
    s.drawing = false;
    update(s, msg::Autosave{});
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(s.toasts.empty()) << "autosave says nothing when it works";
    EXPECT_FALSE(has_autosave());
}

TEST_F(Sketch_Files, AFailedSaveLeavesARecoveryCopyOrKeepsTheDrawing) {
    // Root may write whatever the permission bits say, so the saves below would succeed. The test
    // runs itself again as another user, picked by its full name, which must be changed along with
    // the test's. In that run the user id is not 0 and the body goes on.
    if (::geteuid() == 0) {
        auto run = testkit::run_unprivileged("Sketch_Files.AFailedSaveLeavesARecoveryCopyOrKeepsTheDrawing");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    fs::create_directories(dir.path / "shut");
    State s = init({});
    s.path = (dir.path / "shut/Tree.tsketch").string();
    ASSERT_TRUE(write(s, true));
    // Without write permission on the folder no file can be created or renamed in it. The drawing
    // itself is made read-only as well, so it cannot be overwritten in place either.
    fs::permissions(dir.path / "shut", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir.path / "shut/Tree.tsketch", fs::perms::owner_read);
    draw(s);
    draw(s, {40, 40});
    // Closing still quits although the drawing's own file could not be written, because the
    // recovery copy holds every stroke.
    EXPECT_TRUE(quits(update(s, msg::Close{})));
    EXPECT_EQ(strokes_in(sketch_dir() + "/recovered-Tree.tsketch"), 2) << "every stroke is in the copy";
    // When even the copy cannot be written, the drawing stays open.
    fs::permissions(sketch_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    draw(s, {60, 60});
    // With the sketch folder shut too there is nowhere left to put the strokes, so Close must not
    // return Quit. New is held to the same rule: all three strokes stay and the drawing still
    // counts as changed.
    EXPECT_FALSE(quits(update(s, msg::Close{})));
    update(s, msg::New_Ask{});
    EXPECT_EQ(s.doc.layers[0].strokes.size(), 3u);
    EXPECT_TRUE(s.dirty);
    EXPECT_TRUE(s.toasts.back().error);
    // The permissions are given back so that the folders' contents can be deleted afterwards.
    fs::permissions(sketch_dir(), fs::perms::owner_all);
    fs::permissions(dir.path / "shut", fs::perms::owner_all);
}

TEST(Sketch_Settings, RecentFilesAndTheSettingsFile) {
    std::vector<std::string> recent;
    // Eleven names go in, 0 to 10, and the list holds ten, so /d/0 drops off the end.
    for (int i = 0; i < 11; ++i) recents_promote(recent, std::format("/d/{}.tsketch", i));
    EXPECT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent.front(), "/d/10.tsketch");
    EXPECT_EQ(recent.back(), "/d/1.tsketch") << "the oldest went";
    // A name already in the list moves to the front instead of being added twice: the size stays
    // 10 and /d/10 slides to second place.
    recents_promote(recent, "/d/5.tsketch");
    EXPECT_EQ(recent.front(), "/d/5.tsketch");
    EXPECT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent[1], "/d/10.tsketch");
    std::string fifteen = "{version: 1, // kept\n window: { \"w\": 800, h: [1, 2] }, recent_files: [";
    // After "/f/2" an empty string and the number 7 are slipped in. Both are passed over, so
    // "/f/3" lands at index 3. Of the fifteen good names the first ten are kept.
    for (int i = 0; i < 15; ++i) fifteen += std::format("\"/f/{}\", {}", i, i == 2 ? "\"\", 7, " : "");
    fifteen += "], last_path: '/f/3'}";
    Settings st = settings_read(fifteen);
    ASSERT_EQ(st.recent_files.size(), 10u);
    EXPECT_EQ(st.recent_files[3], "/f/3") << "empty strings and numbers skipped";
    EXPECT_EQ(st.last_path, "/f/3");
    // The window value is carried along as compact JSON text, with the unquoted h now quoted, so
    // that writing it back gives standard JSON.
    EXPECT_EQ(st.window, "{\"w\":800,\"h\":[1,2]}");
    std::string text = settings_text(st);
    EXPECT_TRUE(
        text.starts_with("{\n\t\"version\": 1,\n\t\"window\": {\"w\":800,\"h\":[1,2]},\n\t\"recent_files\": [\""));
    EXPECT_TRUE(text.ends_with(",\n\t\"last_path\": \"/f/3\"\n}\n"));
    EXPECT_EQ(settings_read(text).window, st.window) << "the window value survives every rewrite";
    // Without a window value the member is left out altogether, while an empty list and an empty
    // last path are still written.
    EXPECT_EQ(settings_text(Settings{}), "{\n\t\"version\": 1,\n\t\"recent_files\": [],\n\t\"last_path\": \"\"\n}\n");
}

TEST(Sketch_Settings, Folders) {
    testkit::Temp_Dir home;
    setenv("HOME", home.path.c_str(), 1);
    // An empty XDG_CONFIG_HOME counts as unset, so the folder falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(sketch_dir(), home.path.string() + "/.config/tanvo/sketch");
    unsetenv("XDG_CONFIG_HOME");
    State s;
    // No path, a bare name and a file directly under the root all give no folder worth offering,
    // so Pictures under HOME is used instead.
    for (std::string p : {"", "rel.tsketch", "/top.tsketch"}) {
        s.path = p;
        EXPECT_EQ(folder_of(s), home.path.string() + "/Pictures") << p;
    }
    s.path = "/a/b/c.tsketch";
    EXPECT_EQ(folder_of(s), "/a/b");
}

}  // namespace files_test

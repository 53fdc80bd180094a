// The window rules of the Windows pane: rules.conf read, described and written back in
// place, hand edits kept, and the application picker's scan handed over by message.
#include <gtest/gtest.h>

#include <sstream>

#include "apps/veska_settings/testing/pane_tree.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Msg add(std::string app) {
    return Msg{Rules_Add{carry(std::move(app))}};
}

struct Rules_Test : ::testing::Test {
    Config_Dir c;
    State s;
    fs::path file = c.tanvo() / "rules.conf";
    std::unique_ptr<Runtime> rt;
    void SetUp() override {
        s.conf_dir = c.tanvo().string();
        s.compositor_conf = (c.tanvo() / "compositor.conf").string();
    }
    Rules& start(const std::string& text) {
        if (!text.empty()) c.write("rules.conf", text);
        rules_load(s);
        rt = std::make_unique<Runtime>(s, update);
        rt->hold = {compositor_reload_job, rules_apps_job};
        return s.windows.rules;
    }
};

TEST_F(Rules_Test, ReadingAndDescribing) {
    Rules& r = start(
        "# rules\n\n"
        "firefox -> float, ws=4, place=middle, remember\n"
        "# steam -> fullscreen\n"
        "org.chat* -> tile, workspace=Chat, place=center, follow, noshadow   # mine\n"
        " -> float\nno arrow here\n");
    ASSERT_EQ(r.list.size(), 2u);
    EXPECT_EQ(r.list[0].app, "firefox");
    EXPECT_EQ(r.list[0].open, 1);
    EXPECT_EQ(r.list[0].workspace, "4");
    EXPECT_EQ(r.list[0].place, 0);
    EXPECT_EQ(r.list[0].line, 2);
    EXPECT_EQ(r.list[1].workspace, "Chat");
    EXPECT_EQ(r.list[1].place, 5);
    EXPECT_EQ(rule_line(r.list[1]), "org.chat* -> tile, workspace=Chat, place=center, follow, noshadow");

    s.windows.spaces[1].name = "Code";
    Rule floating{.app = "a", .open = 1, .workspace = "2"};
    EXPECT_EQ(rule_summary(floating, workspace_named(s, "2")), "Opens floating · goes to 2 · Code");
    EXPECT_EQ(rule_summary(r.list[1], workspace_named(s, "Chat")),
              "Opens tiled · workspace Chat · sits at the middle · takes you to it · no shadow");
    EXPECT_EQ(rule_summary(Rule{.app = "a"}, ""), "nothing yet");
}

TEST_F(Rules_Test, EditsRewriteOnlyTheirOwnLines) {
    Rules& r = start(
        "# rules\n\n"
        "firefox -> float, ws=4   # the browser\n"
        "keep me\n"
        "mpv -> fullscreen\n");
    rt->send(Msg{Rules_Set{0, Rule_Field::Place, 2}});
    EXPECT_EQ(
        slurp(file),
        "# rules\n\nfirefox -> float, workspace=4, place=top-right   # the browser\nkeep me\nmpv -> fullscreen\n");
    EXPECT_EQ(rt->held.size(), 1u);  // the compositor is told from a job

    // Removed, asked first: the line goes, and it does not come back on the reload.
    rt->send(Msg{Rules_Drop{1}});
    EXPECT_EQ(r.drop, 1);
    rt->send(Msg{Rules_Drop_Do{}});
    EXPECT_EQ(slurp(file), "# rules\n\nfirefox -> float, workspace=4, place=top-right   # the browser\nkeep me\n");
    rt->send(Msg{Rules_Changed{}});
    ASSERT_EQ(r.list.size(), 1u);

    // "As it asks" with nothing else writes no line: "tile" would tile it.
    rt->send(Msg{Rules_Set{0, Rule_Field::Open, 0}});
    rt->send(Msg{Rules_Set{0, Rule_Field::Workspace, 0}});
    rt->send(Msg{Rules_Set{0, Rule_Field::Place, 0}});
    EXPECT_EQ(slurp(file), "# rules\n\nkeep me\n");
    EXPECT_TRUE(r.list.empty());

    // Added: appended; an app that has a rule opens it and writes nothing.
    rt->send(Msg{Rules_Pick{true}});
    rt->send(add("org.gnome.Calculator"));
    EXPECT_FALSE(r.picking);
    EXPECT_EQ(slurp(file), "# rules\n\nkeep me\norg.gnome.Calculator -> float\n");
    EXPECT_EQ(r.open, 0);
    rt->send(Msg{Rules_Open{-1}});
    rt->send(add("org.gnome.Calculator"));
    EXPECT_EQ(r.open, 0);
    EXPECT_EQ(slurp(file), "# rules\n\nkeep me\norg.gnome.Calculator -> float\n");
}

TEST_F(Rules_Test, HandEditsMeanwhileStay) {
    Rules& r = start("a -> float\nb -> tile\n");
    // Edited by hand after the pane read the file: the pane's change goes to the file as it
    // is now, by application.
    c.write("rules.conf", "# by hand\nz -> fullscreen\nb -> tile, noround\na -> float\n");
    rt->send(Msg{Rules_Set{0, Rule_Field::Follow, 1}});
    EXPECT_EQ(slurp(file), "# by hand\nz -> fullscreen\nb -> tile, noround\na -> float, follow\n");
    ASSERT_EQ(r.list.size(), 3u);

    // An outside change while the editor is open is read when it closes, and a save while
    // it waits keeps it.
    rt->send(Msg{Rules_Open{2}});
    c.write("rules.conf", "# by hand\nz -> fullscreen\nb -> tile, noround\na -> float, follow\nnew -> float\n");
    rt->send(Msg{Rules_Changed{}});
    EXPECT_EQ(r.list.size(), 3u);
    rt->send(Msg{Rules_Set{2, Rule_Field::No_Shadow, 1}});
    EXPECT_EQ(slurp(file),
              "# by hand\nz -> fullscreen\nb -> tile, noround\na -> float, follow, noshadow\nnew -> float\n");
    EXPECT_EQ(r.list[std::size_t(r.open)].app, "a");
    rt->send(Msg{Rules_Open{-1}});
    EXPECT_EQ(r.list.size(), 4u);

    // A rule removed while another program removed it too stays gone; one removed by hand
    // is not written back.
    c.write("rules.conf", "z -> fullscreen\na -> float, follow, noshadow\nnew -> float\n");
    rt->send(Msg{Rules_Drop{0}});
    rt->send(Msg{Rules_Drop_Do{}});
    EXPECT_EQ(slurp(file), "a -> float, follow, noshadow\nnew -> float\n");
}

TEST_F(Rules_Test, IdsThatWouldWriteRulesOfTheirOwnAreRefused) {
    const std::size_t held_before = carried_count();  // other tests in this process may hold some
    Rules& r = start("# mine\n");
    for (std::string bad : {"evil\nfirefox -> fullscreen", "a, fullscreen", "a # b", "a -> b", "", " x"}) {
        rt->send(add(bad));
        EXPECT_TRUE(r.refused) << bad;
    }
    EXPECT_EQ(slurp(file), "# mine\n");
    EXPECT_TRUE(r.list.empty());
    rt->send(add("org.kde.dolphin"));
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(rules_read(slurp(file)).size(), 1u);
    EXPECT_EQ(carried_count(), held_before);
}

TEST_F(Rules_Test, ThePickerScansOnceIntoItsOwnList) {
    fs::path apps = c.dir.path / "data" / "applications";
    fs::create_directories(apps);
    std::ofstream(apps / "org.example.Calc.desktop") << "[Desktop Entry]\nType=Application\nName=Calc\nExec=calc\n";
    Env dirs("XDG_DATA_DIRS", (c.dir.path / "data").string());
    Rules& r = start("");
    rt->hold = {compositor_reload_job};
    rt->send(Msg{Rules_Pick{true}});
    EXPECT_TRUE(r.picking && r.pick_focus);
    ASSERT_TRUE(rt->settle());
    ASSERT_TRUE(r.apps_ready);
    ASSERT_TRUE(r.apps);
    EXPECT_TRUE(appdb::app_for_id(*r.apps, "org.example.Calc"));
    auto first = r.apps;
    rt->send(Msg{Rules_Pick{false}});
    rt->send(Msg{Rules_Pick{true}});  // scanned already: no second scan
    EXPECT_TRUE(rt->jobs.empty());
    ASSERT_TRUE(rt->settle());
    EXPECT_EQ(r.apps, first);
}

// The scan runs on its own thread while the open picker is drawn again and again from the
// list it had: the view reads only what the update step handed it, and the new list
// arrives whole, by message.
TEST_F(Rules_Test, ThePickerDrawsItsListWhileTheScanRuns) {
    const std::size_t held_before = carried_count();  // other tests in this process may hold some
    fs::path apps = c.dir.path / "data" / "applications";
    fs::create_directories(apps);
    for (int i = 0; i < 400; ++i)
        std::ofstream(apps / ("org.example.App" + std::to_string(i) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Scanned " << i << "\nExec=app" << i << "\n";
    Env dirs("XDG_DATA_DIRS", (c.dir.path / "data").string());
    Env home("HOME", c.dir.path.string());
    Rules& r = start("");
    rt->hold = {compositor_reload_job};
    // An earlier list, held only by the state.
    appdb::App_List earlier;
    earlier.apps.push_back({.name = "Earlier", .name_lower = "earlier", .id = "org.example.Earlier"});
    r.apps = std::make_shared<const appdb::App_List>(std::move(earlier));
    std::weak_ptr<const appdb::App_List> was = r.apps;
    rt->send(Msg{Rules_Pick{true}});
    ASSERT_EQ(rt->jobs.size(), 1u);
    Pane_Tree t(windows_view);
    int passes = 0;
    // The job posts its list and then its end, and a drain may take the one without the
    // other: the drawing stops once the list has been replaced.
    while (passes < 100000) {
        t.build(s);
        ++passes;
        ASSERT_FALSE(was.expired()) << "the list drawn is the state's until the update step replaces it";
        ASSERT_EQ(r.apps, was.lock());
        ASSERT_NE(t.button("Earlier — org.example.Earlier"), veska::Node{});
        rt->drain();
        if (rt->jobs.empty() || r.apps != was.lock()) break;
    }
    ASSERT_TRUE(rt->settle());
    EXPECT_GT(passes, 0);
    EXPECT_TRUE(was.expired()) << "the earlier list went with its last reader";
    ASSERT_TRUE(r.apps);
    EXPECT_EQ(r.apps->apps.size(), 400u);
    t.build(s);
    EXPECT_EQ(t.button("Earlier — org.example.Earlier"), veska::Node{});
    EXPECT_NE(t.button("Scanned 0 — org.example.App0"), veska::Node{});
    // Each pass's rows carried their ids; what no click took went with the next pass.
    release_view_carried();
    EXPECT_EQ(carried_count(), held_before);
}

}  // namespace

// editor.conf: each key read by its rule, the file rewritten with other programs' lines
// kept, and autosave turned on saving what it may.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_editor/core/state.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_editor {
namespace {

TEST(Editor_Settings, ValuesReadByTheirRules) {
    struct Case {
        const char* key;
        const char* value;
        std::function<bool(const Settings&)> holds;
    } cases[] = {
        {"size", "12", [](const Settings& s) { return s.size == 12; }},
        {"size", "4", [](const Settings& s) { return s.size == 8; }},
        {"size", "99", [](const Settings& s) { return s.size == 48; }},
        {"size", "default", [](const Settings& s) { return s.size == 0; }},
        {"size", "-3", [](const Settings& s) { return s.size == 0; }},
        {"line_spacing", "3", [](const Settings& s) { return s.spacing == 2.5f; }},
        {"line_spacing", "1.5x", [](const Settings& s) { return s.spacing == 0; }},
        {"smart_typing", "Off", [](const Settings& s) { return !s.smart_off; }},
        {"smart_typing", "off", [](const Settings& s) { return s.smart_off; }},
        {"autosave", "no", [](const Settings& s) { return s.autosave; }},
        {"autosave", " off ", [](const Settings& s) { return !s.autosave; }},
        {"style_check", "yes", [](const Settings& s) { return !s.style_check; }},
        {"focus_width", "Wide", [](const Settings& s) { return s.focus_width == Focus_Width::Medium; }},
        {"focus_width", "full", [](const Settings& s) { return s.focus_width == Focus_Width::Full; }},
        {"focus_fade", "none", [](const Settings& s) { return s.focus_fade == Focus_Fade::Sentence; }},
        {"focus_fade", "paragraph", [](const Settings& s) { return s.focus_fade == Focus_Fade::Paragraph; }},
        {"session_target", "5000000", [](const Settings& s) { return s.session_target == 1000000; }},
        {"session_target", "0", [](const Settings& s) { return s.session_target == 0; }},
        {"font", "  Noto Serif ", [](const Settings& s) { return s.font == "Noto Serif"; }},
    };
    for (const Case& c : cases) {
        Settings st;
        look_apply(st, c.key, c.value);
        EXPECT_TRUE(c.holds(st)) << c.key << " = " << c.value;
    }
}

TEST(Editor_Settings, SavingKeepsOtherLinesAndTurningAutosaveOnSaves) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    testkit::Env_Guard state("XDG_STATE_HOME", (dir.path / "state").string());
    fs::create_directories(dir.path / "tanvo");
    std::ofstream(dir.path / "tanvo/editor.conf") << "# mine\nautosave = off\n\nsize = 14 # big\nother = kept\n";
    State s = init();
    EXPECT_FALSE(s.autosave);
    EXPECT_EQ(s.settings.size, 14);

    const fs::path file = dir.path / "a.txt";
    std::ofstream(file) << "a";
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(Msg{msg::Open_Path{file.string()}});
    ASSERT_TRUE(rt.settle());
    Doc& d = *s.docs[std::size_t(s.active)];
    veska::document_replace(&d.document, {0, 1}, {0, 1}, "b", d.document.version + 1);
    rt.send(Msg{msg::Autosave_Toggle{}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(e2e::file_text(file), "ab") << "turned on, autosave saves at once";
    EXPECT_EQ(e2e::file_text(dir.path / "tanvo/editor.conf"),
              "# mine\nother = kept\nfont = \nsize = 14\nline_spacing = normal\nsession_target = none\n"
              "smart_typing = on\nstyle_check = off\nfocus_fade = sentence\nfocus_width = medium\nautosave = on\n");
}

}  // namespace
}  // namespace veska_editor

namespace veska_editor {
namespace {

TEST(Editor_Settings, ZoomStepsAlongTheLadder) {
    struct Case {
        int step;
        float from, to;
    } cases[] = {
        {1, 0, 16}, {-1, 0, 14}, {1, 17, 18}, {-1, 17, 16}, {1, 48, 48}, {-1, 10, 10}, {-1, 8, 10}, {0, 24, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(zoom_size(c.step, c.from), c.to) << c.step << " from " << c.from;

    testkit::Temp_Dir dir;
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    fs::create_directories(dir.path / "tanvo");
    State s;
    update(s, Msg{msg::Text_Wheel{40}});
    EXPECT_EQ(s.settings.size, 0) << "short of a step";
    EXPECT_FALSE(fs::exists(dir.path / "tanvo/editor.conf")) << "nothing saved without a step";
    update(s, Msg{msg::Text_Wheel{60}});
    EXPECT_EQ(s.settings.size, 18) << "100 of travel: two steps from the default";
    EXPECT_FLOAT_EQ(s.wheel_travel, 4);
    update(s, Msg{msg::Text_Zoom{-1}});
    EXPECT_EQ(s.settings.size, 16);
    EXPECT_EQ(s.wheel_travel, 0);
    EXPECT_EQ(look_load().size, 16) << "the size persists";
}

}  // namespace
}  // namespace veska_editor

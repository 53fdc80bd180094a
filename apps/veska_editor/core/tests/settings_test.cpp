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

namespace veska_editor::settings_test {
namespace {

// Numbers outside their range are pulled to its nearest end, as size 4 becomes 8 and 99 becomes
// 48, but text that is not a plain number, such as "-3" or "1.5x", gives 0, the default. Words
// must match in lower case after outer spaces are trimmed; an unknown word leaves the default, so
// "no" does not turn autosave off.
TEST(Editor_Settings, ValuesReadByTheirRules) {
    struct Case {
        const char* key;
        const char* value;
        // A predicate rather than an expected value, since the rows look at fields of different
        // types.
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
        // Fresh settings for each row, so a refused value shows up as the default and not as what
        // an earlier row left.
        Settings st;
        look_apply(st, c.key, c.value);
        EXPECT_TRUE(c.holds(st)) << c.key << " = " << c.value;
    }
}

TEST(Editor_Settings, SavingKeepsOtherLinesAndTurningAutosaveOnSaves) {
    testkit::Temp_Dir dir;
    // Both guards must be in place before init(), which reads the settings and the saved state;
    // otherwise the user's own files would be read and rewritten.
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    testkit::Env_Guard state("XDG_STATE_HOME", (dir.path / "state").string());
    fs::create_directories(dir.path / "tanvo");
    // The size line carries a trailing comment, which must be cut off for the value to read as 14.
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
    // The text is changed without sending Edited, so no typing timer is started and the save
    // checked below must come from the toggle.
    veska::document_replace(&d.document, {0, 1}, {0, 1}, "b", d.document.version + 1);
    rt.send(Msg{msg::Autosave_Toggle{}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(e2e::file_text(file), "ab") << "turned on, autosave saves at once";
    // Lines the editor does not own come first, in their old order. Its own keys are taken out of
    // their old places and written as one block at the end, so "# big" goes with its line, and the
    // blank line is dropped too. Unset values get words: spacing 0 is "normal" and target 0 is
    // "none".
    EXPECT_EQ(e2e::file_text(dir.path / "tanvo/editor.conf"),
              "# mine\nother = kept\nfont = \nsize = 14\nline_spacing = normal\nsession_target = none\n"
              "smart_typing = on\nstyle_check = off\nfocus_fade = sentence\nfocus_width = medium\nautosave = on\n");
}

}  // namespace
}  // namespace veska_editor::settings_test

namespace veska_editor::settings_test {
namespace {

TEST(Editor_Settings, ZoomStepsAlongTheLadder) {
    // A size of 0 means the default, which steps up to 16 and down to 14. A size between rungs
    // goes to the next rung in the direction asked, so 17 gives 18 or 16. The ends hold at 10 and
    // 48, a size of 8 is brought up to 10, and step 0 returns to the default.
    struct Case {
        int step;
        float from, to;
    } cases[] = {
        {1, 0, 16}, {-1, 0, 14}, {1, 17, 18}, {-1, 17, 16}, {1, 48, 48}, {-1, 10, 10}, {-1, 8, 10}, {0, 24, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(zoom_size(c.step, c.from), c.to) << c.step << " from " << c.from;

    testkit::Temp_Dir dir;
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    // The folder exists beforehand, so a missing editor.conf below means that no write was tried,
    // not that one failed.
    fs::create_directories(dir.path / "tanvo");
    State s;
    update(s, Msg{msg::Text_Wheel{40}});
    EXPECT_EQ(s.settings.size, 0) << "short of a step";
    EXPECT_FALSE(fs::exists(dir.path / "tanvo/editor.conf")) << "nothing saved without a step";
    // Travel adds up across messages: 40 and 60 make 100, two steps of 48 with 4 left over. The
    // steps go from the default to 16 and then 18.
    update(s, Msg{msg::Text_Wheel{60}});
    EXPECT_EQ(s.settings.size, 18) << "100 of travel: two steps from the default";
    EXPECT_FLOAT_EQ(s.wheel_travel, 4);
    update(s, Msg{msg::Text_Zoom{-1}});
    EXPECT_EQ(s.settings.size, 16);
    // A zoom command clears the leftover travel, so the 4 does not count towards the next wheel
    // step.
    EXPECT_EQ(s.wheel_travel, 0);
    EXPECT_EQ(look_load().size, 16) << "the size persists";
}

}  // namespace
}  // namespace veska_editor::settings_test

namespace veska_editor::settings_test {
namespace {

// The look bar's and the picker's messages: what each changes, what reaches the file, and
// which of them close the picker.
TEST(Editor_Settings, LookMessages) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    fs::create_directories(dir.path / "tanvo");
    const fs::path file = dir.path / "tanvo/editor.conf";
    // Returns the whole line for a key, or "-" when there is none. The newline put in front lets
    // the first line match like the others, and searching for newline, key and " = " together
    // keeps a key from matching inside another line.
    auto line_of = [&](std::string_view key) {
        const std::string text = "\n" + e2e::file_text(file);
        const std::size_t at = text.find("\n" + std::string(key) + " = ");
        return at == std::string::npos ? std::string("-") : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    using F = msg::Look_Field;
    State s;
    // The steps share one State and one file and run in order, so a row may rest on the one
    // before: the ninth entry must leave the 18 that the sixth wrote. Look_Set changes the field
    // named by "which", so a font message without a font sets the empty, default one.
    struct Step {
        const char* what;
        Msg m;
        const char* key;
        const char* line;
        bool open_after;
    } steps[] = {
        {"the picker opens", msg::Look_Pick{true}, "size", "-", true},
        {"a listed size", msg::Look_Size_Pick{5}, "size", "size = 18", true},
        {"the ninth entry changes nothing", msg::Look_Size_Pick{8}, "size", "size = 18", true},
        {"Normal is written as a number", msg::Look_Set{.spacing = 1.0f, .which = F::Spacing}, "line_spacing",
         "line_spacing = 1.00", true},
        {"a size from elsewhere", msg::Look_Set{.size = 12.4f, .which = F::Size}, "size", "size = 12", true},
        {"a font closes the picker", msg::Look_Set{.font = "Noto Serif", .which = F::Font}, "font", "font = Noto Serif",
         false},
        {"the default font", msg::Look_Set{.which = F::Font}, "font", "font = ", false},
        {"Double", msg::Look_Set{.spacing = 2.0f, .which = F::Spacing}, "line_spacing", "line_spacing = 2.00", false},
    };
    for (Step& st : steps) {
        SCOPED_TRACE(st.what);
        // No runtime is used, so the line checked next must have been written within update
        // itself.
        update(s, st.m);
        EXPECT_EQ(line_of(st.key), st.line);
        EXPECT_EQ(s.look_open, st.open_after);
    }
    EXPECT_FLOAT_EQ(s.settings.size, 12.4f) << "the run keeps the size as it was given";
    // Read back from disk, the size has lost its fraction: 12.4 was written as 12, so the next
    // start gets 12.
    const Settings back = look_load();
    EXPECT_EQ(back.spacing, 2.0f);
    EXPECT_EQ(back.size, 12);
    EXPECT_TRUE(back.font.empty());
}

}  // namespace
}  // namespace veska_editor::settings_test

namespace veska_editor::settings_test {
namespace {

// A target for the sitting chosen in its dialog closes it, is clamped and is saved; the
// smart-typing switch is saved too.
TEST(Editor_Settings, SittingTargetAndSmartTyping) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    fs::create_directories(dir.path / "tanvo");
    const fs::path file = dir.path / "tanvo/editor.conf";
    State s;
    update(s, Msg{msg::Session_Open{true}});
    EXPECT_TRUE(s.session_open);
    update(s, Msg{msg::Card_Session{1500}});
    EXPECT_FALSE(s.session_open);
    EXPECT_EQ(s.settings.session_target, 1500);
    // The newline is part of the search so that a longer number such as 15000 would not match.
    EXPECT_NE(e2e::file_text(file).find("session_target = 1500\n"), std::string::npos) << e2e::file_text(file);
    // A negative target becomes 0, which means no target; the upper bound is the same 1000000 that
    // applies when the file is read.
    update(s, Msg{msg::Card_Session{-4}});
    EXPECT_EQ(s.settings.session_target, 0);
    update(s, Msg{msg::Card_Session{9000000}});
    EXPECT_EQ(s.settings.session_target, 1000000);
    // The field is the opposite of the key: smart_off true is written as "smart_typing = off".
    // Smart typing starts on, so one toggle turns it off.
    update(s, Msg{msg::Smart_Toggle{}});
    EXPECT_TRUE(s.settings.smart_off);
    EXPECT_NE(e2e::file_text(file).find("smart_typing = off\n"), std::string::npos) << e2e::file_text(file);
}

}  // namespace
}  // namespace veska_editor::settings_test

/*
 * Checks the bindings through temporary settings folders and through texts handed straight to
 * table, find and the label functions. Tests that call load first fix TANVO_MOD with a Mod_Env,
 * because load reads that variable and a value from the developer's session would change the
 * result. Expected counts come from the built-in table, so adding or removing a row there can
 * require new numbers here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "apps/keybinds/keybinds.hpp"
#include "testkit/testkit.hpp"

namespace keybinds {
namespace {

// A settings folder for one load. The stream in write is a temporary, so the file is flushed and
// closed before the statement ends and load sees the full text. Files that are not written are
// simply missing.
struct Folder {
    testkit::Temp_Dir tmp;
    void write(const char* name, std::string_view text) { std::ofstream(tmp.path / name) << text; }
    Bindings load() { return keybinds::load(tmp.path.string()); }
};

// TANVO_MOD for the scope (unset with nullptr).
struct Mod_Env {
    // Empty when the variable was not set, so that the destructor can unset it again instead of
    // leaving it as an empty string.
    std::optional<std::string> saved;
    explicit Mod_Env(const char* v) {
        // Copied before the change below, since setenv may invalidate the pointer getenv returned.
        if (const char* s = std::getenv("TANVO_MOD")) saved = s;
        v ? ::setenv("TANVO_MOD", v, 1) : ::unsetenv("TANVO_MOD");
    }
    ~Mod_Env() { saved ? ::setenv("TANVO_MOD", saved->c_str(), 1) : ::unsetenv("TANVO_MOD"); }
};

// Compares keys by exact case, unlike the table itself, so a test can tell a built-in "return"
// from the file's "Return". The pointers are good only while `b` lives and its list is unchanged.
std::vector<const Bind*> with_key(const Bindings& b, Mods mods, std::string_view key) {
    std::vector<const Bind*> out;
    for (const Bind& x : b.binds)
        if (x.mods == mods && x.key == key) out.push_back(&x);
    return out;
}

constexpr Mods S = bit(Mod::Super), Sh = bit(Mod::Shift), C = bit(Mod::Ctrl), A = bit(Mod::Alt);

TEST(Keybinds, WithoutAFileTheBuiltInsComeInTableOrder) {
    Mod_Env env(nullptr);
    Folder f;
    Bindings b = f.load();
    // Stops the test on a wrong size, as the loop below indexes both lists together.
    ASSERT_EQ(b.binds.size(), DEFAULTS.size());
    EXPECT_EQ(b.mod, Mod::Super);
    EXPECT_EQ(b.super_tap, Super_Tap::Launcher);
    for (std::size_t i = 0; i < DEFAULTS.size(); ++i) {
        // The expected value comes from parse_line too, so this loop checks order and
        // completeness; the literal checks after it cover the parsing.
        auto want = parse_line(DEFAULTS[i].chord, DEFAULTS[i].action, Mod::Super);
        ASSERT_TRUE(want) << DEFAULTS[i].chord;
        EXPECT_EQ(b.binds[i].key, want->key);
        EXPECT_EQ(b.binds[i].action, want->action);
        EXPECT_FALSE(b.binds[i].custom);
    }
    EXPECT_EQ(b.binds[0].mods, S);
    EXPECT_EQ(b.binds[0].arg, "1");
    // "$mod+l" locks: "focus right" is only "$mod+right".
    auto right = find(b.binds, "focus", "right");
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].key, "right");
    // at(0) throws when nothing was found, which fails the test instead of reading past the end.
    EXPECT_EQ(find(b.binds, "spawn", "$terminal").at(0).key, "return");
}

// The rows cover an environment value over the file, an empty one that yields to the file, a
// comment cut from a value, an unknown name, and "Menu", whose capital makes the tap choice fall
// back to Launcher.
TEST(Keybinds, TheMainModifierAndTheTapChoice) {
    struct Case {
        const char* env;
        std::string_view comp;
        Mod mod;
        Super_Tap tap;
    } cases[] = {
        {"alt", "modifier = ctrl\n", Mod::Alt, Super_Tap::Launcher},
        {"", "modifier = ctrl\nsuper_tap = overview\n", Mod::Ctrl, Super_Tap::Overview},
        {nullptr, "modifier = Control\nsuper_tap = Menu\n", Mod::Ctrl, Super_Tap::Launcher},
        {nullptr, "modifier = alt # the left one\nsuper_tap = menu\n", Mod::Alt, Super_Tap::Menu},
        {nullptr, "modifier = hyper\n", Mod::Super, Super_Tap::Launcher},
        {"ALT", "", Mod::Alt, Super_Tap::Launcher},
    };
    for (const Case& c : cases) {
        // Lives for one round, so each case starts from the variable as it was before the test.
        Mod_Env env(c.env);
        Folder f;
        f.write("compositor.conf", c.comp);
        Bindings b = f.load();
        EXPECT_EQ(b.mod, c.mod) << c.comp;
        EXPECT_EQ(b.super_tap, c.tap) << c.comp;
        EXPECT_EQ(b.binds[0].mods, bit(c.mod)) << "$mod+1 follows the main modifier";
    }
}

TEST(Keybinds, FileLinesReplaceAndRemoveBindings) {
    Mod_Env env(nullptr);
    Folder f;
    // Several lines depend on earlier ones: "SUPER+Z" replaces "$mod+z" because modifier names and
    // keys ignore case, and "$mod+c" becomes the only "close" once "$mod+q" is removed.
    f.write("keybinds.conf",
            "# mine\n"
            "$mod+Return = exec foot\n"
            "$mod+q = none\n"
            "$mod+f = unbind this one too\n"
            "Super+Shift+x = float\n"
            "ctrl+alt = close\n"
            "$mod+y = teleport\n"
            "no equals sign here\n"
            "$mod+z = spawn first\n"
            "SUPER+Z = spawn second  # not a comment\n"
            "  # $mod+c = close, commented out\n"
            "mod+esc = focus sideways\n"
            "$mod+o = move-to-output prev\n"
            "$mod+c = close with extra words\n");
    Bindings b = f.load();
    EXPECT_TRUE(with_key(b, S, "return").empty()) << "the built-in is gone";
    auto ret = with_key(b, S, "Return");
    ASSERT_EQ(ret.size(), 1u);
    EXPECT_EQ(ret[0]->action, "spawn");
    EXPECT_EQ(ret[0]->arg, "foot");
    EXPECT_TRUE(ret[0]->custom);
    // Also proves that the indented comment line was passed over: read as a setting, it would have
    // added a second "close".
    EXPECT_TRUE(find(b.binds, "close", "").size() == 1 && find(b.binds, "close", "")[0].key == "c");
    // Words after "unbind" do not matter.
    EXPECT_TRUE(find(b.binds, "fullscreen", "").empty());
    auto x = with_key(b, S | Sh, "x");
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0]->action, "toggle-float");
    EXPECT_EQ(x[0]->arg, "");
    EXPECT_TRUE(with_key(b, S, "y").empty());
    // The argument of spawn keeps its "#" and both spaces before it, since the whole line is the
    // command.
    auto z = find(b.binds, "spawn", "second  # not a comment");
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].key, "Z");
    EXPECT_TRUE(find(b.binds, "spawn", "first").empty());
    auto esc = with_key(b, S, "escape");
    ASSERT_EQ(esc.size(), 1u) << "esc reads as escape and replaces the lock binding";
    EXPECT_EQ(esc[0]->action, "focus");
    // "sideways" is no direction, and the fallback is "left".
    EXPECT_EQ(esc[0]->arg, "left");
    EXPECT_EQ(with_key(b, S, "o").at(0)->arg, "left");
    EXPECT_EQ(with_key(b, S, "c").at(0)->arg, "");
    // Built-ins first, then the file's in file order.
    std::vector<std::string> custom;
    // Once a custom binding has been seen, no built-in may follow.
    bool seen_custom = false;
    for (const Bind& x : b.binds) {
        if (x.custom)
            custom.push_back(x.key), seen_custom = true;
        else
            EXPECT_FALSE(seen_custom) << "a built-in after a custom binding: " << x.key;
    }
    // "$mod+z" is absent because its replacement took a place at the end, written as "Z"; "esc"
    // appears under its stored name.
    EXPECT_EQ(custom, (std::vector<std::string>{"Return", "x", "Z", "escape", "o", "c"}));
}

TEST(Keybinds, EnterReadsAsReturnAndSkippedLinesAreCounted) {
    Table t = table("$mod+Enter = spawn foot\nctrl+alt = close\n$mod+y = teleport\nplain line\n", Mod::Super);
    // Counted are the chord without a key and the unknown "teleport"; "plain line" has no "=" and
    // is no setting.
    EXPECT_EQ(t.skipped, 2);
    EXPECT_TRUE(std::ranges::none_of(t.binds, [](const Bind& b) { return b.key == "return" && !b.custom; }));
    EXPECT_EQ(t.binds.back().key, "return");
    EXPECT_EQ(t.binds.back().arg, "foot");
    // One built-in was removed and one binding added, so the size is unchanged.
    EXPECT_EQ(t.binds.size(), DEFAULTS.size());
}

// "03" and "0x3" both read as 3 and find one binding. An empty argument finds all nine workspace
// rows, "LEFT" finds the arrow and "h", and the lock command is bound to "l" and "escape". Spawn
// arguments and action words must match in case.
TEST(Keybinds, FindMatchesWorkspacesAsNumbers) {
    auto binds = table("", Mod::Super).binds;
    struct Case {
        std::string_view action, arg;
        std::size_t count;
    } cases[] = {
        {"workspace", "03", 1},
        {"workspace", "0x3", 1},
        {"workspace", "three", 0},
        {"workspace", "", 9},
        {"move-to-workspace", "9", 1},
        {"focus", "LEFT", 2},
        {"spawn", "loginctl lock-session", 2},
        {"spawn", "LOGINCTL lock-session", 0},
        {"cycle", "", 4},
        {"Cycle", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(find(binds, c.action, c.arg).size(), c.count) << c.action << " " << c.arg;
}

TEST(Keybinds, Labels) {
    EXPECT_EQ(chord_label({.mods = S | Sh, .key = "comma"}), "Super + Shift + ,");
    EXPECT_EQ(chord_label({.mods = 0, .key = "F9"}), "F9");
    // The bits are combined in another order than the label shows, so this checks that mods_label
    // sets the order.
    EXPECT_EQ(chord_label({.mods = Sh | A | C | S | bit(Mod::Right_Alt), .key = "return"}),
              "Super + Ctrl + Right Alt + Alt + Shift + Enter");
    EXPECT_EQ(mods_label(0), "");
    // "fx" is no function key, and "Return" and "PRINT" show that the name lookup ignores case.
    struct Case {
        std::string_view key, label;
    } cases[] = {{"left", "←"},
                 {"Return", "Enter"},
                 {"backslash", "\\"},
                 {"prior", "Page Up"},
                 {"a", "A"},
                 {"f12", "F12"},
                 {"fx", "Fx"},
                 {"xf86audiomute", "Xf86audiomute"},
                 {"PRINT", "Print Screen"},
                 {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(key_label(c.key), c.label) << c.key;
}

// The commented line names another modifier and must not count; the later "alt" wins over "ctrl",
// with its trailing comment cut.
TEST(Keybinds, ConfValueTakesTheLastLineAndCaseMatters) {
    std::string_view text = "modifier = ctrl\n# modifier = super\nmodifier = alt # left\nother=1\n";
    EXPECT_EQ(conf_value(text, "modifier"), "alt");
    EXPECT_EQ(conf_value(text, "Modifier"), "");
    EXPECT_EQ(conf_value(text, "missing"), "");
}

}  // namespace
}  // namespace keybinds

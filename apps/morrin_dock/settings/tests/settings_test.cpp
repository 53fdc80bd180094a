// dock.conf and its neighbours as the dock reads them, and the pins line rewritten in place.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/morrin_dock/settings/settings.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

using namespace morrin_dock;

namespace {

// A temporary folder that doubles as the dock's config_dir, so the functions under test read and
// write the files that put and get handle. put replaces a file's whole content, and get reads at
// most 1 MiB of it.
struct Folder {
    testkit::Temp_Dir dir;
    Dock dock;
    Folder() { dock.config_dir = dir.path.string(); }
    void put(const std::string& name, const std::string& text) { std::ofstream(dir.path / name) << text; }
    std::string get(const std::string& name) const { return files::read_small_file((dir.path / name).string(), 1 << 20); }
};

// Starts from a default Dock_Settings, so a line the parser ignores shows up as the default value
// in the checks.
Dock_Settings parsed(const std::string& text) {
    Dock_Settings s;
    parse_dock_conf(text, s);
    return s;
}

}  // namespace

TEST(DockSettings, NoFileGivesTheDefaultsAndWritesTheHeaderAndTheDesktopsInstalledPins) {
    // Installed: two of the desktop's own pins and one program of another kind.
    testkit::Temp_Dir share;
    const testkit::Env_Guard data_dirs("XDG_DATA_DIRS", share.path.string());
    std::filesystem::create_directories(share.path / "applications");
    // The programs must be in place before read_dock_conf runs, since the first pins are chosen
    // among the installed ones. org.example.Other has to stay out, and tanvo-files comes first in
    // the result although it is created last.
    for (const char* id : {"tanvo-settings", "org.example.Other", "tanvo-files"})
        std::ofstream(share.path / "applications" / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << id << "\n";
    Folder f;
    read_dock_conf(f.dock);
    const Dock_Settings& s = f.dock.cfg;
    EXPECT_EQ(s.edge, Dock_Edge::Bottom);
    EXPECT_EQ(s.icon_px, 48);
    EXPECT_EQ(s.vis, Visibility::Intellihide);
    EXPECT_FALSE(s.magnify);
    EXPECT_FLOAT_EQ(s.mag_max, 1.5f);
    EXPECT_TRUE(s.badges);
    EXPECT_EQ(s.pins, (std::vector<std::string>{"tanvo-files", "tanvo-settings"}));
    EXPECT_EQ(f.get("dock.conf"),
              "# Tanvo dock (pins managed by the dock; the rest by Tanvo Settings)\n"
              "pins = tanvo-files, tanvo-settings\n");
}

// A pins key with no value is a choice of no pins, unlike a missing key, which brings in the
// desktop's own. pins_key_seen keeps the two apart, and the file must stay byte for byte the same,
// even without a final line break.
TEST(DockSettings, AnEmptyPinsValueMeansNoPinsAndNoRewrite) {
    Folder f;
    f.put("dock.conf", "pins =");
    read_dock_conf(f.dock);
    EXPECT_TRUE(f.dock.cfg.pins.empty());
    EXPECT_TRUE(f.dock.cfg.pins_key_seen);
    EXPECT_EQ(f.get("dock.conf"), "pins =");
}

// Sizes are held to 32..80 and magnify_max to 1.2..2.0, so 100 becomes 80 and 1 becomes 1.2.
// Hexadecimal is read (0x40 is 64), while 1.7x is dropped whole and leaves 1.5. Of two size lines
// the later one counts.
TEST(DockSettings, ValuesAreClampedParsedOrIgnored) {
    struct Case {
        const char* text;
        int size;
        float mag_max;
    } cases[] = {
        {"size = 100", 80, 1.5f},        {"size = 10", 32, 1.5f},         {"size = 0x40", 64, 1.5f},
        {"size = 48px", 48, 1.5f},       {"magnify_max = 3", 48, 2.0f},   {"magnify_max = 1", 48, 1.2f},
        {"magnify_max = 1.7x", 48, 1.5f}, {"size = 60\nsize = 40", 40, 1.5f},
    };
    for (const Case& c : cases) {
        Dock_Settings s = parsed(c.text);
        EXPECT_EQ(s.icon_px, c.size) << c.text;
        EXPECT_FLOAT_EQ(s.mag_max, c.mag_max) << c.text;
    }
}

// An unknown or wrongly cased word for visibility or edge leaves the default in place, so Always
// stays Intellihide and top stays Bottom. For the switches only some words mean true: yes, 1 and
// true do, on and True do not.
TEST(DockSettings, WordsAreCaseSensitiveAndCommentsAreCut) {
    EXPECT_EQ(parsed("visibility = Always").vis, Visibility::Intellihide);
    EXPECT_EQ(parsed("visibility = always").vis, Visibility::Always);
    EXPECT_EQ(parsed("visibility = autohide").vis, Visibility::Autohide);
    EXPECT_EQ(parsed("edge = top").edge, Dock_Edge::Bottom);
    EXPECT_EQ(parsed("edge = left # by the panel").edge, Dock_Edge::Left);
    // The carriage return of a file with CRLF line ends must not become part of the value.
    EXPECT_EQ(parsed("edge = right\r").edge, Dock_Edge::Right);
    EXPECT_FALSE(parsed("magnify = on").magnify);
    EXPECT_FALSE(parsed("magnify = True").magnify);
    EXPECT_TRUE(parsed("magnify = yes").magnify);
    // badges is on by default, so this shows that an empty value switches it off instead of being
    // ignored.
    EXPECT_FALSE(parsed("badges =").badges);
    EXPECT_TRUE(parsed("overview_button = 1\nall_workspaces = true").overview_btn);
    EXPECT_EQ(parsed("pins = a,, b ,c").pins, (std::vector<std::string>{"a", "b", "c"}));
    // A later pins line replaces the earlier list and does not add to it.
    EXPECT_EQ(parsed("pins = a\npins = b").pins, (std::vector<std::string>{"b"}));
}

// The panel's height is held to 28..72 and is 44 when not given; without position = bottom the
// strut is 0 whatever the height.
TEST(DockSettings, PanelAtTheBottomInsetsTheBottomDockOnly) {
    EXPECT_EQ(panel_strut("position = bottom\nheight = 100\n"), 72);
    EXPECT_EQ(panel_strut("position = bottom\n"), 44);
    EXPECT_EQ(panel_strut("position = bottom\nheight = 10\n"), 28);
    EXPECT_EQ(panel_strut("height = 50\n"), 0);
    Folder f;
    f.put("panel.conf", "position = bottom\nheight = 100\n");
    f.put("dock.conf", "edge = left\npins = a\n");
    read_dock_conf(f.dock);
    EXPECT_EQ(f.dock.cfg.edge_inset, 0);
    // The same Dock is read twice: edge = left from the first reading must not survive, because
    // each reading starts from the defaults.
    f.put("dock.conf", "pins = a\n");
    read_dock_conf(f.dock);
    EXPECT_EQ(f.dock.cfg.edge_inset, 72);
}

TEST(DockSettings, EffectsFollowAppearanceAndCompositorFiles) {
    Folder f;
    read_comp_effects(f.dock);
    EXPECT_TRUE(f.dock.cfg.frost);
    EXPECT_TRUE(f.dock.cfg.anims);
    f.put("appearance.conf", "reduce_transparency = true # asked for\n");
    // The two files differ in their treatment of comments: in appearance.conf the text after the
    // value spoils it, in compositor.conf it does not.
    f.put("compositor.conf", "animations = no # quiet\n");
    read_comp_effects(f.dock);
    EXPECT_TRUE(f.dock.cfg.frost);  // the comment makes the value untrue
    EXPECT_FALSE(f.dock.cfg.anims);
    // The last of two lines wins here too, and yes counts as true.
    f.put("appearance.conf", "reduce_transparency = false\nreduce_transparency = yes\n");
    f.put("compositor.conf", "animations = true # on\n");
    read_comp_effects(f.dock);
    EXPECT_FALSE(f.dock.cfg.frost);
    EXPECT_TRUE(f.dock.cfg.anims);
}

// CRLF line ends come out as LF, an indented pins line counts, and with two pins lines both are
// replaced. A commented pins line is kept and the new line appended. The header goes only to a
// file that did not exist (a null pointer), not to an empty one.
TEST(DockSettings, PinsLinesAreReplacedInPlace) {
    const std::string line = "pins = x, y";
    struct Case {
        std::string old_text, want;
    } cases[] = {
        {"# mine\n\nedge = left\npins = a\n", "# mine\n\nedge = left\npins = x, y\n"},
        {"edge = left\n", "edge = left\npins = x, y\n"},
        {"", "pins = x, y\n"},
        {"edge = left\r\npins = a\r\nsize = 40\r\n", "edge = left\npins = x, y\nsize = 40\n"},
        {"pins = a\nsize = 40\n pins = b # two\n", "pins = x, y\nsize = 40\npins = x, y\n"},
        {"# pins = a\n", "# pins = a\npins = x, y\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(pins_rewritten(&c.old_text, line), c.want) << c.old_text;
    EXPECT_EQ(pins_rewritten(nullptr, line), std::string(dock_conf_header) + "pins = x, y\n");
}

// Three processes rewrite the same file 40 times each. Every rewrite must keep the other lines and
// leave one whole pins line, whatever the interleaving.
TEST(DockSettings, DocksWritingAtOnceLeaveAFileThatParses) {
    Folder f;
    f.put("dock.conf", "# mine\nedge = left\nsize = 40\n");
    std::vector<pid_t> kids;
    for (int k = 0; k < 3; ++k) {
        pid_t pid = ::fork();
        // The child leaves through _exit, so it never goes on with the parent's test or runs its
        // destructors and exit handlers.
        if (pid == 0) {
            Dock d;
            d.config_dir = f.dock.config_dir;
            for (int round = 0; round < 40; ++round) {
                d.cfg.pins = {"app" + std::to_string(k), "round" + std::to_string(round)};
                write_pins(d);
            }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(status, 0);
    }
    read_dock_conf(f.dock);
    EXPECT_EQ(f.dock.cfg.edge, Dock_Edge::Left);
    EXPECT_EQ(f.dock.cfg.icon_px, 40);
    ASSERT_EQ(f.dock.cfg.pins.size(), 2u);
    // Which process writes last is open, but the last write of each is round 39, so only the
    // second pin can be foretold.
    EXPECT_EQ(f.dock.cfg.pins[1], "round39");
    std::string text = f.get("dock.conf");
    EXPECT_TRUE(text.starts_with("# mine\nedge = left\nsize = 40\npins = app")) << text;
    // Only the lock file may remain beside dock.conf; a temporary file left over from an atomic
    // write would fail here.
    for (const auto& e : std::filesystem::directory_iterator(f.dir.path)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "dock.conf" || name == "dock.conf.lock") << name;
    }
}

// What `--apply-gtk` writes for outside programs, and the fonts and themes the pane lists
// and writes: in a private home, with the real gsettings on its keyfile back end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/veska_settings/testing/kit.hpp"
#include "veska/testing/font_folder.hpp"

namespace gtk_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so a test that a file is gone must use fs::exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
// Makes the folders on the way and replaces an existing file. The stream is a temporary, so the
// text is on disk before the next statement runs.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}
// Moves on by one character after each match, so overlapping matches count as well.
std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A home of the test's own, its configuration folder under it, and recording stand-ins
// for the programs the export runs.
struct Home {
    // The order of the members matters: dir must exist before the variables that point into it,
    // and bin before the scripts are written. Destruction runs the other way, so the PATH entry
    // goes before the folder it names.
    testkit::Temp_Dir dir{"home"};
    Env home{"HOME", dir.path.string()};
    Env config{"XDG_CONFIG_HOME", (dir.path / ".config").string()};
    Env data{"XDG_DATA_HOME", (dir.path / ".local/share").string()};
    Env harness{"TQ_HARNESS", nullptr};
    testkit::Temp_Dir bin{"bin"};
    // A pointer because the value needs bin and is set only in the constructor's body, after the
    // scripts are in place.
    std::unique_ptr<Env> path;
    explicit Home(std::initializer_list<const char*> shims) {
        fs::create_directories(dir.path / ".config/tanvo");
        for (const char* n : shims) {
            fs::path p = bin.path / n;
            // Each script adds its name and arguments to one shared file and does nothing else.
            // "$*" joins the arguments with spaces, so quoting is lost: a font argument is
            // recorded as plain Noto Sans 16.
            std::ofstream(p) << "#!/bin/sh\necho \"" << n << " $*\" >> \"" << (bin.path / "calls").string() << "\"\n";
            // A shell script must be executable to be found on PATH; the stream above is closed by
            // now.
            fs::permissions(p, fs::perms::owner_all);
        }
        path = std::make_unique<Env>("PATH", bin.path.string() + ":" + std::getenv("PATH"));
    }
    fs::path conf(const std::string& name) const { return dir.path / ".config" / name; }
    fs::path theme(const std::string& name) const { return dir.path / ".local/share/themes" / name; }
    std::string calls() const { return slurp(bin.path / "calls"); }
    void forget_calls() const { fs::remove(bin.path / "calls"); }
};

const std::initializer_list<const char*> export_shims = {"gsettings", "pkill", "systemctl", "tanvo-papirus-accent",
                                                         "gtk-update-icon-cache"};

}  // namespace

// One full export over a user's existing files: what is ours is rewritten, what isn't stays, and a
// second run changes nothing.
TEST(Apply_Gtk, TheAccentReachesEverySlotAndTheUsersOwnLinesStay) {
    Home h(export_shims);
    put(h.conf("tanvo/appearance.conf"), "accent = 3399ff\ntheme = dark\n");
    // A key the export sets, a key it leaves alone and a foreign section, to tell the three
    // treatments apart.
    put(h.conf("gtk-3.0/settings.ini"),
        "[Settings]\ngtk-font-name=Noto Sans 20\ngtk-enable-animations=0\n\n[Other]\nx=1\n");
    put(h.conf("gtk-3.0/gtk.css"), "label.mine { color: red; }\n");
    apply_gtk();

    std::string ini3 = slurp(h.conf("gtk-3.0/settings.ini"));
    conf::Settings s3 = conf::read_all(h.conf("gtk-3.0/settings.ini").string());
    EXPECT_EQ(s3["gtk-font-name"], "Noto Sans 16") << "a UI font of 20 is written as 16";
    EXPECT_EQ(s3["gtk-enable-animations"], "0") << "the user's own key stays\n" << ini3;
    EXPECT_EQ(s3["gtk-icon-theme-name"], "Papirus") << "the recoloured copy isn't there yet";
    EXPECT_NE(ini3.find("[Other]\nx=1\n"), std::string::npos) << ini3;
    // New keys must go into the section that is there, not under a second header.
    EXPECT_EQ(count(ini3, "[Settings]"), 1u) << ini3;
    EXPECT_EQ(conf::read_all(h.conf("gtk-4.0/settings.ini").string())["gtk-font-name"], "Noto Sans 16");

    std::string css4 = slurp(h.conf("gtk-4.0/tanvo-accent.css"));
    // No @A may be left in the written text; the accent stands in its place.
    EXPECT_EQ(count(css4, "@A"), 0u);
    EXPECT_EQ(count(css4, "#3399ff"), 3u) << css4;
    // With the accent's theme written, the link rules live there. The test of the theme's name
    // shows the other case, where they return to this file.
    EXPECT_EQ(css4.find(":link"), std::string::npos) << "gtk.css, read once, would keep the first accent\n" << css4;
    EXPECT_EQ(slurp(h.conf("gtk-4.0/gtk.css")), "@import url(\"tanvo-accent.css\");\n");
    // GTK 4's links and focus rings are in the accent's theme, which open programs load again.
    std::string theme4 = slurp(h.theme("Tanvo-Accent-3399ff-dark/gtk-4.0/gtk.css"));
    // An id inside :not() counts towards a selector's rank, so these rules win over the plain ones
    // of the imported theme without naming a widget.
    EXPECT_NE(theme4.find("\n*:link:not(#tanvo-accent), *:visited:not(#tanvo-accent) { color: #3399ff; }\n"),
              std::string::npos)
        << theme4;
    EXPECT_EQ(count(theme4, "#3399ff"), 3u) << theme4;
    // GTK 3's accent is in a theme of its own, on Adwaita's built-in dark style.
    EXPECT_EQ(s3["gtk-theme-name"], "Tanvo-Accent-3399ff-dark");
    std::string theme3 = slurp(h.theme("Tanvo-Accent-3399ff-dark/gtk-3.0/gtk.css"));
    // CSS takes an @import only ahead of other rules, so the base style must be the very first
    // line.
    EXPECT_TRUE(theme3.starts_with(
        "@import url(\"resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained-dark.css\");\n/* Tanvo accent"))
        << theme3;
    // One for each use of the accent in the GTK 3 style; the number moves when a rule with the
    // accent is added or removed.
    EXPECT_EQ(count(theme3, "#3399ff"), 14u) << theme3;
    EXPECT_EQ(count(theme3, "@A"), 0u);
    EXPECT_NE(theme3.find("\nrow:selected:not(#tanvo-accent), list row:selected:not(#tanvo-accent), "),
              std::string::npos)
        << "each selector outranks Adwaita's own\n"
        << theme3;
    EXPECT_NE(theme3.find("\n@define-color accent_color #3399ff;\n"), std::string::npos) << theme3;
    EXPECT_EQ(slurp(h.conf("gtk-3.0/gtk.css")), "label.mine { color: red; }\n")
        << "the user's rule stays, and nothing pulls in a style read only at a program's start";
    EXPECT_FALSE(fs::exists(h.conf("gtk-3.0/tanvo-accent.css")));

    std::string calls = h.calls();
    EXPECT_NE(calls.find("tanvo-papirus-accent blue\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("gsettings set org.gnome.desktop.interface color-scheme prefer-dark\n"), std::string::npos);
    EXPECT_NE(calls.find("gsettings set org.gnome.desktop.interface gtk-theme Tanvo-Accent-3399ff-dark\n"),
              std::string::npos);
    EXPECT_NE(calls.find("gsettings set org.gnome.desktop.interface font-name Noto Sans 16\n"), std::string::npos);
    EXPECT_EQ(calls.find("pkill"), std::string::npos) << "the desktop icons are the compositor's to restart";
    EXPECT_EQ(calls.find("systemctl"), std::string::npos) << "the portal's chooser follows the name as it runs";

    // Unchanged settings: the same files.
    apply_gtk();
    // The second export must give the same bytes, with no marker, import or key added twice.
    EXPECT_EQ(slurp(h.conf("gtk-3.0/gtk.css")), "label.mine { color: red; }\n");
    EXPECT_EQ(slurp(h.theme("Tanvo-Accent-3399ff-dark/gtk-3.0/gtk.css")), theme3);
    EXPECT_EQ(count(slurp(h.conf("gtk-3.0/settings.ini")), "gtk-font-name"), 1u);
}

// An open GTK 3 program takes a new accent only with a new theme name: each accent and style
// has its own theme, the one before is removed, and gtk.css, which GTK reads once at a
// program's start and ranks above the theme, loses the import of an older export.
TEST(Apply_Gtk, EachAccentAndStyleIsAThemeOfItsOwnAndTheOldOneGoes) {
    Home h(export_shims);
    // One import of the user's, one from an older export and a rule: only the middle line may go.
    put(h.conf("gtk-3.0/gtk.css"), "@import url(\"mine.css\");\n@import url(\"tanvo-accent.css\");\nbutton { }\n");
    put(h.conf("gtk-3.0/tanvo-accent.css"), "/* Tanvo accent — managed by Tanvo Settings */\n");
    // A theme of the user's that shares the prefix, without the marker, and a file.
    put(h.theme("Tanvo-Accent-mine/gtk-3.0/gtk.css"), "/* mine */\n");
    put(h.theme("Tanvo-Accent-note"), "a file\n");
    // Each step changes one part of the name: the accent, the style, then the palette. The last
    // gives ABC with high_contrast, which becomes Tanvo-Accent-abc-high-contrast: lower case, and
    // a hyphen for the underscore.
    const struct {
        const char* conf;
        const char* name;
        const char* base3;
        const char* base4;
    } steps[] = {
        {"accent = 3399ff\ntheme = light\n", "Tanvo-Accent-3399ff-light", "gtk-contained.css", "Default/gtk.css"},
        {"accent = e0668c\ntheme = light\n", "Tanvo-Accent-e0668c-light", "gtk-contained.css", "Default/gtk.css"},
        {"accent = e0668c\ntheme = dim\n", "Tanvo-Accent-e0668c-dim", "gtk-contained-dark.css",
         "Default/Default-dark.css"},
        {"accent = e0668c\ntheme = dim\npalette = pellet\n", "Tanvo-Accent-e0668c-dim-pellet", "gtk-contained-dark.css",
         "Default/Default-dark.css"},
        {"accent = ABC\ntheme = high_contrast\n", "Tanvo-Accent-abc-high-contrast", "gtk-contained-dark.css",
         "Default/Default-hc-dark.css"},
    };
    // The theme the previous step made; empty in the first round, where there is none to be gone.
    std::string before;
    for (const auto& step : steps) {
        put(h.conf("tanvo/appearance.conf"), step.conf);
        // Cleared before each export, so the name found below was set by this run and not by an
        // earlier one.
        h.forget_calls();
        apply_gtk();
        for (const char* gtk : {"gtk-3.0", "gtk-4.0"})
            EXPECT_EQ(conf::read_all(h.conf(std::string(gtk) + "/settings.ini").string())["gtk-theme-name"], step.name)
                << step.conf << gtk;
        EXPECT_NE(h.calls().find(std::string("gtk-theme ") + step.name + "\n"), std::string::npos) << h.calls();
        const std::string g3 = slurp(h.theme(std::string(step.name) + "/gtk-3.0/gtk.css"));
        const std::string g4 = slurp(h.theme(std::string(step.name) + "/gtk-4.0/gtk.css"));
        EXPECT_NE(g3.find(std::string("theme/Adwaita/") + step.base3 + "\");\n"), std::string::npos) << g3;
        EXPECT_NE(g4.find(std::string("theme/") + step.base4 + "\");\n"), std::string::npos) << g4;
        // A GTK 4 program dark or in high contrast as the name reaches it finds the same theme.
        for (const char* variant : {"gtk-dark.css", "gtk-hc.css", "gtk-hc-dark.css"})
            EXPECT_EQ(slurp(h.theme(std::string(step.name) + "/gtk-4.0/" + variant)), g4) << step.name << variant;
        // Each exported theme holds a file tanvo-accent. Tanvo-Accent-mine was made without one
        // and must outlast all the removals.
        EXPECT_TRUE(fs::exists(h.theme(std::string(step.name) + "/tanvo-accent")));
        // Comparing two truths checks both ways: Pellet's colours are there with the palette and
        // absent without it.
        EXPECT_EQ(g3.find("Pellet's own colours") != std::string::npos,
                  std::string_view(step.conf).find("pellet") != std::string_view::npos)
            << g3;
        // Checked after the new theme is in place: at the end of a run only the current one is
        // left.
        if (!before.empty()) EXPECT_FALSE(fs::exists(h.theme(before))) << before << " stays beside " << step.name;
        before = step.name;
    }
    // A three-digit accent is written as it is, in lower case, and not widened to six digits.
    EXPECT_NE(slurp(h.theme(before + "/gtk-3.0/gtk.css")).find("#abc"), std::string::npos);
    // The old import is cut out as a whole line and the user's lines keep their order.
    EXPECT_EQ(slurp(h.conf("gtk-3.0/gtk.css")), "@import url(\"mine.css\");\nbutton { }\n");
    EXPECT_FALSE(fs::exists(h.conf("gtk-3.0/tanvo-accent.css")));
    // Sharing the prefix isn't enough to be removed, neither for a folder nor for a plain file.
    EXPECT_EQ(slurp(h.theme("Tanvo-Accent-mine/gtk-3.0/gtk.css")), "/* mine */\n");
    EXPECT_EQ(slurp(h.theme("Tanvo-Accent-note")), "a file\n");

    // A gtk.css holding only the import goes.
    put(h.conf("gtk-3.0/gtk.css"), "@import url(\"tanvo-accent.css\");\n");
    apply_gtk();
    EXPECT_FALSE(fs::exists(h.conf("gtk-3.0/gtk.css")));
}

// Running GTK programs follow the theme's name (the desktop-interface key) and read
// prefer-dark only as they start: a change of style renames the theme; where the accent's
// theme can't be made, the dark name is one GTK 3 finds.
TEST(Apply_Gtk, TheStyleIsInTheThemesNameThatRunningProgramsFollow) {
    Home h(export_shims);
    // An empty system data folder, so that an Adwaita-dark installed on the machine can't change
    // the outcome; the last part of the test puts one there.
    testkit::Temp_Dir system{"system-data"};
    Env data_dirs{"XDG_DATA_DIRS", system.path.string()};
    // The fallback theme in the user's own folder, followed through the whole test: absent,
    // written by the export, the user's, and absent again.
    const fs::path own = h.theme("Adwaita-dark/gtk-3.0/gtk.css");
    const std::pair<const char*, const char*> styles[] = {{"light", "Tanvo-Accent-3399ff-light"},
                                                          {"dim", "Tanvo-Accent-3399ff-dim"},
                                                          {"dark", "Tanvo-Accent-3399ff-dark"},
                                                          {"high_contrast", "Tanvo-Accent-3399ff-high-contrast"}};
    for (auto [style, theme] : styles) {
        put(h.conf("tanvo/appearance.conf"), std::string("accent = 3399ff\ntheme = ") + style + "\n");
        h.forget_calls();
        apply_gtk();
        for (const char* gtk : {"gtk-3.0", "gtk-4.0"}) {
            conf::Settings ini = conf::read_all(h.conf(std::string(gtk) + "/settings.ini").string());
            EXPECT_EQ(ini["gtk-theme-name"], theme) << style << " " << gtk;
            // Stays 0 in the dark styles too, since the theme named above already holds the dark
            // colours.
            EXPECT_EQ(ini["gtk-application-prefer-dark-theme"], "0") << style << " " << gtk;
        }
        EXPECT_NE(h.calls().find(std::string("gsettings set org.gnome.desktop.interface gtk-theme ") + theme + "\n"),
                  std::string::npos)
            << style << "\n"
            << h.calls();
    }
    EXPECT_FALSE(fs::exists(own)) << "the accent's theme holds the dark style";

    // Something in the theme's place: the built-in dark style is named, as without an accent.
    fs::remove_all(h.theme("Tanvo-Accent-3399ff-high-contrast"));
    put(h.theme("Tanvo-Accent-3399ff-high-contrast"), "in the way\n");
    // The export reports the failure on stderr; capturing it lets the test read the message and
    // keeps it out of the log.
    testing::internal::CaptureStderr();
    apply_gtk();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tanvo-settings: can't write the theme"), std::string::npos);
    EXPECT_EQ(conf::read_all(h.conf("gtk-3.0/settings.ini").string())["gtk-theme-name"], "Adwaita-dark");
    // These selectors are the plain ones, without the :not() part used inside the accent's theme.
    EXPECT_NE(slurp(h.conf("gtk-4.0/tanvo-accent.css")).find("*:link, *:visited { color: #3399ff; }\n"),
              std::string::npos)
        << "without the accent's theme, GTK 4's links take the accent from gtk.css";
    // The fallback writes a small Adwaita-dark of its own that only pulls in GTK 3's built-in dark
    // style.
    EXPECT_NE(slurp(own).find("@import url(\"resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained-dark.css\");"),
              std::string::npos)
        << slurp(own);

    // A user's own theme of that name is kept; one the system has is not shadowed.
    put(own, "/* mine */\n");
    apply_gtk();
    EXPECT_EQ(slurp(own), "/* mine */\n");
    // The user's copy must go first, or the check at the end couldn't tell a kept file from a
    // newly written one.
    fs::remove_all(h.theme("Adwaita-dark"));
    put(system.path / "themes/Adwaita-dark/gtk-3.0/gtk.css", "/* the system's */\n");
    apply_gtk();
    // With the system's theme found through XDG_DATA_DIRS, no copy is put in the home.
    EXPECT_FALSE(fs::exists(own));
}

// Naming an icon theme that isn't installed would leave programs without its icons, so the export
// names plain Papirus until the recoloured folder is there.
TEST(Apply_Gtk, TheRecolouredIconsAreNamedOnlyOnceTheyExist) {
    Home h(export_shims);
    put(h.conf("tanvo/appearance.conf"), "accent = 3a96ff\n");
    apply_gtk();
    EXPECT_EQ(conf::read_all(h.conf("gtk-3.0/settings.ini").string())["gtk-icon-theme-name"], "Papirus");
    EXPECT_NE(h.calls().find("tanvo-papirus-accent blue\n"), std::string::npos) << "the nearest folder colour";
    // Puts in place what the real program would leave behind; an index.theme is enough for the
    // next export to take the name.
    put(h.dir.path / ".local/share/icons/Papirus-Tanvo/index.theme", "[Icon Theme]\nName=Papirus-Tanvo\n");
    apply_gtk();
    EXPECT_EQ(conf::read_all(h.conf("gtk-3.0/settings.ini").string())["gtk-icon-theme-name"], "Papirus-Tanvo");
}

TEST(Apply_Gtk, AnOlderWholeFileStyleIsReplacedAndKittyIsOnlyWrittenWhereItLives) {
    Home h(export_shims);
    put(h.conf("tanvo/appearance.conf"), "accent = 4cbf73\ntheme = light\n");
    // Here the marker opens gtk.css itself, so the whole file counts as ours. For GTK 3 it is
    // removed; for GTK 4 it shrinks to the import.
    put(h.conf("gtk-3.0/gtk.css"),
        "/* Tanvo accent — managed by Tanvo Settings */\n@define-color accent_color #000;\n");
    put(h.conf("gtk-4.0/gtk.css"),
        "/* Tanvo accent — managed by Tanvo Settings */\n@define-color accent_color #000;\n");
    apply_gtk();
    EXPECT_FALSE(fs::exists(h.conf("gtk-3.0/gtk.css")));
    EXPECT_EQ(slurp(h.conf("gtk-4.0/gtk.css")), "@import url(\"tanvo-accent.css\");\n");
    // No folder is made for a program that has none; once it exists, the second export fills it.
    EXPECT_FALSE(fs::exists(h.conf("kitty")));
    fs::create_directories(h.conf("kitty"));
    apply_gtk();
    std::string k = slurp(h.conf("kitty/tanvo-colours.conf"));
    // The light background comes from the style and the cursor from the accent, so both settings
    // are seen to arrive.
    EXPECT_NE(k.find("background #fbfbf9\n"), std::string::npos) << k;
    EXPECT_NE(k.find("cursor #4cbf73\n"), std::string::npos) << k;
}

// 3a96ff isn't a folder colour itself and goes to the nearest, blue. An empty or unreadable accent
// gives green, and so does the three-digit abc, though theme names accept that form.
TEST(Apply_Gtk, PapirusColoursAreTheNearestFolderColour) {
    const std::pair<const char*, const char*> cases[] = {
        {"3399ff", "blue"}, {"3a96ff", "blue"}, {"zzzzzz", "green"},   {"", "green"},
        {"abc", "green"},   {"8e8e93", "grey"}, {"e91e63", "magenta"}, {"64748b", "bluegrey"}};
    for (auto [accent, want] : cases) EXPECT_EQ(papirus_colour(accent), want) << accent;
}

TEST(Fonts, ASettingsIniIsMadeOrRewrittenKeepingItsOtherLines) {
    Home h({});
    State s;
    s.appearance_conf = h.conf("tanvo/appearance.conf").string();
    s.compositor_conf = h.conf("tanvo/compositor.conf").string();
    // Cantarell has no size, so it isn't taken as a font and the slot keeps its default of Noto
    // Sans 11.
    put(h.conf("gtk-3.0/settings.ini"), "[Settings]\ngtk-font-name=Cantarell\ngtk-theme-name=Adwaita\n");
    fonts_load(s);
    EXPECT_EQ(s.appearance.fonts.slots[0], (Font{"Noto Sans", 11})) << "a font without a size is no font";
    s.appearance.fonts.icon_theme = "Breeze";
    fonts_save_gtk(s);
    // GTK 4 had no file, so one is made with the header and just the two keys; the comparison is
    // exact to catch stray lines.
    EXPECT_EQ(slurp(h.conf("gtk-4.0/settings.ini")),
              "[Settings]\ngtk-icon-theme-name=Breeze\ngtk-font-name=Noto Sans 11\n");
    conf::Settings g3 = conf::read_all(h.conf("gtk-3.0/settings.ini").string());
    // In the file that did exist, the theme's name isn't the font page's to change and must come
    // through.
    EXPECT_EQ(g3["gtk-theme-name"], "Adwaita");
    EXPECT_EQ(g3["gtk-font-name"], "Noto Sans 11");
}

TEST(Fonts, LoadsClampAndParse) {
    Home h({});
    State s;
    s.appearance_conf = h.conf("tanvo/appearance.conf").string();
    // Each number lies outside its range: 8 rises to 16, 7 falls to 2 and -1 rises to 0.
    put(s.appearance_conf, "cursor_size = 8\nfont_aa = 7\nfont_hint = -1\nui_font = Inter Display\n");
    fonts_load(s);
    EXPECT_EQ(s.appearance.fonts.cursor_size, 16);
    EXPECT_EQ(s.appearance.fonts.smoothing, 2);
    EXPECT_EQ(s.appearance.fonts.hinting, 0);
    EXPECT_EQ(s.appearance.fonts.ui_family, "Inter Display");
    put(s.appearance_conf, "cursor_size = 100\n");
    fonts_load(s);
    // The upper end of the same range: 100 falls to 64.
    EXPECT_EQ(s.appearance.fonts.cursor_size, 64);
    // The form gsettings prints: quotes round the value and a newline after it. The last word is
    // the size and all before it the family.
    Font_Name n = parse_font_name("'DejaVu Sans Mono 11'\n");
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(n.family, "DejaVu Sans Mono");
    EXPECT_EQ(n.size, 11);
    EXPECT_FALSE(parse_font_name("Cantarell").ok);
    // A size with no family before it is refused, like a family with no size.
    EXPECT_FALSE(parse_font_name(" 11").ok);
    // Only the name before the first comma counts, with spaces trimmed: "B,b2" gives B and " C ,
    // x" gives C. B comes twice and is kept once, blank lines are dropped and the result is
    // sorted.
    EXPECT_EQ(parse_font_families("B,b2\nA\n\nB\n C , x\n"), (std::vector<std::string>{"A", "B", "C"}));
}

// The families the chooser offers come from fontconfig, which lists every face of a
// collection: here it reads one folder holding one collection of two families.
TEST(Fonts, TheFontListShowsEveryFaceOfACollection) {
    Home h({"gsettings"});
    const fs::path fonts = h.dir.path / "fonts";
    fs::create_directories(fonts);
    veska_test::write_collection(fonts / "pair.ttc", {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSerif.ttf"});
    put(h.dir.path / "fonts.conf",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><dir>" + fonts.string() +
            "</dir><cachedir>" + (h.dir.path / "fc-cache").string() + "</cachedir></fontconfig>\n");
    // Replaces the system's fontconfig file as a whole, so the families found are exactly the two
    // in the collection. The cache folder is the test's own too.
    Env only_these{"FONTCONFIG_FILE", (h.dir.path / "fonts.conf").string()};
    State s;
    Runtime rt(s, update);
    // Runs the command as the pane would and settles, so that the listing's message has reached
    // the state before it is read.
    rt.run(fonts_list(s));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.appearance.fonts.families, (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif"}));
}

TEST(Fonts, ThemesAreListedOnceFromTheFirstFolderThatHasThem) {
    testkit::Temp_Dir d{"icons"};
    // Makes one theme folder; an empty index leaves out index.theme, and cursors adds the folder
    // that marks a pointer theme.
    auto theme = [&](const std::string& root, const std::string& name, const std::string& index, bool cursors) {
        fs::create_directories(d.path / root / name);
        if (!index.empty()) put(d.path / root / name / "index.theme", index);
        if (cursors) fs::create_directories(d.path / root / name / "cursors");
    };
    theme("user", "Breeze", "[Icon Theme]\nName=Breeze (mine)\nDirectories=a\n", true);
    theme("sys", "Breeze", "[Icon Theme]\nName=Breeze\nDirectories=a\n", true);
    // Hidden stands under [X] here and not under [Icon Theme], so Adwaita is still listed, while
    // Secret is left out.
    theme("sys", "Adwaita", "[Icon Theme]\nName=Adwaita\nDirectories=a\n[X]\nHidden=true\n", false);
    theme("sys", "Secret", "[Icon Theme]\nName=Secret\nDirectories=a\nHidden=true\n", false);
    // hicolor and Papirus-Tanvo have a complete index and are still kept out of the choices.
    theme("sys", "hicolor", "[Icon Theme]\nName=Hicolor\nDirectories=a\n", false);
    theme("sys", "Papirus-Tanvo", "[Icon Theme]\nName=Papirus-Tanvo\nDirectories=a\n", false);
    // Without an index a folder counts only as a pointer theme and shows under its folder's name;
    // Bare_Icons, with neither, is in no list.
    theme("sys", "Bare_Cursors", "", true);
    theme("sys", "Bare_Icons", "", false);
    // The order decides: the user's Breeze comes first, so its label wins and the system's is
    // skipped.
    std::vector<std::string> roots{(d.path / "user").string(), (d.path / "sys").string()};
    EXPECT_EQ(list_themes(roots, false),
              (std::vector<Theme_Entry>{{"Adwaita", "Adwaita"}, {"Breeze", "Breeze (mine)"}}));
    // The pointer list asks for a cursors folder, which Adwaita lacks here.
    EXPECT_EQ(list_themes(roots, true),
              (std::vector<Theme_Entry>{{"Bare_Cursors", "Bare_Cursors"}, {"Breeze", "Breeze (mine)"}}));
}

TEST(Fonts, AnUnlistedCurrentThemeLeadsTheChoicesAndChoosingItChangesNothing) {
    Home h({});
    State s;
    s.appearance_conf = h.conf("tanvo/appearance.conf").string();
    s.compositor_conf = h.conf("tanvo/compositor.conf").string();
    fonts_load(s);
    s.appearance.fonts.icon_themes = {{"Adwaita", "Adwaita"}, {"Breeze", "Breeze"}};
    // A current theme that isn't in the list is put in front, which moves each listed theme on by
    // one.
    Theme_Choices c = theme_choices(s.appearance.fonts.icon_themes, "Papirus");
    EXPECT_EQ(c.labels, (std::vector<std::string>{"Papirus", "Adwaita", "Breeze"}));
    EXPECT_EQ(c.index, 0);
    Runtime rt(s, update);
    // Index 0 is the theme already in use. gen staying 0 shows that no change was counted, so none
    // will be told.
    rt.send(Msg{Fonts_Set{Fonts_Field::Icons, 0}});
    EXPECT_EQ(s.appearance.fonts.icon_theme, "Papirus");
    EXPECT_EQ(s.appearance.look.gen, 0);
    // Index 1 is Adwaita, the first of the listed themes, because Papirus takes place 0. The
    // handler must count the extra entry just as the view does.
    rt.send(Msg{Fonts_Set{Fonts_Field::Icons, 1}});
    EXPECT_EQ(s.appearance.fonts.icon_theme, "Adwaita");
    EXPECT_EQ(conf::read_all(h.conf("gtk-3.0/settings.ini").string())["gtk-icon-theme-name"], "Adwaita");
    rt.send(Msg{Fonts_Set{Fonts_Field::Pointer_Size, 5}});
    // Choice 5 is a size of 48. It goes into both files, as the compositor and the programs each
    // read their own.
    EXPECT_EQ(conf::get(s.compositor_conf, "cursor_size").value_or(""), "48");
    EXPECT_EQ(conf::get(s.appearance_conf, "cursor_size").value_or(""), "48");
}

TEST(Fonts, TheOwnFontAndTheSlotsThroughTheChooser) {
    Home h({});
    State s;
    s.appearance_conf = h.conf("tanvo/appearance.conf").string();
    s.compositor_conf = h.conf("tanvo/compositor.conf").string();
    put(s.appearance_conf, "ui_font = Rubik\n");
    fonts_load(s);
    Runtime rt(s, update);
    // Sends the listing as a finished job would, so no fontconfig is needed.
    rt.send(Msg{Fonts_Listed{carry(Font_Lists{.families = {"Inter", "Noto Serif", "Rubik"}, .fixed = {"Mono One"}})}});
    rt.send(Msg{Fonts_Choose{Fonts_Choose_Kind::Open_Ours}});
    EXPECT_EQ(fonts_choices(s), (std::vector<std::string>{"Inter (Tanvo's)", "Noto Serif", "Rubik"}));
    // Index 0 is Inter, shown as Tanvo's own. Choosing it takes the ui_font line out of the file
    // and writes none in its place.
    rt.send(Msg{Fonts_Choose{.kind = Fonts_Choose_Kind::Pick, .index = 0}});
    rt.send(Msg{Fonts_Choose{Fonts_Choose_Kind::Use}});
    EXPECT_FALSE(conf::get(s.appearance_conf, "ui_font")) << "the built-in font is no line";
    // Tanvo's own font is no part of the GTK export, so restyled must stay unset.
    EXPECT_FALSE(s.appearance.look.restyled);
    rt.send(Msg{Fonts_Choose{Fonts_Choose_Kind::Open, Font_Slot::Doc}});
    rt.send(Msg{Fonts_Choose{.kind = Fonts_Choose_Kind::Size, .size = 30}});
    // The chooser limits the size as it is set: 30 becomes 18, before Use is pressed.
    EXPECT_EQ(s.appearance.fonts.chooser_size, 18);
    rt.send(Msg{Fonts_Choose{Fonts_Choose_Kind::Use}});
    // The new name is held here until the telling takes it through fonts_take_untold.
    EXPECT_EQ(s.appearance.fonts.doc_untold, "Noto Serif 18");
    EXPECT_FALSE(fs::exists(h.conf("gtk-3.0/settings.ini"))) << "the document font waits for the settle";
}

// The listing (and the desktop interface's fonts it reads) comes after the first frame: a
// slot the user set before it came keeps the user's font.
TEST(Fonts, AListingThatComesAfterAChoiceKeepsTheChosenSlot) {
    Home h({});
    State s;
    s.appearance_conf = h.conf("tanvo/appearance.conf").string();
    s.compositor_conf = h.conf("tanvo/compositor.conf").string();
    fonts_load(s);
    Runtime rt(s, update);
    // The user picks a document font before any listing has come in.
    rt.send(Msg{Fonts_Choose{Fonts_Choose_Kind::Open, Font_Slot::Doc}});
    rt.send(Msg{Fonts_Choose{.kind = Fonts_Choose_Kind::Size, .size = 14}});
    rt.send(Msg{Fonts_Choose{Fonts_Choose_Kind::Use}});
    const Font chosen = s.appearance.fonts.slots[2];
    EXPECT_EQ(chosen.size, 14);
    // The late listing carries a font for both slots, Mono and Doc, and only the untouched one may
    // take it.
    rt.send(Msg{Fonts_Listed{carry(
        Font_Lists{.families = {"Sans"}, .fixed = {"Mono One"}, .mono = {"Mono One", 10}, .doc = {"Old Serif", 12}})}});
    EXPECT_EQ(s.appearance.fonts.slots[2].family, chosen.family);
    EXPECT_EQ(s.appearance.fonts.slots[2].size, 14);
    EXPECT_EQ(s.appearance.fonts.slots[1].family, "Mono One") << "a slot not chosen takes the listing's";
    // The families are taken over all the same; only the chosen slot is held back from the
    // listing.
    EXPECT_EQ(s.appearance.fonts.families, (std::vector<std::string>{"Sans"}));
}

TEST(Fonts, AFamilyWithAnApostropheReachesTheDesktopInterfaceIntact) {
    Home h({"tanvo-settings"});
    // The keyfile back end stores the keys in the configuration folder, which is the test's own,
    // and not in the user's desktop.
    Env backend("GSETTINGS_BACKEND", "keyfile");
    testkit::Temp_Dir run_dir{"run"};
    Env run("XDG_RUNTIME_DIR", run_dir.path.string());
    Env sock("TANVOSOCK", nullptr);
    State s;
    s.appearance_conf = h.conf("tanvo/appearance.conf").string();
    s.compositor_conf = h.conf("tanvo/compositor.conf").string();
    fonts_load(s);
    Runtime rt(s, update);
    rt.send(Msg{Fonts_Listed{carry(Font_Lists{.families = {"Sans"}, .fixed = {"Ana's Mono"}})}});
    rt.send(Msg{Fonts_Choose{Fonts_Choose_Kind::Open, Font_Slot::Mono}});
    // With the Mono slot open the index counts in the fixed-width list, so 0 is Ana's Mono.
    rt.send(Msg{Fonts_Choose{.kind = Fonts_Choose_Kind::Pick, .index = 0}});
    rt.send(Msg{Fonts_Choose{Fonts_Choose_Kind::Use}});
    testing::internal::CaptureStderr();
    // Moves the runtime's clock on so that the delayed telling starts, then settles. The captured
    // stderr is thrown away, as it is no part of the check.
    rt.advance(600);
    ASSERT_TRUE(rt.settle());
    testing::internal::GetCapturedStderr();
    std::string got;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            // Read back through gsettings itself, polling for up to 20 seconds. A quoting mistake
            // anywhere on the way would break the name at the apostrophe; the size is the slot's
            // default of 11.
            got = capture("gsettings get org.gnome.desktop.interface monospace-font-name");
            Font_Name f = parse_font_name(got);
            return f.ok && f.family == "Ana's Mono" && f.size == 11;
        },
        std::chrono::seconds(20)))
        << got;
    // The export runs after it, on the same lock: it may come a moment later.
    EXPECT_TRUE(testkit::wait_for([&] { return h.calls().find("tanvo-settings --apply-gtk") != std::string::npos; },
                                  std::chrono::seconds(20)))
        << "the export ran after it, locked";
}

}  // namespace gtk_test

// launcher.conf as the panel reads it and rewrites its pins, and the file list below the
// home folder's usual places.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;
namespace fs = std::filesystem;

namespace {

// Feeds configuration text and throwaway folder trees to the launcher's parser, pin writer and
// file scanner, and checks what comes back. The settings tests send text into parse_launcher_conf,
// and send pins through save_launcher_pins to disk and back through slurp or read_launcher_conf,
// so writer and parser must agree on one format. The file tests build a home with touch, let
// scan_files fill a File_List and look up the results by relative path, without relying on the
// order of the entries.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    // Reads through the raw buffer, so a \r reaches the checks as written; a file that does not
    // open gives an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(PanelLauncherSettings, Defaults) {
    mp::Launcher_Settings s = mp::parse_launcher_conf("");
    EXPECT_EQ(s.mode, mp::Launcher_Mode::Popup);
    EXPECT_TRUE(s.web_search);
    EXPECT_EQ(s.search_engine, "duckduckgo");
    EXPECT_TRUE(s.search_url.empty());
    EXPECT_TRUE(s.folders.empty());
    EXPECT_TRUE(s.pins.empty());
}

TEST(PanelLauncherSettings, Values) {
    struct Mode_Case {
        const char* value;
        mp::Launcher_Mode mode;
    };
    // The value is matched whole and by case: startmenu, start and 1 pick the start menu, while
    // the unknown spotlight and the differently cased StartMenu both end up as Popup.
    for (auto [value, mode] : {Mode_Case{"startmenu", mp::Launcher_Mode::Start_Menu},
                               Mode_Case{"start", mp::Launcher_Mode::Start_Menu},
                               Mode_Case{"1", mp::Launcher_Mode::Start_Menu},
                               Mode_Case{"spotlight", mp::Launcher_Mode::Popup},
                               Mode_Case{"StartMenu", mp::Launcher_Mode::Popup}}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(mp::parse_launcher_conf(std::string("launcher_mode = ") + value).mode, mode);
    }
    // Web search is on by default, so only a recognised off word changes it: 0, false and no do,
    // but off, False and an empty value leave it on.
    for (const char* off : {"0", "false", "no"})
        EXPECT_FALSE(mp::parse_launcher_conf(std::string("web_search = ") + off).web_search) << off;
    for (const char* on : {"off", "False", ""})
        EXPECT_TRUE(mp::parse_launcher_conf(std::string("web_search = ") + on).web_search) << on;

    // One text mixes CRLF and LF endings, a blank list item, stray spaces, a commented key,
    // repeated keys and a last line without a newline.
    mp::Launcher_Settings s = mp::parse_launcher_conf(
        "search_engine = custom\r\n"
        "search_url = https://example.org/find?q=%s#frag\r\n"
        "pins = a.desktop, , b.desktop ,a.desktop\n"
        "pins=x\n"
        "folders = /srv/share, Notes\n"
        "# pins = commented\n"
        "launcher_mode = start\n"
        "launcher_mode = spotlight");
    EXPECT_EQ(s.search_engine, "custom");
    // The value ends at the '#', which takes #frag and the \r with it, and %s stays unexpanded.
    EXPECT_EQ(s.search_url, "https://example.org/find?q=%s");
    // Pins lines add up where other keys let the last one win: the first gives a, b and a again,
    // the second adds x. The blank item between the commas is dropped, but duplicates are kept.
    EXPECT_EQ(s.pins, (std::vector<std::string>{"a.desktop", "b.desktop", "a.desktop", "x"}));
    EXPECT_EQ(s.folders, (std::vector<std::string>{"/srv/share", "Notes"}));
    EXPECT_EQ(s.mode, mp::Launcher_Mode::Popup);  // the last line counts
}

TEST(PanelLauncherSettings, SavePinsKeepsOtherLines) {
    testkit::Temp_Dir dir;
    fs::path path = dir.path / "tanvo" / "launcher.conf";
    // No folder, no file: both made, the pins line alone.
    ASSERT_TRUE(mp::save_launcher_pins(path.string(), std::vector<std::string>{"org.app"}));
    EXPECT_EQ(slurp(path), "pins = org.app\n");

    // Two old pins lines must go, one indented and one without a final newline. The comment and
    // pins_order are near misses that must stay.
    std::ofstream(path) << "# pins are below\r\nsuper_key = 1\r\npins_order = name\r\n  pins=x\r\nrecent = a,b\r\n"
                           "pins = y";
    ASSERT_TRUE(mp::save_launcher_pins(path.string(), std::vector<std::string>{"a", "b"}));
    std::string text = slurp(path);
    // Kept lines are rewritten with plain LF endings too.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("# pins are below\n"), std::string::npos);
    EXPECT_NE(text.find("super_key = 1\n"), std::string::npos);
    EXPECT_NE(text.find("pins_order = name\n"), std::string::npos);
    EXPECT_NE(text.find("recent = a,b\n"), std::string::npos);
    mp::Launcher_Settings s = mp::parse_launcher_conf(text);
    // Since pins lines add up, an old line left behind would show here as an extra x or y.
    EXPECT_EQ(s.pins, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(conf::find(text, "pins_order"), "name");

    // The last unpin leaves an empty list that reads back as none.
    ASSERT_TRUE(mp::save_launcher_pins(path.string(), {}));
    EXPECT_NE(slurp(path).find("pins = \n"), std::string::npos);
    EXPECT_TRUE(mp::parse_launcher_conf(slurp(path)).pins.empty());

    // A pin that would read back as another list is refused and the file stays.
    std::string before = slurp(path);
    // Written as they are, a,b would read back as two pins, a#b as just a, and the third would
    // slip a super_key line into the file.
    for (std::string bad : {"a,b", "a#b", "a\nsuper_key = 0"}) {
        auto r = mp::save_launcher_pins(path.string(), std::vector<std::string>{bad});
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().step, files::Write_Step::Content);
    }
    EXPECT_EQ(slurp(path), before);
}

// The panel and the settings program name one file when XDG_CONFIG_HOME is set.
TEST(PanelLauncherSettings, FollowsConfigHome) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    env.set("XDG_CONFIG_HOME", (dir.path / "cfg").string());
    env.set("HOME", (dir.path / "home").string());
    EXPECT_EQ(mp::launcher_conf_path(), (dir.path / "cfg" / "tanvo" / "launcher.conf").string());
    ASSERT_TRUE(mp::save_launcher_pins(mp::launcher_conf_path(), std::vector<std::string>{"p.desktop"}));
    EXPECT_EQ(mp::read_launcher_conf().pins, std::vector<std::string>{"p.desktop"});
    // HOME points at a different folder, so a write that ignored XDG_CONFIG_HOME would leave its
    // .config here.
    EXPECT_FALSE(fs::exists(dir.path / "home" / ".config"));
}

// The parents come first, because an ofstream does not create folders.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// The prefix includes the slash, so only paths inside home are shortened: with home /tmp/h,
// /tmp/h/top.txt becomes top.txt while /tmp/h2/x stays whole.
std::vector<std::string> relative_paths(const mp::File_List& l, const fs::path& home) {
    std::vector<std::string> out;
    std::string prefix = home.string() + "/";
    for (const auto& f : l.files) out.push_back(f.path.starts_with(prefix) ? f.path.substr(prefix.size()) : f.path);
    return out;
}

bool has(const std::vector<std::string>& v, std::string_view s) {
    return std::ranges::find(v, s) != v.end();
}

TEST(PanelLauncherFiles, UsualFoldersAndHome) {
    testkit::Temp_Dir dir;
    fs::path home = dir.path;
    // This file lies four folders below Documents and the next one five, which together fix how
    // deep the walk goes.
    touch(home / "Documents/a/b/c/d/e.txt");
    touch(home / "Documents/a/b/c/d/e/f.txt");
    touch(home / "Documents/.config/x.txt");
    touch(home / "Documents/dist/out.js");
    // Differs from dist only by case, to show that folders are skipped by their exact name.
    touch(home / "Documents/Dist/kept.js");
    touch(home / "Documents/node_modules/m.js");
    touch(home / "Pictures/cat.png");
    touch(home / ".bashrc");
    touch(home / "top.txt");
    touch(home / "Work/w/plan.md");
    touch(home / "Other/place.txt");
    // The target holds a file, so following the link would show up as Documents/loop/place.txt.
    fs::create_directory_symlink(home / "Other", home / "Documents/loop");

    mp::File_List list;
    mp::scan_files(list, home.string(), {}, 1234);
    EXPECT_EQ(list.scan_ms, 1234);
    auto paths = relative_paths(list, home);
    EXPECT_TRUE(has(paths, "Documents/a/b/c/d/e.txt"));
    EXPECT_FALSE(has(paths, "Documents/a/b/c/d/e/f.txt"));
    // A skipped folder is missing as an entry as well, not merely left unread.
    EXPECT_FALSE(has(paths, "Documents/.config"));
    EXPECT_FALSE(has(paths, "Documents/.config/x.txt"));
    EXPECT_FALSE(has(paths, "Documents/dist"));
    EXPECT_TRUE(has(paths, "Documents/Dist/kept.js"));
    EXPECT_FALSE(has(paths, "Documents/node_modules/m.js"));
    EXPECT_TRUE(has(paths, "Pictures/cat.png"));
    EXPECT_FALSE(has(paths, ".bashrc"));
    EXPECT_TRUE(has(paths, "top.txt"));
    EXPECT_TRUE(has(paths, "Work/w/plan.md"));
    // A link is an entry, never entered.
    EXPECT_TRUE(has(paths, "Documents/loop"));
    EXPECT_FALSE(has(paths, "Documents/loop/place.txt"));
    auto loop = std::ranges::find_if(list.files, [](const auto& f) { return f.name() == "loop"; });
    ASSERT_NE(loop, list.files.end());
    // Stays false although the link's target is a folder.
    EXPECT_FALSE(loop->dir);
    // Each entry once: the usual folders are not walked again from the home listing.
    EXPECT_EQ(std::ranges::count(paths, "Documents/a/b/c/d/e.txt"), 1);
    EXPECT_EQ(std::ranges::count(paths, "Documents"), 1);

    // Lower-cased names for the search, folders flagged.
    auto docs = std::ranges::find_if(list.files, [](const auto& f) { return f.name() == "Documents"; });
    ASSERT_NE(docs, list.files.end());
    EXPECT_TRUE(docs->dir);
    EXPECT_EQ(docs->name_lower, "documents");
}

TEST(PanelLauncherFiles, ConfiguredFolders) {
    testkit::Temp_Dir dir, elsewhere;
    touch(dir.path / "top.txt");
    touch(dir.path / "Documents/doc.txt");
    touch(dir.path / "Notes/n.txt");
    touch(elsewhere.path / "share.txt");
    mp::File_List list;
    // One absolute folder outside home, and one bare name that is looked up below home.
    std::vector<std::string> folders{elsewhere.path.string(), "Notes"};
    mp::scan_files(list, dir.path.string(), folders, 50);
    std::vector<std::string> names;
    for (const auto& f : list.files) names.emplace_back(f.name());
    std::ranges::sort(names);
    // Configured folders replace the usual ones and the home listing, so doc.txt and top.txt are
    // gone. The configured folders are not entries themselves.
    EXPECT_EQ(names, (std::vector<std::string>{"n.txt", "share.txt"}));
    EXPECT_EQ(list.scan_ms, 50);

    // An empty home lists nothing and stamps nothing.
    mp::File_List none;
    mp::scan_files(none, "", {}, 99);
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(none.scan_ms, 0);
}

TEST(PanelLauncherFiles, CapAndRescan) {
    testkit::Temp_Dir dir;
    // 50,010 files in two folders: the list stops at exactly 50,000.
    for (const char* sub : {"Documents", "Downloads"}) {
        fs::create_directories(dir.path / sub);
        // Neither folder reaches the cap alone, so the count has to carry over from one to the
        // next.
        for (int i = 0; i < 25005; ++i) {
            std::string p = (dir.path / sub / ("f" + std::to_string(i))).string();
            int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    mp::File_List list;
    mp::scan_files(list, dir.path.string(), {}, 1);
    EXPECT_EQ(list.files.size(), launchsearch::index_cap);

    // With scan_ms at 0 the list is stale at time 5, although an age of 5 ms would be fresh: 0
    // means no scan yet.
    mp::File_List l;
    EXPECT_TRUE(mp::files_stale(l, 5));  // never built
    l.scan_ms = 1000;
    // The limit is five minutes and still fresh at exactly 300,000 ms; one millisecond more makes
    // the list stale.
    EXPECT_FALSE(mp::files_stale(l, 1000 + 300000));
    EXPECT_TRUE(mp::files_stale(l, 1000 + 300001));
}

}  // namespace

/*
 * Checks icon lookup at three levels: cache bytes read directly, theme sets built over temporary
 * folders, and oversized inputs held to CPU and memory limits. Many theme tests share a fixture
 * that writes indexes and icons under a private root, points the XDG variables at it and then
 * initialises the set, in that order because the roots come from the environment. Two clocks are
 * in play: file times are real and shifted by hand, while the recheck gate runs on a fake clock
 * the tests advance. Several tests build a valid cache, then patch single words to damage it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "testkit/cost.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/icons/icon_theme.hpp"
#include "veska/icons/tests/icon_files.hpp"

using namespace veska;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

using icon_files::add_name;
using icon_files::Cache_Image;
using icon_files::grow;
using icon_files::make_cache;
using icon_files::put32;
using icon_files::write;

// Sets a path's modification time, seconds from now.
void set_mtime(const fs::path& p, double seconds_from_now) {
    // Only the offset passes through a double, so the current time keeps its full nanoseconds;
    // -0.05 subtracts 50,000,000 ns. Creating a file in a folder moves that folder's time to now,
    // so call this after the writes it should cover.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto ns =
        std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec + static_cast<std::int64_t>(seconds_from_now * 1e9);
    timespec ts[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

using testkit::Env_Guard;

// Global because mono_ns is a plain function pointer and can carry no state. Advancing it opens
// the recheck gate without sleeping.
std::int64_t fake_now = 0;
std::int64_t fake_clock() {
    return fake_now;
}

// Themes under one private data root, with a set reading only that root.
struct Icon_Set : ::testing::Test {
    testkit::Temp_Dir tmp;
    fs::path root;
    Env_Guard env;
    Icon_Themes set;

    void SetUp() override {
        root = tmp.path / "share";
        fs::create_directories(root / "icons");
        fs::create_directories(root / "pixmaps");
        env.set("XDG_DATA_HOME", (tmp.path / "home-data").string());
        env.set("XDG_DATA_DIRS", root.string());
        // Starting each test at the same 1000 s keeps advances made by an earlier test from
        // leaking in.
        fake_now = 1'000'000'000'000;
    }
    // Also runs after tests that destroyed the set themselves or never initialised it, so
    // icon_themes_destroy has to accept both.
    void TearDown() override { icon_themes_destroy(set); }
    // Kept out of SetUp so a test can first write its themes, set file times or change
    // XDG_DATA_DIRS.
    void init() {
        set.mono_ns = fake_clock;
        icon_themes_init(set);
    }
    fs::path theme(std::string_view name) { return root / "icons" / name; }
    void icon(std::string_view theme_name, std::string_view dir, std::string_view file) {
        write(theme(theme_name) / dir / file, "x");
    }
    // Copies the path, because the view in the result dies at the set's next reset and a later
    // lookup may cause one. A miss gives an empty string.
    std::string find(std::string_view name, int size, int scale = 1, std::string_view dir = {}) {
        return std::string(icon_theme_lookup(set, name, size, scale, dir).path);
    }
    std::string at(std::string_view theme_name, std::string_view dir, std::string_view file) {
        return (theme(theme_name) / dir / file).string();
    }
};

}  // namespace

// ---- cache files ----

TEST(Icon_Cache, reads_dirs_and_images_of_a_well_formed_file) {
    auto b = make_cache({"16x16/apps", "scalable/apps"}, {{"folder", {{0, 4}, {1, 2}}}, {"edit", {{1, 2}}}});
    ASSERT_TRUE(icon_cache_header_ok(b));
    auto dirs = icon_cache_dirs(b);
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[1].first, "scalable/apps");
    EXPECT_EQ(dirs[1].second, 1);
    auto list = icon_cache_images(b, "folder");
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(icon_cache_image(b, list, 0).dir, 0);
    EXPECT_EQ(icon_cache_image(b, list, 0).flags, 4);
    EXPECT_EQ(icon_cache_image(b, list, 1).flags, 2);
    EXPECT_EQ(icon_cache_images(b, "missing").count, 0);
}

// The hash starts from the first byte and then takes h * 31 + byte: "ab" is 97 * 31 + 98 = 3105.
// Byte 0xC3 counts as -61, not 195, and 0xA9 as -87, so the last case is -1978 wrapped to 32 bits.
// Unsigned bytes would send non-ASCII names to the wrong bucket.
TEST(Icon_Cache, hash_takes_bytes_as_signed) {
    EXPECT_EQ(icon_cache_hash("a"), 97u);
    EXPECT_EQ(icon_cache_hash("ab"), 97u * 31 + 98);
    EXPECT_EQ(icon_cache_hash("\xC3"), static_cast<std::uint32_t>(-61));
    EXPECT_EQ(icon_cache_hash("\xC3\xA9"), static_cast<std::uint32_t>(-61 * 31 - 87));
}

TEST(Icon_Cache, hostile_files_answer_absent) {
    // With a single bucket, any name asked for walks the same chain, so the damage below is
    // reached whatever the hash.
    auto good = make_cache({"a"}, {{"x", {{0, 4}}}}, 1);
    // Bad version bytes.
    auto bad = good;
    bad[1] = 2;
    EXPECT_FALSE(icon_cache_header_ok(bad));
    bad = good;
    bad[0] = 1;
    EXPECT_FALSE(icon_cache_header_ok(bad));
    EXPECT_FALSE(icon_cache_header_ok(Bytes{0}));
    // Every truncation is safe to read and never finds more than the whole file.
    for (std::size_t n = 0; n <= good.size(); ++n) {
        // The header check is skipped here on purpose of the loop: the readers must bound
        // themselves for every length, down to zero bytes.
        std::span<const std::uint8_t> part(good.data(), n);
        (void)icon_cache_dirs(part);
        auto list = icon_cache_images(part, "x");
        for (std::int64_t i = 0; i < list.count; ++i) (void)icon_cache_image(part, list, i);
        if (n < good.size()) {
            EXPECT_LE(list.count, 1);
        }
    }
    // An empty bucket.
    auto empty = make_cache({"a"}, {}, 1);
    EXPECT_EQ(icon_cache_images(empty, "x").count, 0);
    // A chain pointing back at its own entry.
    auto loop = make_cache({"a"}, {{"y", {{0, 4}}}}, 1);
    // The word at offset 4 locates the hash table; its first word is the bucket count, so the
    // first bucket's head sits at table + 4. Making the entry its own successor means a search for
    // "x" never matches "y" and would circle forever without a bound on the walk.
    auto table = static_cast<std::size_t>(icon_be32(loop, 4));
    auto entry = static_cast<std::size_t>(icon_be32(loop, static_cast<std::int64_t>(table + 4)));
    put32(loop, entry, static_cast<std::uint32_t>(entry));
    EXPECT_EQ(icon_cache_images(loop, "x").count, 0);
    // An unterminated icon name at the very end.
    auto tail = make_cache({"a"}, {{"x", {{0, 4}}}}, 1);
    // `entry` comes from the previous cache and still fits, since both have one folder and a
    // one-letter icon name and so the same layout. The name now points at the last byte, an 'x'
    // with no NUL behind it, which must not count as a match.
    tail.push_back('x');
    put32(tail, entry + 4, static_cast<std::uint32_t>(tail.size() - 1));
    EXPECT_EQ(icon_cache_images(tail, "x").count, 0);
    // Offsets far outside the file.
    auto wild = good;
    // 0xFFFFFFF0 stays a positive offset because icon_be32 returns 64 bits, and adding to it
    // cannot wrap back into the file.
    put32(wild, 4, 0x7FFFFFF0);
    put32(wild, 8, 0xFFFFFFF0);
    EXPECT_EQ(icon_cache_images(wild, "x").count, 0);
    EXPECT_TRUE(icon_cache_dirs(wild).empty());
}

TEST(Icon_Cache, counts_are_limited_by_the_file) {
    auto b = make_cache({"a"}, {{"x", {{0, 4}}}}, 1);
    auto table = static_cast<std::size_t>(icon_be32(b, 4));
    auto entry = static_cast<std::size_t>(icon_be32(b, static_cast<std::int64_t>(table + 4)));
    auto il = static_cast<std::size_t>(icon_be32(b, static_cast<std::int64_t>(entry + 8)));
    // The image list starts at offset 44 of a 56-byte file. It now claims 1000 images, but (56 -
    // 44) / 8 leaves room for 1, and that is the count reported.
    put32(b, il, 1000);
    auto list = icon_cache_images(b, "x");
    EXPECT_EQ(list.count, static_cast<std::int64_t>((b.size() - il) / 8));
    for (std::int64_t i = 0; i < list.count; ++i) (void)icon_cache_image(b, list, i);

    // A directory list declaring 100,000 names indexes the first 65,536.
    Bytes big(12);
    put32(big, 0, 0x00010000);
    // Places the hash table outside the file, so only the directory list can be read. The value is
    // one below 0xFFFFFFFF, which would read as -1.
    put32(big, 4, 0xFFFFFFFF - 1);
    auto l = grow(big, 4 + 4 * 100'000);
    put32(big, 8, static_cast<std::uint32_t>(l));
    put32(big, l, 100'000);
    auto name = add_name(big, "d");
    // All entries share one name, which keeps the file small and shows that duplicates are not
    // merged. An image stores its folder in 16 bits, so positions past 65,535 could not be
    // referred to.
    for (std::size_t k = 0; k < 100'000; ++k) put32(big, l + 4 + 4 * k, static_cast<std::uint32_t>(name));
    auto dirs = icon_cache_dirs(big);
    ASSERT_EQ(dirs.size(), 65'536u);
    EXPECT_EQ(dirs.back().second, 65'535);
}

// ---- theme set ----

TEST(Icon_Themes_Roots, follow_the_environment) {
    Env_Guard env;
    env.unset("XDG_DATA_HOME");
    env.set("HOME", "/home/u");
    // The empty items between colons are dropped and do not become roots. The home folders come
    // first and add no pixmaps folder.
    env.set("XDG_DATA_DIRS", ":/opt/share::");
    Icon_Themes set;
    icon_themes_init(set);
    EXPECT_EQ(set.bases,
              (std::vector<std::string>{"/home/u/.local/share/icons", "/home/u/.icons", "/opt/share/icons"}));
    EXPECT_EQ(set.pixmaps, (std::vector<std::string>{"/opt/share/pixmaps"}));
    icon_themes_destroy(set);

    env.unset("HOME");
    env.unset("XDG_DATA_DIRS");
    // Reuses the destroyed set: init has to replace the old roots, not append to them. Without
    // HOME there are no private roots, and without XDG_DATA_DIRS the two standard system folders
    // apply.
    icon_themes_init(set);
    EXPECT_EQ(set.bases, (std::vector<std::string>{"/usr/local/share/icons", "/usr/share/icons"}));
    icon_themes_destroy(set);
    EXPECT_FALSE(set.disk);
}

TEST_F(Icon_Set, index_sections_become_directories) {
    write(theme("t") / "index.theme",
          "# comment\n[Icon Theme]\nName=T\nDirectories=a, nosection ,zero,b\nScaledDirectories=c\nInherits= p , q\n"
          "[a]\r\nSize=16\r\nScale=0\r\nType=Scaled\r\n"
          "[zero]\nSize=0\n"
          "[b]\nSize=0x20\nType=Scalable\nMinSize=8\nThreshold=junk\n"
          "[c]\nSize=24\nScale=2\nType=Fixed\nMaxSize=99\n");
    init();
    auto* info = icon_theme_info(set, "t");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::vector<std::string_view>(info->parents.begin(), info->parents.end()),
              (std::vector<std::string_view>{"p", "q"}));
    ASSERT_EQ(info->dirs.size(), 3u);
    // Section [a] ends its lines in CRLF, which must not stick to the values. Scale 0 is raised to
    // 1, and the unknown type "Scaled" falls back to Threshold.
    auto& a = info->dirs[0];
    EXPECT_EQ(a.size, 16);
    EXPECT_EQ(a.scale, 1);
    EXPECT_EQ(a.type, Icon_Dir_Type::Threshold);
    EXPECT_EQ(std::string_view(a.paths[0]), (theme("t") / "a").string());
    // 0x20 is read as hexadecimal, giving 32. MaxSize is missing and takes the size, while the
    // unreadable Threshold keeps its default of 2.
    auto& b = info->dirs[1];
    EXPECT_EQ(b.size, 32);
    EXPECT_EQ(b.type, Icon_Dir_Type::Scalable);
    EXPECT_EQ(b.min_size, 8);
    EXPECT_EQ(b.max_size, 32);
    EXPECT_EQ(b.threshold, 2);
    auto& c = info->dirs[2];
    EXPECT_EQ(c.scale, 2);
    EXPECT_EQ(c.type, Icon_Dir_Type::Fixed);
    EXPECT_EQ(c.min_size, 24);
    EXPECT_EQ(c.max_size, 99);
}

TEST_F(Icon_Set, themes_need_an_index_and_span_roots) {
    fs::create_directories(theme("noindex") / "16x16");
    write(theme("empty") / "index.theme", "");
    auto second = tmp.path / "second";
    env.set("XDG_DATA_DIRS", root.string() + ":" + second.string());
    // The first root holds the theme's folder without an index and the second holds the index.
    // Both folders belong to the theme, in root order, so slot 0 of `paths` is the first root's
    // even though the index came from the second.
    fs::create_directories(theme("split"));
    write(second / "icons" / "split" / "index.theme", "[Icon Theme]\nDirectories=d\n[d]\nSize=16\n");
    init();
    EXPECT_EQ(icon_theme_info(set, "noindex"), nullptr);
    EXPECT_EQ(icon_theme_info(set, "empty"), nullptr);
    EXPECT_EQ(icon_theme_info(set, "absent"), nullptr);
    auto* split = icon_theme_info(set, "split");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->caches.size(), 2u);
    ASSERT_EQ(split->dirs.size(), 1u);
    EXPECT_EQ(std::string_view(split->dirs[0].paths[0]), (theme("split") / "d").string());
    EXPECT_EQ(std::string_view(split->dirs[0].paths[1]), (second / "icons" / "split" / "d").string());
}

TEST_F(Icon_Set, inheritance_cycles_and_empty_themes_pass_the_search_on) {
    // Theme a names itself as a parent and b names a again, so the search must remember the themes
    // it has visited. Theme a lists no folders and still has to hand the search to b. The
    // "nowhere" ask walks the whole chain and must end.
    write(theme("a") / "index.theme", "[Icon Theme]\nInherits=a,b\n");
    write(theme("b") / "index.theme", "[Icon Theme]\nInherits=a\nDirectories=d\n[d]\nSize=16\n");
    icon("b", "d", "only-in-b.png");
    init();
    icon_themes_use(set, "a");
    EXPECT_EQ(find("only-in-b", 16), at("b", "d", "only-in-b.png"));
    EXPECT_EQ(find("nowhere", 16), "");
}

TEST_F(Icon_Set, listing_reads_extensions_exactly) {
    write(theme("hicolor") / "index.theme", "[Icon Theme]\nDirectories=d\n[d]\nSize=16\n");
    icon("hicolor", "d", "a.PNG");
    icon("hicolor", "d", "b.svg");
    icon("hicolor", "d", "b.png");
    icon("hicolor", "d", "c.xpm");
    icon("hicolor", "d", "png");
    init();
    // Extensions are matched by case, so "a.PNG" is not an icon. When a folder holds both forms,
    // as for "b", the PNG wins over the SVG.
    EXPECT_EQ(find("a", 16), "");
    EXPECT_EQ(find("b", 16), at("hicolor", "d", "b.png"));
    EXPECT_EQ(find("c", 16), at("hicolor", "d", "c.xpm"));
}

TEST(Icon_Theme_Default, reads_gtk_and_kde_settings_in_order) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string want;
    };
    // GTK 4 is asked before GTK 3, and KDE after them. The last two cases differ on purpose: a key
    // with nothing after the equals sign counts as unset and passes on to KDE, while a quoted
    // empty value is an answer and ends the search.
    std::vector<Case> cases = {
        {{}, ""},
        {{{"gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name = 'Adwaita'\n"}}, "Adwaita"},
        {{{"gtk-4.0/settings.ini", "[Settings]\ngtk-icon-theme-name=\"Four\"\n"},
          {"gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Three\n"}},
         "Four"},
        {{{"gtk-4.0/settings.ini", "[Other]\ngtk-icon-theme-name=No\n[Settings]\ngtk-icon-theme-name=\n"},
          {"kdeglobals", "[Icons]\nTheme=breeze\n"}},
         "breeze"},
        {{{"gtk-4.0/settings.ini", "[Settings]\ngtk-icon-theme-name=\"\"\n"},
          {"kdeglobals", "[Icons]\nTheme=breeze\n"}},
         ""},
    };
    for (auto& c : cases) {
        testkit::Temp_Dir dir;
        Env_Guard env;
        env.set("XDG_CONFIG_HOME", dir.path.string());
        for (auto& [name, text] : c.files) write(dir.path / name, text);
        EXPECT_EQ(icon_theme_default(), c.want);
    }
}

TEST_F(Icon_Set, recheck_waits_two_seconds_and_sees_changes) {
    write(theme("hicolor") / "index.theme", "[Icon Theme]\nDirectories=d\n[d]\nSize=16\n");
    fs::create_directories(theme("hicolor") / "d");
    // Files just written would be stamped too soon after their change, and that alone forces a
    // rebuild. Moving every stamped path 10 s back leaves the later change as the only cause.
    for (auto p :
         {theme("hicolor") / "d", theme("hicolor") / "index.theme", theme("hicolor"), root / "icons", root / "pixmaps"})
        set_mtime(p, -10);
    init();
    EXPECT_EQ(find("new", 16), "");
    icon("hicolor", "d", "new.png");
    // Creating the file moved the folder's time to now. At -5 it still differs from the stamped
    // -10, yet is old enough that the rebuilt stamps count as settled, which the final check
    // relies on.
    set_mtime(theme("hicolor") / "d", -5);
    fake_now += 1'000'000'000;
    EXPECT_EQ(find("new", 16), "") << "the miss is remembered inside the gate";
    // 2.5 s have now passed since init, beyond the two-second gate, so this lookup compares the
    // stamps by itself and rebuilds.
    fake_now += 1'500'000'000;
    EXPECT_EQ(find("new", 16), at("hicolor", "d", "new.png"));
    fake_now += 3'000'000'000;
    EXPECT_FALSE(icon_themes_recheck(set));
}

TEST_F(Icon_Set, stamps_made_just_after_a_change_force_a_rebuild) {
    struct Case {
        double age;
        bool rebuild;
    };
    // Nothing changes between init and the recheck, so a rebuild can come only from a stamp taken
    // too early. A change 50 ms old is too fresh and one 200 ms old is settled. A time 60 s in the
    // future can never be shown to be settled, so it rebuilds too.
    for (auto c : {Case{-0.05, true}, Case{-0.2, false}, Case{60, true}}) {
        set_mtime(root / "icons", -10);
        set_mtime(root / "pixmaps", c.age);
        init();
        fake_now += 3'000'000'000;
        EXPECT_EQ(icon_themes_recheck(set), c.rebuild) << c.age;
        icon_themes_destroy(set);
    }
}

// ---- lookup ----

TEST_F(Icon_Set, lookup_basics) {
    write(theme("hicolor") / "index.theme", "[Icon Theme]\nDirectories=d\n[d]\nSize=16\n");
    icon("hicolor", "d", "x.png");
    auto file = tmp.path / "file.png";
    write(file, "x");
    init();
    // A size of 0 is refused, whereas a scale of 0, asked further down, is treated as 1.
    EXPECT_FALSE(icon_theme_lookup(set, "x", 0, 1).ok);
    EXPECT_FALSE(icon_theme_lookup(set, "", 16, 1).ok);
    auto file_name = file.string();
    // An absolute path skips the themes and comes back unchanged, but only when it names an
    // existing file; a folder or a missing path fails.
    auto abs = icon_theme_lookup(set, file_name, 16, 1);
    EXPECT_TRUE(abs.ok);
    EXPECT_EQ(abs.path, file.string());
    EXPECT_FALSE(icon_theme_lookup(set, tmp.path.string(), 16, 1).ok);
    EXPECT_FALSE(icon_theme_lookup(set, (tmp.path / "none.png").string(), 16, 1).ok);
    auto r = icon_theme_lookup(set, "x", 16, 0);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, at("hicolor", "d", "x.png"));
}

TEST_F(Icon_Set, directory_choice_by_size_and_scale) {
    write(theme("hicolor") / "index.theme",
          "[Icon Theme]\nDirectories=sc,f16,f48,f24x2,t16,t32\n"
          "[sc]\nSize=64\nType=Scalable\nMinSize=8\nMaxSize=512\n"
          "[f16]\nSize=16\nType=Fixed\n"
          "[f48]\nSize=48\nType=Fixed\n"
          "[f24x2]\nSize=24\nScale=2\nType=Fixed\n"
          "[t16]\nSize=16\nThreshold=2\n"
          "[t32]\nSize=32\nThreshold=2\n");
    for (auto d : {"sc", "f16"}) icon("hicolor", d, "both.png");
    for (auto d : {"f48", "f24x2"}) icon("hicolor", d, "scaled.png");
    for (auto d : {"t16", "t32"}) icon("hicolor", d, "thr.png");
    icon("hicolor", "f16", "ext.svg");
    icon("hicolor", "f16", "ext.png");
    init();
    // Both folders fit 16: f16 exactly and sc through its range of 8 to 512. The first one listed
    // wins, not the closer nominal size.
    EXPECT_EQ(find("both", 16), at("hicolor", "sc", "both.png"));
    // f48 and f24x2 both hold 48 real pixels, but only the second also matches scale 2, so it wins
    // although it is listed later.
    EXPECT_EQ(find("scaled", 24, 2), at("hicolor", "f24x2", "scaled.png"));
    // With a threshold of 2, t16 covers 14 to 18 and t32 covers 30 to 34, so none of these three
    // sizes fits and the nearest folder is taken. 24 is equally far from both and goes to the one
    // listed first; 22 is nearer to 16, and 29 nearer to 32.
    EXPECT_EQ(find("thr", 24), at("hicolor", "t16", "thr.png"));
    EXPECT_EQ(find("thr", 22), at("hicolor", "t16", "thr.png"));
    EXPECT_EQ(find("thr", 29), at("hicolor", "t32", "thr.png"));
    EXPECT_EQ(find("ext", 16), at("hicolor", "f16", "ext.png"));
}

TEST_F(Icon_Set, name_variants_and_loose_icons) {
    write(theme("cur") / "index.theme", "[Icon Theme]\nInherits=hicolor\nDirectories=d\n[d]\nSize=16\n");
    write(theme("hicolor") / "index.theme", "[Icon Theme]\nDirectories=d\n[d]\nSize=16\n");
    icon("hicolor", "d", "audio-volume-symbolic.svg");
    icon("hicolor", "d", "audio-volume-high.png");
    icon("hicolor", "d", "folder-symbolic.svg");
    icon("hicolor", "d", "edit.png");
    icon("cur", "d", "edit-copy.png");
    icon("cur", "d", "edit.png");
    write(root / "pixmaps" / "folder.xpm", "x");
    auto extra = tmp.path / "extra";
    write(extra / "tray-thing.png", "x");
    init();
    icon_themes_use(set, "cur");
    // The "-symbolic" ending is kept while the part before it is shortened, so
    // "audio-volume-symbolic" is found ahead of the plain "audio-volume-high" PNG.
    EXPECT_EQ(find("audio-volume-high-symbolic", 16), at("hicolor", "d", "audio-volume-symbolic.svg"));
    // The themes hold only a symbolic form of this icon; the loose pixmap with the exact name is
    // preferred to it.
    EXPECT_EQ(find("folder", 16), (root / "pixmaps" / "folder.xpm").string());
    // Parts are dropped one at a time from the end, so "edit-copy" is reached before "edit".
    EXPECT_EQ(find("edit-copy-more", 16), at("cur", "d", "edit-copy.png"));
    // Nothing is left in front of the ending, so there is no name to look for.
    EXPECT_EQ(find("-symbolic", 16), "");
    EXPECT_EQ(find("tray-thing", 22, 2), "");
    EXPECT_EQ(find("tray-thing", 22, 2, extra.string()), (extra / "tray-thing.png").string());
}

TEST_F(Icon_Set, switching_theme_searches_again) {
    for (auto t : {"one", "two"}) {
        write(theme(t) / "index.theme", "[Icon Theme]\nDirectories=d\n[d]\nSize=16\n");
        icon(t, "d", "x.png");
    }
    init();
    icon_themes_use(set, "one");
    EXPECT_EQ(find("x", 16), at("one", "d", "x.png"));
    // Selecting the same theme again must change nothing, while switching to "two" must not serve
    // the answer remembered for "one".
    icon_themes_use(set, "one");
    EXPECT_EQ(find("x", 16), at("one", "d", "x.png"));
    icon_themes_use(set, "two");
    EXPECT_EQ(find("x", 16), at("two", "d", "x.png"));
}

// Same answers from the cache file and from listing the folders; a current cache decides
// and hides files added later, a stale or damaged one is passed over.
TEST_F(Icon_Set, cache_and_listing_agree) {
    auto index =
        "[Icon Theme]\nDirectories=16/apps,32/apps,scalable/apps,gone\n"
        "[16/apps]\nSize=16\nType=Fixed\n[32/apps]\nSize=32\n"
        "[scalable/apps]\nSize=48\nType=Scalable\nMinSize=8\nMaxSize=256\n[gone]\nSize=16\n";
    write(theme("hicolor") / "index.theme", index);
    icon("hicolor", "16/apps", "a.png");
    icon("hicolor", "32/apps", "a.png");
    icon("hicolor", "scalable/apps", "a.svg");
    icon("hicolor", "32/apps", "b.png");
    icon("hicolor", "32/apps", "b.svg");
    icon("hicolor", "scalable/apps", "c-symbolic.svg");
    std::vector<std::tuple<std::string, int, int>> asks = {{"a", 16, 1}, {"a", 32, 1}, {"a", 64, 1},   {"a", 300, 1},
                                                           {"b", 16, 1}, {"c", 16, 1}, {"c-d", 16, 2}, {"zz", 16, 1}};
    init();
    std::vector<std::string> listed;
    for (auto& [n, size, scale] : asks) listed.push_back(find(n, size, scale));
    icon_themes_destroy(set);

    // The cache lists its folders in another order than the index, so positions have to be mapped
    // by name: "16/apps" is first in the index but 1 here. For "b", flags 6 is 2 + 4, an SVG and a
    // PNG in one image record.
    auto cache = make_cache({"scalable/apps", "16/apps", "32/apps"},
                            {{"a", {{1, 4}, {2, 4}, {0, 2}}}, {"b", {{2, 6}}}, {"c-symbolic", {{0, 2}}}});
    write(theme("hicolor") / "icon-theme.cache", cache);
    // Writing the cache also touched the theme folder. Moving the folder back makes the cache
    // newer than it, which is what counts as current.
    set_mtime(theme("hicolor"), -10);
    init();
    for (std::size_t i = 0; i < asks.size(); ++i)
        EXPECT_EQ(find(std::get<0>(asks[i]), std::get<1>(asks[i]), std::get<2>(asks[i])), listed[i]) << i;
    auto* info = icon_theme_info(set, "hicolor");
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->caches[0].empty());
    // "gone" is listed in the index but not in the cache, hence -1.
    EXPECT_EQ(info->dirs[3].cached[0], -1);
    EXPECT_EQ(info->dirs[0].cached[0], 1);

    // A file the cache does not know stays unknown while the cache is current.
    icon("hicolor", "gone", "late.png");
    set_mtime(theme("hicolor") / "gone", -10);
    EXPECT_EQ(find("late", 16), "");
    icon_themes_destroy(set);

    // A damaged or stale cache is passed over; the folders are listed instead.
    for (int variant = 0; variant < 3; ++variant) {
        // Variant 0 cuts the file below its 12-byte header and variant 1 breaks the version; both
        // stay newer than the folder, so only their content disqualifies them. Variant 2 is intact
        // but 5 s older than the folder, hence stale. "late" being found proves that the folders
        // were listed.
        auto bytes = cache;
        if (variant == 0) bytes.resize(11);
        if (variant == 1) bytes[1] = 7;
        write(theme("hicolor") / "icon-theme.cache", bytes);
        set_mtime(theme("hicolor"), variant == 2 ? 0 : -10);
        if (variant == 2) set_mtime(theme("hicolor") / "icon-theme.cache", -5);
        init();
        EXPECT_EQ(find("late", 16), at("hicolor", "gone", "late.png")) << variant;
        EXPECT_EQ(find("a", 32), listed[1]) << variant;
        icon_themes_destroy(set);
    }
}

// The installed hicolor theme of the machine, read through the real roots.
TEST(Icon_Themes_Installed, hicolor_is_a_theme) {
    if (!fs::exists("/usr/share/icons/hicolor/index.theme")) GTEST_SKIP() << "no hicolor theme installed";
    Env_Guard env;
    env.set("XDG_DATA_DIRS", "/usr/share");
    Icon_Themes set;
    icon_themes_init(set);
    auto* info = icon_theme_info(set, "hicolor");
    ASSERT_NE(info, nullptr);
    EXPECT_GT(info->dirs.size(), 10u);
    EXPECT_FALSE(icon_theme_lookup(set, "no-such-icon-anywhere-at-all", 16, 1).ok);
    icon_themes_destroy(set);
}

// The installed hicolor and Adwaita themes copied under the private root: every icon they
// hold gives the same file whether the folders are listed or the caches that
// gtk-update-icon-cache writes are read.
TEST_F(Icon_Set, installed_themes_answer_alike_with_the_tools_caches) {
    const std::string tool = "/usr/bin/gtk-update-icon-cache";
    const char* themes[] = {"hicolor", "Adwaita"};
    for (const char* th : themes)
        if (!fs::exists(fs::path("/usr/share/icons") / th / "index.theme")) GTEST_SKIP() << "no " << th << " theme";
    if (!fs::exists(tool)) GTEST_SKIP() << "no gtk-update-icon-cache";
    std::set<std::string> names;
    for (const char* th : themes) {
        fs::copy(fs::path("/usr/share/icons") / th, theme(th), fs::copy_options::recursive);
        // A cache copied along with the theme would be read in the first pass, which has to list
        // the folders.
        fs::remove(theme(th) / "icon-theme.cache");
        for (const auto& f : fs::recursive_directory_iterator(theme(th))) {
            auto ext = f.path().extension();
            if (f.is_regular_file() && (ext == ".png" || ext == ".svg" || ext == ".xpm"))
                names.insert(f.path().stem().string());
        }
    }
    ASSERT_GT(names.size(), 100u);
    names.insert("no-such-icon-at-all");
    names.insert("folder-open-symbolic-extra");  // found by dropping its last part
    // Gives 12 answers per name, six sizes times two scales, with names in set order. The
    // comparison below recovers the name from that layout.
    auto all = [&] {
        std::vector<std::string> out;
        icon_themes_use(set, "Adwaita");
        for (const std::string& n : names)
            for (int size : {16, 24, 32, 48, 96, 256})
                for (int scale : {1, 2}) out.push_back(find(n, size, scale));
        return out;
    };
    init();
    ASSERT_NE(icon_theme_info(set, "Adwaita"), nullptr);
    EXPECT_TRUE(icon_theme_info(set, "Adwaita")->caches[0].empty());
    auto listed = all();
    icon_themes_destroy(set);

    for (const char* th : themes) {
        auto made = testkit::run({tool, "-q", "-f", theme(th).string()});
        ASSERT_EQ(made.status, 0) << made.output;
        // The tool has just written into the theme folders. Moving them back keeps the caches
        // newer than their themes, so the second pass reads them.
        for (const auto& f : fs::recursive_directory_iterator(theme(th)))
            if (f.is_directory()) set_mtime(f.path(), -10);
        set_mtime(theme(th), -10);
    }
    init();
    ASSERT_NE(icon_theme_info(set, "Adwaita"), nullptr);
    ASSERT_FALSE(icon_theme_info(set, "Adwaita")->caches[0].empty());  // the cache is read
    ASSERT_FALSE(icon_theme_info(set, "hicolor")->caches[0].empty());
    auto cached = all();
    ASSERT_EQ(cached.size(), listed.size());
    std::size_t found = 0, differ = 0;
    auto it = names.begin();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // Steps to the next name after each 12 answers: index 12 is the second name's first ask.
        if (i > 0 && i % 12 == 0) ++it;
        found += !listed[i].empty();
        // `differ` counts every mismatch, but only the first ten are printed.
        if (cached[i] != listed[i] && ++differ <= 10)
            ADD_FAILURE() << *it << " (ask " << i % 12 << "): listed \"" << listed[i] << "\", cached \"" << cached[i]
                          << "\"";
    }
    EXPECT_EQ(differ, 0u);
    // Guards against an empty success: two passes that found nothing would also agree.
    EXPECT_GT(found, listed.size() / 2);
}

// ---- hostile themes ----

TEST_F(Icon_Set, many_folders_and_images_cost_their_sum) {
    // 65,535 folders in the index and the cache, and one icon with 100,000 images, the
    // one that fits listed last: once every folder looked through every image.
    std::string index = "[Icon Theme]\nDirectories=";
    std::vector<std::string> dirs;
    for (int k = 0; k < 65'535; ++k) {
        dirs.push_back("d" + std::to_string(k));
        index += (k ? "," : "") + dirs.back();
    }
    index += "\n";
    for (int k = 0; k < 65'535; ++k)
        index += "[d" + std::to_string(k) + "]\nSize=" + std::to_string(k % 2 ? 16 : 48) + "\n";
    std::vector<Cache_Image> images(100'000, Cache_Image{0, 4});
    // Position 4000 lies inside the 4096 images that are read, and d1 inside the first 4096
    // folders, so the bounds do not cut off the right answer. The other images are PNGs in d0, a
    // 48 px folder, and must lose to the exact size. Pairing every folder with every image would
    // take about 6.5 billion steps.
    images[4000] = {1, 2};  // d1 (16 px) holds an SVG
    write(theme("hicolor") / "index.theme", index);
    write(theme("hicolor") / "icon-theme.cache", make_cache(dirs, {{"app", images}}, 31));
    set_mtime(theme("hicolor"), -10);
    init();
    std::string found;
    auto cost = testkit::cost_of([&] { found = find("app", 16); });
    EXPECT_EQ(found, at("hicolor", "d1", "app.svg"));
    EXPECT_LT(cost.cpu, std::chrono::seconds(3));
    EXPECT_LT(cost.peak_bytes, 64 << 20);
    auto* info = icon_theme_info(set, "hicolor");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dirs.size(), icon_theme_max_dirs);
}

TEST_F(Icon_Set, folders_and_images_below_the_bounds_cost_their_sum) {
    // n folders and an icon of n images, all but the last in the first folder: the one
    // that fits is the last folder's. Ten times as many cost about ten times as much.
    auto make = [&](const std::string& name, int n) {
        std::string index = "[Icon Theme]\nDirectories=";
        std::vector<std::string> dirs;
        for (int k = 0; k < n; ++k) {
            dirs.push_back("d" + std::to_string(k));
            index += (k ? "," : "") + dirs.back();
        }
        index += "\n";
        for (int k = 0; k < n; ++k) index += "[d" + std::to_string(k) + "]\nSize=" + (k + 1 < n ? "48" : "16") + "\n";
        std::vector<Cache_Image> images(static_cast<std::size_t>(n), Cache_Image{0, 4});
        images.back() = {n - 1, 2};
        write(theme(name) / "index.theme", index);
        write(theme(name) / "icon-theme.cache", make_cache(dirs, {{"app", images}}, 31));
        set_mtime(theme(name), -10);
        // Returns the name of the last folder, the only one of size 16 and so the expected answer.
        return "d" + std::to_string(n - 1);
    };
    // Both sizes stay under the bound of 4096, so nothing is cut and the cost really grows with n.
    const std::string small_dir = make("small", 400), big_dir = make("big", 4000);
    auto lookup = [&](const std::string& name) {
        // A fresh set for each call makes the measured cost include reading the index and cache; a
        // shared one could answer from memory. The path is copied before destroy ends the view's
        // life.
        Icon_Themes s;
        s.mono_ns = fake_clock;
        icon_themes_init(s);
        icon_themes_use(s, name);
        std::string path(icon_theme_lookup(s, "app", 16, 1).path);
        icon_themes_destroy(s);
        return path;
    };
    EXPECT_EQ(lookup("small"), at("small", small_dir, "app.svg"));
    EXPECT_EQ(lookup("big"), at("big", big_dir, "app.svg"));
    // Linear work gives a ratio near 10 and folder-by-image work one near 100; 30 separates them
    // with room for noise.
    EXPECT_LT(testkit::cpu_ratio([&] { (void)lookup("small"); }, [&] { (void)lookup("big"); }), 30);
}

TEST_F(Icon_Set, a_long_inherits_list_is_cut) {
    // "parent" comes first in the list, so it survives the cut to 1024 entries and its icon must
    // still be found.
    std::string index = "[Icon Theme]\nInherits=parent";
    for (int k = 0; k < 142'000; ++k) index += ",nothing" + std::to_string(k);
    write(theme("child") / "index.theme", index + "\nDirectories=d\n[d]\nSize=16\n");
    write(theme("parent") / "index.theme", "[Icon Theme]\nDirectories=d\n[d]\nSize=16\n");
    icon("parent", "d", "x.png");
    init();
    icon_themes_use(set, "child");
    auto* info = icon_theme_info(set, "child");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->parents.size(), icon_theme_max_parents);
    std::string found;
    auto cost = testkit::cost_of([&] {
        // Ten different missing names, so that remembered misses cannot help and each one has to
        // walk the full chain.
        for (int k = 0; k < 10; ++k) found = find("y" + std::to_string(k), 16);
        found = find("x", 16);
    });
    EXPECT_EQ(found, at("parent", "d", "x.png"));
    EXPECT_LT(cost.cpu, std::chrono::seconds(3));
    EXPECT_LT(cost.peak_bytes, 16 << 20);
}

TEST_F(Icon_Set, names_no_file_can_have_are_not_looked_for) {
    write(theme("hicolor") / "index.theme", "[Icon Theme]\nDirectories=d\n[d]\nSize=16\n");
    // NAME_MAX minus 4 leaves room for ".png", so this file name is exactly as long as allowed;
    // one more letter makes a name no file can have.
    const std::string longest(NAME_MAX - 4, 'n');
    icon("hicolor", "d", longest + ".png");
    init();
    EXPECT_EQ(find(longest, 16), at("hicolor", "d", longest + ".png"));
    EXPECT_FALSE(icon_theme_lookup(set, longest + "n", 16, 1).ok);
    // A name of many dashes would otherwise be tried in as many shortened forms.
    std::string dashes;
    // The name has 40,000 characters. Trying each shortened form would mean handling about 400
    // million characters in total.
    for (int k = 0; k < 20'000; ++k) dashes += "a-";
    auto cost = testkit::cost_of([&] { EXPECT_FALSE(icon_theme_lookup(set, dashes, 16, 1).ok); });
    EXPECT_LT(cost.cpu, std::chrono::milliseconds(100));
}

TEST(Icon_Cache, names_are_read_no_further_than_needed) {
    // A hash chain of 65,536 entries whose names run unterminated to the end of 4 MiB.
    Bytes b(12);
    put32(b, 0, 0x00010000);
    auto table = grow(b, 8);
    put32(b, 4, static_cast<std::uint32_t>(table));
    put32(b, table, 1);
    const std::size_t list = grow(b, 4 + 4 * 65'536), entries = grow(b, 12 * 65'536), text = grow(b, 4 << 20);
    put32(b, 8, static_cast<std::uint32_t>(list));
    put32(b, list, 65'536);
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(text), b.end(), 'x');
    put32(b, table + 4, static_cast<std::uint32_t>(entries));
    for (std::size_t k = 0; k < 65'536; ++k) {
        // Links the entries into one chain in the single bucket, so a missing name visits all of
        // them. Their names start one byte apart in the run of 'x'; measuring each to its end
        // would read about 256 GiB.
        put32(b, entries + 12 * k, k + 1 < 65'536 ? static_cast<std::uint32_t>(entries + 12 * (k + 1)) : 0xFFFFFFFF);
        put32(b, entries + 12 * k + 4, static_cast<std::uint32_t>(text + k));
        put32(b, list + 4 + 4 * k, static_cast<std::uint32_t>(text + k));  // folder names likewise
    }
    auto cost = testkit::cost_of([&] {
        // Four letters match at every entry, but the next byte is another 'x' and not a NUL, so
        // each comparison can stop there.
        EXPECT_EQ(icon_cache_images(b, "xxxx").count, 0);
        (void)icon_cache_dirs(b);
    });
    EXPECT_LT(cost.cpu, std::chrono::seconds(2));
}

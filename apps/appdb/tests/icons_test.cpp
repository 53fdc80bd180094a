/*
 * Checks how the icon value of a desktop entry becomes the path of a picture: the search through
 * themes and sizes, absolute paths, the conversion of SVGs into a cache, the colours that allow
 * tinting, and the hash in the cache names. The fixture builds its folders under a temporary root
 * and puts a script called rsvg-convert first in PATH. The script notes its runs in a file, which
 * is how tests tell a cached icon from a new conversion. PATH belongs to the whole process, so it
 * is saved before and put back after each fixture test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "apps/appdb/icons.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

// Equal colour channels make this one tintable, while the red one is not. Both are 16 × 16, so a
// converted picture of 64 × 64 shows that it was scaled.
const std::string grey_svg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='#333'/></svg>";
const std::string red_svg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' "
    "fill='#ff0000'/></svg>";

// Replaces a file that is already there, which tests use to change settings.ini and the converter
// script halfway through.
void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Sorted because a folder is listed in no fixed order. A missing folder gives the same empty list
// as an empty one, so a test that cares about the difference has to ask for the folder itself.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> out;
    if (fs::is_directory(dir))
        for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A private home, system icon folder and pixmaps folder, and rsvg-convert behind a shim
// that counts its runs (or stands in for a converter that fails).
struct Icons : ::testing::Test {
    testkit::Temp_Dir root;
    fs::path home, system, pixmaps, bin, count;
    std::string saved_path;
    appdb::Icon_Places at;

    // The order matters: the script has the path of the count file written into it, so that path
    // is set first, and places() needs the home folder.
    void SetUp() override {
        home = root.path / "home";
        system = root.path / "icons";
        pixmaps = root.path / "pixmaps";
        bin = root.path / "bin";
        count = root.path / "runs";
        fs::create_directories(home);
        fs::create_directories(bin);
        // Copied into a string, since the pointer from getenv may not survive the setenv below.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The real converter is called by its full path; its bare name would find this script
        // again through PATH.
        shim("echo run >> '" + count.string() + "'\nexec /usr/bin/rsvg-convert \"$@\"\n");
        ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
        places();
    }
    void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }

    // Themes are read from the home folder's settings at this moment, so a test that changes
    // settings.ini calls this again. Bases and pixmaps are then replaced, which keeps the
    // machine's own icons out of the results.
    void places() {
        at = appdb::icon_places_for(home.string());
        at.bases = {(home / ".local/share/icons").string(), system.string()};
        at.pixmaps = pixmaps.string();
    }
    // The file needs its execute permission to be found as a program. Calling this again swaps the
    // converter for the rest of the test.
    void shim(const std::string& body) {
        put(bin / "rsvg-convert", "#!/bin/sh\n" + body);
        fs::permissions(bin / "rsvg-convert", fs::perms::owner_all);
    }
    // Counts the lines the script has written. No file means no run, and gives 0.
    int runs() const {
        std::ifstream in(count);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    fs::path cache() const { return home / ".cache/tanvo/icons"; }
    // Works out the expected cache path: the name, an @, eight hex digits and .png. The buffer
    // holds those digits and the closing zero. It uses the same hash functions as the code under
    // test, whose values IconsHash pins separately. The SVG should already be in place, because
    // its identity takes in more than the path when the file exists.
    std::string cached(std::string_view name, const fs::path& svg) const {
        char hash[9];
        std::snprintf(hash, sizeof hash, "%08x", appdb::fnv1a(appdb::svg_identity(svg.string())));
        return (cache() / (std::string(name) + "@" + hash + ".png")).string();
    }
};

TEST_F(Icons, SearchOrderOfThemesSizesAndFormats) {
    // Most names are placed twice, so that two rules pull in different directions and the result
    // shows which one wins. The PNGs hold one byte, as the search returns their path without
    // decoding them.
    put(system / "hicolor/16x16/apps/png-first.png", "p");
    put(system / "hicolor/64x64/apps/png-first.svg", grey_svg);
    put(system / "hicolor/64x64/apps/papirus-first.png", "p");
    put(system / "Papirus/scalable/apps/papirus-first.svg", grey_svg);
    put(home / ".local/share/icons/hicolor/22x22/status/home-first.png", "p");
    put(system / "hicolor/64x64/status/home-first.png", "p");
    put(system / "gnome/48x48/devices/sizes.png", "p");
    put(system / "gnome/128x128/devices/sizes.png", "p");
    // The extension is added to the name as given, so the value named.png looks for named.png.png.
    put(system / "hicolor/64x64/apps/named.png.png", "p");
    put(pixmaps / "pix.png", "p");
    struct Case {
        const char* name;
        std::string value, want;
    };
    // Where an SVG wins, the expected path is its converted copy in the cache, not the SVG itself.
    // The row for sizes shows that bigger is not better: 48x48 is taken before 128x128.
    const Case cases[] = {
        {"a PNG in any size beats an SVG of its theme", "png-first",
         (system / "hicolor/16x16/apps/png-first.png").string()},
        {"an earlier theme wins whatever it holds", "papirus-first",
         cached("papirus-first", system / "Papirus/scalable/apps/papirus-first.svg")},
        {"the home folder before the system one", "home-first",
         (home / ".local/share/icons/hicolor/22x22/status/home-first.png").string()},
        {"sizes in their order", "sizes", (system / "gnome/48x48/devices/sizes.png").string()},
        {"the name as given", "named.png", (system / "hicolor/64x64/apps/named.png.png").string()},
        {"pixmaps last", "pix", (pixmaps / "pix.png").string()},
        {"nothing", "missing", ""},
        {"an empty value", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(appdb::resolve_icon(at, c.value), c.want) << c.name;

    // For a picture drawn larger, a PNG below that size comes after its theme's SVGs, and
    // is still found where the theme has nothing else.
    put(system / "hicolor/48x48/apps/png-large.png", "p");
    put(system / "hicolor/scalable/apps/png-large.svg", grey_svg);
    put(system / "hicolor/16x16/apps/png-only.png", "p");
    // Drawn at 40, the 16x16 PNG is too small and png-first now gives the converted SVG, the
    // reverse of the table above. For png-large the 48x48 PNG is big enough and stays ahead of its
    // SVG.
    const Case sized[] = {
        {"an SVG beats a smaller PNG", "png-first", cached("png-first", system / "hicolor/64x64/apps/png-first.svg")},
        {"a PNG large enough beats an SVG", "png-large", (system / "hicolor/48x48/apps/png-large.png").string()},
        {"a smaller PNG where nothing else is", "png-only", (system / "hicolor/16x16/apps/png-only.png").string()},
        {"an earlier theme still wins", "papirus-first",
         cached("papirus-first", system / "Papirus/scalable/apps/papirus-first.svg")},
    };
    for (const Case& c : sized) EXPECT_EQ(appdb::resolve_icon(at, c.value, 40), c.want) << c.name;
}

TEST_F(Icons, TheUsersThemeComesFirstOnce) {
    // The first of the two lines counts, and the blanks around = are dropped, so the theme is Mine
    // and not Later.
    put(home / ".config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name = Mine\ngtk-icon-theme-name=Later\n");
    places();
    EXPECT_EQ(at.themes, (std::vector<std::string>{"Mine", "Papirus", "hicolor", "Adwaita", "gnome"}));
    put(system / "Mine/48x48/apps/x.png", "p");
    put(system / "hicolor/64x64/apps/x.png", "p");
    EXPECT_EQ(appdb::resolve_icon(at, "x"), (system / "Mine/48x48/apps/x.png").string());
    // A theme that is already in the built-in list moves to the front and is not repeated. The
    // line counts even without a [Settings] header above it.
    put(home / ".config/gtk-3.0/settings.ini", "gtk-icon-theme-name=hicolor\n");
    places();
    EXPECT_EQ(at.themes, (std::vector<std::string>{"hicolor", "Papirus", "Adwaita", "gnome"}));
    put(home / ".config/gtk-3.0/settings.ini", "gtk-icon-theme-name=../../etc\n");
    places();
    EXPECT_EQ(at.themes.front(), "Papirus") << "a theme name that leaves the icon folders is not used";
}

TEST_F(Icons, AbsolutePaths) {
    // The extension check is uneven: .PNG is accepted in capitals, .SVG is not, and .xpm is
    // refused however it is written.
    put(root.path / "pics/Logo.PNG", "p");
    put(root.path / "pics/logo.svg", grey_svg);
    put(root.path / "pics/upper.SVG", grey_svg);
    put(root.path / "pics/icon.xpm", "x");
    const std::string png = (root.path / "pics/Logo.PNG").string();
    EXPECT_EQ(appdb::resolve_icon(at, png), png);
    EXPECT_EQ(appdb::resolve_icon(at, (root.path / "pics/none.png").string()), "");
    EXPECT_EQ(appdb::resolve_icon(at, (root.path / "pics/upper.SVG").string()), "");
    EXPECT_EQ(appdb::resolve_icon(at, (root.path / "pics/icon.xpm").string()), "");
    // An SVG given by absolute path is converted too, and its cache file is named after the file
    // without folder and extension.
    EXPECT_EQ(appdb::resolve_icon(at, (root.path / "pics/logo.svg").string()),
              cached("logo", root.path / "pics/logo.svg"));
    // Neither path exists, so the answer comes from the extension alone, in any mix of capitals.
    EXPECT_TRUE(appdb::is_raster_path("/a/B.JpEg"));
    EXPECT_FALSE(appdb::is_raster_path("/a/b.svg"));
}

TEST_F(Icons, NamesThatLeaveTheFoldersAreRefused) {
    // These files lie exactly where the bad names would lead: ../escape from apps reaches
    // 64x64/escape.png. An empty result therefore means the name was refused, not that nothing was
    // found.
    put(system / "hicolor/64x64/escape.png", "p");
    put(system / "hicolor/64x64/apps/sub/inner.png", "p");
    put(system / "hicolor/64x64/apps/x.svg", grey_svg);
    // The length of 7 keeps the zero byte in the view. A lookup that stopped at that byte would
    // search for x, and x.svg exists.
    const std::string_view names[] = {"../escape", "sub/inner", "..", std::string_view("x\0/../x", 7)};
    for (std::string_view name : names) EXPECT_EQ(appdb::resolve_icon(at, name), "") << name;
    // The converter function has to check the name itself, because the name becomes part of the
    // path it writes to.
    EXPECT_EQ(appdb::rasterize_svg(at, "../../../escape", (system / "hicolor/64x64/apps/x.svg").string()), "");
    EXPECT_EQ(runs(), 0) << "no conversion was tried";
    EXPECT_EQ(files_in(home), (std::vector<std::string>{})) << "nothing was written";
}

TEST_F(Icons, SvgIconsAreConvertedOncePerIdentity) {
    const fs::path a = system / "hicolor/scalable/apps/viewer.svg", b = system / "Papirus/64x64/apps/viewer.svg";
    put(a, grey_svg);
    put(b, red_svg);
    // The first call converts and the second returns the same path from the cache, so the count
    // stays at 1.
    const std::string first = appdb::rasterize_svg(at, "viewer", a.string());
    ASSERT_EQ(first, cached("viewer", a));
    EXPECT_EQ(appdb::rasterize_svg(at, "viewer", a.string()), first);
    EXPECT_EQ(runs(), 1) << "a cached icon is not converted again";
    const std::string other = appdb::rasterize_svg(at, "viewer", b.string());
    EXPECT_NE(other, first) << "another file of the same name has its own cache file";
    EXPECT_EQ(runs(), 2);
    EXPECT_TRUE(appdb::icon_is_mono(first));
    EXPECT_FALSE(appdb::icon_is_mono(other));

    // The PNG really is one, 64 × 64.
    auto check = spawn::run({.argv = {"pngcheck", first}, .out = spawn::Output::Capture});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->exit.code, 0) << check->out;
    auto probe =
        spawn::run({.argv = {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", first},
                    .out = spawn::Output::Capture,
                    .err = spawn::Output::Null});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->out, "64,64\n");

    // A link pointed elsewhere is another identity.
    const fs::path link = system / "gnome/64x64/apps/linked.svg";
    fs::create_directories(link.parent_path());
    fs::create_symlink(a, link);
    // The link keeps its path while its target changes, so a cache name built from the path alone
    // would hand back the old picture.
    const std::string via_a = appdb::rasterize_svg(at, "linked", link.string());
    fs::remove(link);
    fs::create_symlink(b, link);
    const std::string via_b = appdb::rasterize_svg(at, "linked", link.string());
    EXPECT_NE(via_a, via_b);
    // Two conversions for viewer and two for linked. The four files below match them, so nothing
    // but finished pictures is in the cache.
    EXPECT_EQ(runs(), 4);
    EXPECT_EQ(files_in(cache()).size(), 4u) << "no temporary is left";
}

// The converter runs with an address space sized for an icon, and one malloc arena.
TEST_F(Icons, TheConverterRunsWithinAnIconsMemory) {
    const fs::path seen = root.path / "seen";
    // Writes down the limits and the environment it was started with, then converts as usual, so
    // the call below also shows that the limit leaves enough room for the work.
    shim("grep 'Max address space' /proc/self/limits > '" + seen.string() + "'\nenv >> '" + seen.string() +
         "'\nexec /usr/bin/rsvg-convert \"$@\"\n");
    put(system / "hicolor/scalable/apps/bounded.svg", grey_svg);
    EXPECT_FALSE(appdb::resolve_icon(at, "bounded").empty());
    std::ifstream in(seen);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The expected limit is computed with the same function: 64 << 20 bytes is 64 MiB, and 64 * 64
    // is the pixel count of the finished icon.
    const std::string bytes = std::to_string(spawn::picture_memory(std::uint64_t{64} << 20, 64 * 64, 48));
    // The blanks copy the column layout of /proc/self/limits, so the number compared is the soft
    // limit, which comes first.
    EXPECT_NE(text.find("Max address space         " + bytes), std::string::npos) << text;
    // The line breaks on both sides make the whole line match, not a variable that merely ends in
    // this name or a longer value.
    EXPECT_NE(text.find("\nMALLOC_ARENA_MAX=1\n"), std::string::npos) << text;
}

TEST_F(Icons, AFailedConversionLeavesNothingCached) {
    // A good SVG, so the failures below come from the converter scripts alone.
    put(system / "hicolor/64x64/apps/broken.svg", grey_svg);
    const std::string svg = (system / "hicolor/64x64/apps/broken.svg").string();
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"a failing converter after part of a PNG",
         "echo run >> '" + count.string() + "'\nprintf '\\211PNG\\r\\n\\032\\n' \nexit 1\n"},
        {"a converter that writes nothing", "echo run >> '" + count.string() + "'\nexit 0\n"},
        {"a converter that writes no PNG", "echo run >> '" + count.string() + "'\necho not a png\n"},
    };
    int expected = 0;
    for (const Case& c : cases) {
        shim(c.body);
        EXPECT_EQ(appdb::rasterize_svg(at, "broken", svg), "") << c.name;
        // A failure is not remembered: the count goes up with every row although name and SVG stay
        // the same, unlike a success, which is served from the cache.
        EXPECT_EQ(runs(), ++expected) << c.name << ": the converter ran again";
        EXPECT_EQ(files_in(cache()), (std::vector<std::string>{})) << c.name;
    }
    EXPECT_EQ(appdb::resolve_icon(at, "broken"), "") << "the conversion's result is final";
    // With the script gone and PATH reduced to its empty folder, the real converter cannot be
    // found either. TearDown puts PATH back.
    fs::remove(bin / "rsvg-convert");
    ::setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(appdb::rasterize_svg(at, "broken", svg), "") << "no converter";
    // The folder does exist, so the empty lists above meant an empty cache and not a missing one.
    EXPECT_TRUE(fs::is_directory(cache()));
    appdb::Icon_Places homeless = at;
    homeless.home.clear();
    homeless.cache.clear();
    EXPECT_EQ(appdb::rasterize_svg(homeless, "broken", svg), "");
}

TEST(IconsMono, ColoursThatAllowTinting) {
    // A colour counts as grey when its channels lie close together: in #102028 they span 16 to 40,
    // a difference of 24, which passes, and #102029 is one too far. One strong colour or an
    // embedded image spoils the result. Text without any usable colour is not tintable either,
    // which is why black by name, #3333 and #12 give false.
    const std::pair<std::string_view, bool> cases[] = {
        {"<path fill='currentColor'/>", true},
        {"<path fill='#333' stroke='#3a3a3a'/>", true},
        {"<path fill='#ff0000'/>", false},
        {"<path fill='black'/>", false},
        {"<image href='x.png'/><path fill='currentColor'/>", false},
        {"<path fill='#333'/><path fill='#ff000080'/>", false},  // judged by its first six digits
        {"<path fill='#3333'/>", false},                         // four digits: no colour at all
        {"<a href='#top'/><path fill='#808080cc'/>", true},      // #top is no colour; grey with alpha
        {"<path fill='#12'/>", false},
        {"<path fill='#444'", true},       // three digits at the end of the text
        {"<path fill='#102028'/>", true},  // channels within 24 of each other
        {"<path fill='#102029'/>", false},
    };
    for (auto [svg, mono] : cases) EXPECT_EQ(appdb::svg_text_is_mono(svg), mono) << svg;
}

TEST(IconsHash, FnvVectorsAndTheIdentity) {
    // With no bytes to mix in, the hash is the starting value of 32-bit FNV-1a. The other numbers
    // catch a wrong multiplier or the wrong order of steps.
    EXPECT_EQ(appdb::fnv1a(""), 0x811C9DC5u);
    EXPECT_EQ(appdb::fnv1a("a"), 0xE40C292Cu);
    EXPECT_EQ(appdb::fnv1a("foobar"), 0xBF9CF968u);
    EXPECT_EQ(appdb::fnv1a(std::string_view("a\0", 2)), 0x2B24D044u) << "the zero byte counts";
    // The path has 17 characters and the zero byte makes 18, so the length must be given or the
    // string would end before it. Nothing follows the zero byte for a file that does not exist.
    EXPECT_EQ(appdb::svg_identity("/no/such/file.svg"), std::string("/no/such/file.svg\0", 18));
}

// The number after steam_icon_ picks the picture. A file 440_icon.jpg in the library folder is
// used at first; once the folder 440 holds a picture with a name of 40 letters, that one is
// preferred. The file short.jpg beside it is passed over. An id with folders in it gives nothing.
TEST_F(Icons, SteamLibraryCacheIcons) {
    EXPECT_EQ(appdb::resolve_icon(at, "steam_icon_440"), "");
    const fs::path lib = home / ".steam/steam/appcache/librarycache";
    put(lib / "440_icon.jpg", "j");
    EXPECT_EQ(appdb::resolve_icon(at, "steam_icon_440"), (lib / "440_icon.jpg").string());
    const std::string hashed = std::string(40, 'a') + ".jpg";
    put(lib / "440" / "short.jpg", "j");
    put(lib / "440" / hashed, "j");
    EXPECT_EQ(appdb::resolve_icon(at, "steam_icon_440"), (lib / "440" / hashed).string());
    EXPECT_EQ(appdb::steam_librarycache_icon(at, "../../x"), "");
}

// The icons of every data folder are looked in, in XDG_DATA_DIRS's order, so a desktop
// installed under /usr/local or a staged prefix finds its own; /usr/share/icons stays last.
TEST(IconPlaces, TheDataFoldersIconsComeAfterTheHomesAndBeforeTheSystems) {
    const char* saved = std::getenv("XDG_DATA_DIRS");
    // Copied before the variable changes, since the old pointer may no longer hold. After that,
    // saved only tells whether the variable was set.
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* dirs;
        // In the first row /usr/share is already among the folders and its icons are listed once.
        // In the second it is missing and is added at the end.
        std::vector<std::string> bases;
    } cases[] = {
        {"/opt/tanvo/share:/usr/share", {"/h/.local/share/icons", "/opt/tanvo/share/icons", "/usr/share/icons"}},
        {"/a:/b", {"/h/.local/share/icons", "/a/icons", "/b/icons", "/usr/share/icons"}},
    };
    for (const Case& c : cases) {
        ::setenv("XDG_DATA_DIRS", c.dirs, 1);
        // A mismatch does not end the test here, so the variable is still restored below.
        EXPECT_EQ(appdb::icon_places_for("/h").bases, c.bases) << c.dirs;
    }
    // A variable that was not set is removed again, because an empty one is not the same to code
    // that reads it.
    if (saved)
        ::setenv("XDG_DATA_DIRS", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_DIRS");
}

}  // namespace

// Fuzz drivers of icon themes: GTK icon caches read in place, and themes whose index and
// cache come from the input, looked up through the set as applications ask.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"
#include "veska/icons/icon_theme.hpp"
#include "veska/icons/tests/icon_files.hpp"

using namespace veska;

namespace {

using Input = std::span<const std::uint8_t>;

// Feeds raw input straight to the cache readers. Input that fails the header check stops here.
// Results are thrown away, so a run fails by crashing or hanging, not by a wrong answer.
void cache(Input in) {
    if (!icon_cache_header_ok(in)) return;
    auto dirs = icon_cache_dirs(in);
    for (std::string_view name : {"app", "folder", "x", "a-b", ""}) {
        auto list = icon_cache_images(in, name);
        for (std::int64_t i = 0; i < list.count; ++i) (void)icon_cache_image(in, list, i);
    }
    // Folder names from the input itself serve as icon names here, which gives the lookup strings
    // of arbitrary length and content. Stopping at 64 keeps a long directory list from multiplying
    // the chain walks.
    for (std::size_t k = 0; k < dirs.size() && k < 64; ++k) (void)icon_cache_images(in, dirs[k].first);
}

// The input's text up to a NUL is the theme's index.theme; the bytes after it its cache.
void theme(Input in) {
    // Built once and shared by later runs; only the index and cache of t change between inputs.
    static testkit::Temp_Dir root;
    static const bool made = [] {
        const auto t = root.path / "icons" / "t";
        for (auto f : {"16/apps/app.png", "16/apps/x.png", "scalable/apps/app.svg", "32/apps/a-b.png"})
            icon_files::write(t / f, "x");
        icon_files::write(root.path / "icons/hicolor/index.theme",
                          "[Icon Theme]\nDirectories=16/apps\n[16/apps]\nSize=16\n");
        icon_files::write(root.path / "icons/hicolor/16/apps/folder.png", "x");
        // Must come before icon_themes_init, which takes its roots from the environment.
        setenv("XDG_DATA_DIRS", root.path.c_str(), 1);
        return true;
    }();
    (void)made;
    std::string_view all(reinterpret_cast<const char*>(in.data()), in.size());
    // Without a NUL, find gives npos and min turns it into the full size, so the whole input is
    // the index. Input of "ab", NUL, "cd" gives cut 2: index "ab", cache "cd".
    const std::size_t cut = std::min(all.find('\0'), all.size());
    const auto t = root.path / "icons" / "t";
    icon_files::write(t / "index.theme", all.substr(0, cut));
    // A cache left by an earlier input must go, or this run's result would depend on more than its
    // own input.
    if (cut < all.size())
        icon_files::write(t / "icon-theme.cache", all.substr(cut + 1));
    else
        std::filesystem::remove(t / "icon-theme.cache");
    Icon_Themes set;
    icon_themes_init(set);
    icon_themes_use(set, "t");
    // "folder" exists only in hicolor, so that ask has to leave t. "a-b-symbolic" and "x-y-z"
    // match no file as they stand and exercise the shortened names.
    for (auto [name, size, scale] :
         {std::tuple{"app", 16, 1}, {"a-b-symbolic", 32, 2}, {"folder", 48, 1}, {"x-y-z", 1, 3}})
        (void)icon_theme_lookup(set, name, size, scale);
    icon_themes_destroy(set);
}

// Fragments the index parser gives meaning to. "t," after "Inherits=" makes the theme its own
// parent, and the two long numbers are the ends of the 32-bit int range.
constexpr std::string_view theme_tokens[] = {"\n[Icon Theme]\n",
                                             "Directories=",
                                             "Inherits=",
                                             "hicolor,",
                                             "t,",
                                             ",16/apps",
                                             "\n[16/apps]\n",
                                             "Size=",
                                             "Scale=2\n",
                                             "Type=Scalable\n",
                                             "MinSize=",
                                             "MaxSize=",
                                             "Threshold=",
                                             "0x7fffffff",
                                             "-2147483648",
                                             "\n"};

}  // namespace

TEST(Fuzz, IconCache) {
    auto r = testkit::fuzz({.name = "cache", .folder = "veska/icons/fuzz", .run = cache});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, IconTheme) {
    auto r = testkit::fuzz({.name = "theme", .folder = "veska/icons/fuzz", .run = theme, .tokens = theme_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

// Fuzz drivers of the catalogue's readers of outside data: DEP-11, AppStream XML, the
// popularity table and description markup.
#include <gtest/gtest.h>

#include "apps/veska_store/catalog/catalog.hpp"
#include "testkit/fuzz.hpp"

using namespace veska_store;

namespace {

using Input = std::span<const std::uint8_t>;

// Looks at the input bytes in place, with no copy and no closing zero, so a reader must go by the
// length.
std::string_view text(Input in) { return {reinterpret_cast<const char*>(in.data()), in.size()}; }

// What a reader gives must be safe to use: no icon path outside its folder.
void check_icons(const std::vector<App>& apps, std::string_view root) {
    // Ends the process at the first app that breaks a rule, which is how a driver reports a bad
    // result that did not crash by itself.
    for (const auto& a : apps) {
        // A stock name without a leading slash passes. An absolute path must begin with the root,
        // which callers give with its closing slash so that a folder with a longer name does not
        // match.
        if (a.icon.starts_with('/') && (!a.icon.starts_with(root) || a.icon.find("/../") != std::string::npos))
            std::abort();
        // A leading dash would make the package name look like an option on a command line.
        if (a.has_source(Source::Debian) && (a.pkg.empty() || a.pkg[0] == '-')) std::abort();
        if (a.has_source(Source::Flathub) && !flatpak_ref_word(a.ref)) std::abort();
    }
}

// Scans and groups, so both steps meet the odd input, and the rules are checked on what the
// grouping hands out.
void dep11(Input in) {
    std::vector<App> apps;
    dep11_scan(text(in), "/nonexistent-icons", apps);
    check_icons(dep11_group(std::move(apps)), "/nonexistent-icons/");
}

void appstream(Input in) { check_icons(appstream_scan(text(in), "/nonexistent-icons"), "/nonexistent-icons/"); }

// Applies the bytes as a popularity table to two apps, one for each source, whose names are among
// the tokens, so that some rows can hit.
void popularity(Input in) {
    Catalog cat;
    cat.apps.resize(2);
    cat.apps[0].pkg = "gimp";
    cat.apps[1].ref = "app/org.mozilla.firefox/x86_64/stable";
    popularity_apply(cat, text(in));
    // Asks for the good range and negates it, since a NaN fails every comparison and would slip
    // through a test for values below 0 or above 1.
    for (const auto& a : cat.apps)
        if (!(a.pop_deb >= 0 && a.pop_deb <= 1 && a.pop_flat >= 0 && a.pop_flat <= 1)) std::abort();
}

// Has no rule for the result; the reader just has to come back from any bytes.
void markup(Input in) { (void)strip_markup(text(in)); }

// Pieces of real input, which reach the nested states of the reader far sooner than random bytes
// would.
constexpr std::string_view yaml_tokens[] = {"---\n", "Type: desktop-application\n", "Package: ", "Icon:\n",
                                            "  cached:\n", "  - name: ", "    width: ", "Origin: ", "Screenshots:\n",
                                            "- thumbnails:\n", "Description:\n  C: >-\n", "\n    "};
constexpr std::string_view xml_tokens[] = {"<component type=\"desktop-application\">", "</component>",
                                           "<bundle type=\"flatpak\">app/a.b/x86_64/stable</bundle>",
                                           "<icon type=\"cached\" width=\"64\">", "</icon>", "<name>", "</name>",
                                           "<screenshots><screenshot><image type=\"thumbnail\" width=\"9\">", "&amp;"};
// Holds the lowest and highest 64-bit numbers, the edges for parsing and scaling a count.
constexpr std::string_view tsv_tokens[] = {"deb\t", "flathub\t", "\t", "\n", "-9223372036854775808",
                                           "9223372036854775807", "org.mozilla.firefox", "gimp"};
constexpr std::string_view markup_tokens[] = {"<p>", "</p>", "<li>", "</li>", "</ul>", "&amp;", "&#39;", "&", "<"};

}  // namespace

TEST(Fuzz, Dep11) {
    auto r = testkit::fuzz({.name = "dep11", .folder = "apps/veska_store/fuzz", .run = dep11, .tokens = yaml_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Appstream) {
    auto r = testkit::fuzz(
        {.name = "appstream", .folder = "apps/veska_store/fuzz", .run = appstream, .tokens = xml_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Popularity) {
    auto r = testkit::fuzz(
        {.name = "popularity", .folder = "apps/veska_store/fuzz", .run = popularity, .tokens = tsv_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Markup) {
    auto r = testkit::fuzz({.name = "markup", .folder = "apps/veska_store/fuzz", .run = markup, .tokens = markup_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

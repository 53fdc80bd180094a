/*
 * Feeds small DEP-11 YAML texts to the catalogue reader and pins what comes out: key splitting,
 * one full component, odd layouts, icon and screenshot choice, one app per package, refused
 * entries and whole files. Most tests go through read(), which scans the text into raw apps and
 * then groups them; the scan needs an icon folder because a cached icon counts only when its file
 * is there. Tests that need such files make an Icons folder first and keep it alive until the last
 * check. The Files test also sets an environment variable for the whole process and clears it at
 * the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_store/catalog/catalog.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

// Its own namespace: the catalogue tests compile in one batch, and the AppStream tests keep
// helpers of the same names.
namespace dep11_test {

namespace {

// A scratch icon folder that lives as long as the object. The process id in its name keeps test
// processes running side by side apart, but two Icons in one process would share a folder, and the
// first to go would delete it for both.
struct Icons {
    fs::path root = fs::temp_directory_path() / ("store-dep11-" + std::to_string(::getpid()));
    Icons() { fs::create_directories(root); }
    ~Icons() { fs::remove_all(root); }
    // Makes an icon at a path such as origin/64x64/name.png below the root, with its parent
    // folders. The bytes are no real image: the tests compare paths, not pictures.
    void touch(const std::string& rel) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "png";
    }
};

// Runs both steps in their needed order: the scan appends one App per accepted component, the
// grouping then takes the list over and drops repeats. With the default icon folder no cached file
// can be found, so an icon can only be a stock name.
std::vector<App> read(std::string_view text, const fs::path& icons = "/nonexistent") {
    std::vector<App> raw;
    dep11_scan(text, icons.string(), raw);
    return dep11_group(std::move(raw));
}

// Points into the given vector, so the result is good only while that vector lives unchanged; an
// unknown id gives null.
const App* find(const std::vector<App>& apps, std::string_view id) {
    for (const auto& a : apps)
        if (a.id == id) return &a;
    return nullptr;
}

// Origin is the first folder of a cached icon's path, and MediaBaseUrl goes before relative
// screenshot paths. The base ends in a slash here, which is why the expected screenshot address
// has two slashes.
constexpr std::string_view HEADER =
    "File: DEP-11\nVersion: '1.0'\nOrigin: debian-main\nMediaBaseUrl: https://media.example/\n";

}  // namespace

// A line splits at its first colon, so an address keeps its own. Quotes go only as a matching
// pair: 'foo' becomes foo, while 'x" and a lone quote stay, and a doubled quote inside is not
// folded. The key keeps its leading spaces, as depth matters in YAML. An empty value is still a
// good line; a line without a colon is not.
TEST(StoreDep11, SplitKv) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        bool ok;
    } cases[] = {
        {"Package: foo", "Package", "foo", true},   {"Package: 'foo'", "Package", "foo", true},
        {"Package: \"foo\"", "Package", "foo", true}, {"Package: 'it''s'", "Package", "it''s", true},
        {"Package: 'x\"", "Package", "'x\"", true},  {"  C:   spaced  ", "  C", "spaced", true},
        {"url: https://a/b", "url", "https://a/b", true}, {"no colon", "", "", false},
        {"Name:", "Name", "", true},                 {"X: '", "X", "'", true},
    };
    for (const auto& c : cases) {
        Kv kv = split_kv(c.line);
        EXPECT_EQ(kv.ok, c.ok) << c.line;
        EXPECT_EQ(kv.key, c.key) << c.line;
        EXPECT_EQ(kv.value, c.value) << c.line;
    }
    // The first match wins over the later Origin, and the carriage return is cut from its value.
    EXPECT_EQ(header_value("a: 1\nOrigin: x\r\nOrigin: y\n", "Origin"), "x");
    // An indented key is no header, and a longer key that begins with the same letters does not
    // match.
    EXPECT_EQ(header_value(" Origin: x\nOriginal: y\n", "Origin"), "");
}

// One component that uses nearly every field the reader knows, with several candidates for most of
// them, so that each check below also pins which candidate wins.
TEST(StoreDep11, Component) {
    Icons icons;
    icons.touch("debian-main/64x64/gimp_gimp.png");
    std::string text = std::string(HEADER) + R"(---
Type: desktop-application
ID: org.gimp.GIMP
Package: "gimp"
ProjectLicense: GPL-3.0+
Name:
  C: GNU Image Manipulation Program
  de: GIMP
  en-GB: GIMP (en-GB)
  en: GIMP (en)
Summary:
  C: Edit pictures
  en: Edit pictures (en)
Developer:
  name:
    C: The GIMP team
Url:
  homepage: https://www.gimp.org/
Categories:
- Graphics
- '2DGraphics'
Keywords:
  C:
  - paint
  - photo
  de:
  - malen
Launchable:
  desktop-id:
  - gimp.desktop
  - other.desktop
Icon:
  stock: gimp
  cached:
  - name: gimp_gimp.png
    width: 48
    height: 48
  - name: gimp_gimp.png
    width: 128
    height: 128
  - name: gimp_gimp.png
    width: 64
    height: 64
Description:
  C: >-
    <p>Edit
    pictures.</p>
    <ul><li>Layers</li></ul>
  de: <p>Bilder</p>
Screenshots:
- default: true
  thumbnails:
  - url: gimp/shot1-small.png
    width: 224
  - url: gimp/shot1-medium.png
    width: 752
  source-image:
    url: gimp/shot1.png
- source-image:
    url: https://elsewhere.example/shot2.png
  thumbnails:
  - url: gimp/shot2-small.png
)";
    // Must get the folder that holds the touched file, or the icon would fall back to the stock
    // name.
    auto apps = read(text, icons.root);
    ASSERT_EQ(apps.size(), 1u);
    const App& a = apps[0];
    EXPECT_EQ(a.id, "org.gimp.GIMP");
    EXPECT_EQ(a.pkg, "gimp");
    // British English beats both C and plain en, whatever the order in the text.
    EXPECT_EQ(a.name, "GIMP (en-GB)");
    // With no en-GB entry the C text is taken, not the en one.
    EXPECT_EQ(a.summary, "Edit pictures");
    EXPECT_EQ(a.developer, "The GIMP team");
    EXPECT_EQ(a.license, "GPL-3.0+");
    EXPECT_EQ(a.homepage, "https://www.gimp.org/");
    // A list item is kept as written: unlike the value of a key, it does not lose its quotes.
    EXPECT_EQ(a.categories, (std::vector<std::string>{"Graphics", "'2DGraphics'"}));
    // Only the C keywords are taken; the German one is left out.
    EXPECT_EQ(a.keywords, (std::vector<std::string>{"paint", "photo"}));
    // The first desktop id counts, without its .desktop ending.
    EXPECT_EQ(a.desktop_id, "gimp");
    // The cached widths are 48, 128 and 64. The exact 64 wins though it is listed last, and the
    // width names the folder, 64x64.
    EXPECT_EQ(a.icon, (icons.root / "debian-main/64x64/gimp_gimp.png").string());
    // The folded lines join with a space before the markup goes, and the German text is left out.
    EXPECT_EQ(a.description, "Edit pictures.\n\n• Layers");
    // Each screenshot gives one address, the first listed: the small thumbnail for the first, the
    // source image for the second, where it comes before the thumbnails. The absolute address gets
    // no media base.
    EXPECT_EQ(a.screenshots, (std::vector<std::string>{"https://media.example//gimp/shot1-small.png",
                                                       "https://elsewhere.example/shot2.png"}));
    // One less than the entries under Name: C, de, en-GB and en are four, so 3.
    EXPECT_EQ(a.langs, 3);
    EXPECT_EQ(a.has, source_bit(Source::Debian));
    EXPECT_EQ(a.name_lc, "gimp (en-gb)");
}

// Short components that each bend one rule, read as a single text. That also shows that nothing
// leaks from one component into the next.
TEST(StoreDep11, Cases) {
    Icons icons;
    icons.touch("o/48x48/i.png");
    icons.touch("o/80x80/i.png");
    // Starts a new document with the accepted type; the body must end with a newline so that the
    // next separator stands on its own line.
    auto comp = [](std::string body) { return "---\nType: desktop-application\n" + body; };
    std::string text = std::string("Origin: o\n") +
                       comp("ID: noname\nPackage: p1\n") +
                       comp("ID: cnames\nPackage: p2\nName:\n  C: Plain\n  en: English\n") +
                       comp("ID: icons\nPackage: p3\nIcon:\n  stock: fallback\n  cached:\n  - name: i.png\n    width: 80\n  - name: i.png\n    width: 48\n") +
                       comp("ID: widthfirst\nPackage: p4\nIcon:\n  cached:\n    width: 64\n  - name: i.png\n  stock: s\n") +
                       comp("ID: hash\nPackage: p5\nCategories:\n- A\n# note\n- B\n  - C\n") +
                       comp("ID: desk\nPackage: p6\nLaunchable:\n  desktop-id:\n  - .desktop\n") +
                       comp("ID: gb\nPackage: p7\nDescription:\n  C: <p>plain</p>\n  en-GB: |\n    <p>colour\n    grey</p>\n  fr: <p>non</p>\n") +
                       "---\nType: desktop\nID: oldtype\nPackage: p8\n"
                       "---\nType: desktop-application\nID: nopkg\n"
                       "---\nType: addon\nID: addon\nPackage: p9\n";
    auto apps = read(text, icons.root);
    // Ten components go in and seven come out: the one of type desktop, the one with no package
    // and the addon are left out.
    ASSERT_EQ(apps.size(), 7u);
    // With no Name at all the ID stands in.
    EXPECT_EQ(find(apps, "noname")->name, "noname");
    // No entries under Name give 0 less 1, so -1 marks an app whose languages are not known.
    EXPECT_EQ(find(apps, "noname")->langs, -1);
    EXPECT_EQ(find(apps, "cnames")->name, "Plain");
    EXPECT_EQ(find(apps, "cnames")->langs, 1);
    // Widths 80 and 48 are both 16 from 64: the first listed wins.
    EXPECT_EQ(find(apps, "icons")->icon, (icons.root / "o/80x80/i.png").string());
    // A width before any cached name is not read; the stock name stays.
    EXPECT_EQ(find(apps, "widthfirst")->icon, "s");
    // The note line ends the list, so neither B nor the indented C after it is taken.
    EXPECT_EQ(find(apps, "hash")->categories, (std::vector<std::string>{"A"}));
    // Cutting the ending from a bare .desktop leaves nothing.
    EXPECT_EQ(find(apps, "desk")->desktop_id, "");
    // The en-GB text replaces the C text already read instead of being added to it.
    EXPECT_EQ(find(apps, "gb")->description, "colour grey");
}

TEST(StoreDep11, MissingIconAndMedia) {
    // No origin: no cached path at all, the stock name; no media base: paths stay relative.
    auto apps = read("---\nType: desktop-application\nID: a\nPackage: pa\nIcon:\n  stock: st\n  cached:\n"
                     "  - name: n.png\n    width: 64\nScreenshots:\n- thumbnails:\n  - url: rel/x.png\n");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].icon, "st");
    EXPECT_EQ(apps[0].screenshots, std::vector<std::string>{"rel/x.png"});
}

TEST(StoreDep11, SixScreenshots) {
    std::string text = "---\nType: desktop-application\nID: a\nPackage: pa\nScreenshots:\n";
    // Addresses end in 1 to 7, so the last one kept tells where the list was cut.
    for (int i = 1; i <= 7; ++i) text += "- thumbnails:\n  - url: https://s/" + std::to_string(i) + "\n";
    auto apps = read(text);
    // Six are kept in the order of the text; the seventh is dropped.
    ASSERT_EQ(apps[0].screenshots.size(), 6u);
    EXPECT_EQ(apps[0].screenshots.back(), "https://s/6");
}

// Grouping in two respects: an ID is taken once, and of the apps in one package the best scored is
// kept while the names of the others go into its also list.
TEST(StoreDep11, OnePerPackage) {
    auto comp = [](std::string id, std::string name, std::string pkg) {
        return "---\nType: desktop-application\nID: " + id + "\nPackage: " + pkg + "\nName:\n  C: " + name + "\n";
    };
    // Eight entries: three share package foo, two share bar, two have an empty ID, and the last
    // repeats the ID main under another package.
    std::string text = comp("settings", "Foo - Settings", "foo") + comp("main", "Foo", "foo") +
                       comp("viewer", "Foo Viewer", "foo") + comp("t1", "Same", "bar") + comp("t2", "Same", "bar") +
                       comp("", "First empty", "e1") + comp("", "Second empty", "e2") + comp("main", "Dup", "other");
    auto apps = read(text);
    App foo;
    foo.pkg = "foo";
    // The figures fit a bonus less the name's length in bytes: Foo gives 150 - 3 = 147, Foo Viewer
    // 50 - 10 = 40, and a name with a spaced dash gets no bonus. The long dash takes three bytes,
    // so that name counts 10, not 8.
    for (auto [name, score] : {std::pair{"Foo", 147}, {"Foo - Settings", -14}, {"Foo Viewer", 40}, {"Foo — Em", -10}}) {
        foo.name = name;
        EXPECT_EQ(pkg_score(foo), score) << name;
    }
    // One app each for foo, bar and e1. Two empty IDs count as the same ID, so the second goes,
    // and so does the repeated main.
    ASSERT_EQ(apps.size(), 3u);
    // The best score wins over the order of the text, where the settings entry came first.
    EXPECT_EQ(apps[0].id, "main");
    EXPECT_EQ(apps[0].also, (std::vector<std::string>{"Foo - Settings", "Foo Viewer"}));
    // The names left out stay searchable: they join the lower-case keywords, with a space after
    // each.
    EXPECT_EQ(apps[0].kw_lc, "foo - settings foo viewer ");
    EXPECT_EQ(apps[1].id, "t1");  // a tie keeps the first
    EXPECT_EQ(apps[2].name, "First empty");
}

// Origins, icon names and package names that would lead outside the icon folder or break the form
// of a package name.
TEST(StoreDep11, HostileEntries) {
    Icons icons;
    icons.touch("good/64x64/x");
    std::string text =
        "Origin: ../../etc\n---\nType: desktop-application\nID: esc\nPackage: pe\nIcon:\n  cached:\n"
        "  - name: x\n    width: 64\n"
        "---\nOrigin: good\n---\nType: desktop-application\nID: dots\nPackage: pd\nIcon:\n  stock: /etc/passwd\n"
        "  cached:\n  - name: ../../x\n    width: 64\n"
        "---\nType: desktop-application\nID: opt\nPackage: -oDir::Bin::dpkg=./x\n"
        "---\nType: desktop-application\nID: upper\nPackage: Foo\n"
        "---\nType: desktop-application\nID: arch\nPackage: foo:amd64\n";
    // Scans without grouping, since the count of refused entries comes from the scan alone.
    std::vector<App> raw;
    std::int64_t refused = 0;
    dep11_scan(text, icons.root.string(), raw, &refused);
    // The three are the package names with a leading dash, a capital and an architecture suffix.
    // An entry whose icon is turned down is not counted.
    EXPECT_EQ(refused, 3);
    ASSERT_EQ(raw.size(), 2u);
    // The entries with unusable icon paths stay as apps and lose just the icon, the absolute stock
    // path included.
    for (const auto& a : raw) EXPECT_EQ(a.icon, "") << a.id;
}

TEST(StoreDep11, Files) {
    // Used here simply as a scratch folder for catalogue files.
    Icons d;
    // The stream is a temporary, so the file is written and closed before its path is returned.
    auto put = [&](const std::string& name, std::string_view body) {
        std::ofstream(d.root / name) << body;
        return (d.root / name).string();
    };
    std::string one = put("one.yml", "---\nType: desktop-application\nID: same\nPackage: first\n");
    std::string two = put("two.yml", "---\nType: desktop-application\nID: same\nPackage: second\n"
                                     "---\nType: desktop-application\nID: other\nPackage: third\n");
    std::string bad = put("bad.yml.gz", "not gzip");
    // The broken file stands in the middle to show that reading goes on after it. The ID same is
    // in both good files, and the earlier file keeps it.
    auto r = dep11_read_files({one, bad, two}, "/x");
    ASSERT_EQ(r.apps.size(), 2u);
    EXPECT_EQ(r.apps[0].pkg, "first");
    EXPECT_EQ(r.apps[1].pkg, "third");
    ::setenv("TANVO_STORE_CATALOG", two.c_str(), 1);
    // The variable points the loader at this one file, so both of its components count, with no
    // first file to claim the shared ID.
    EXPECT_EQ(dep11_load().apps.size(), 2u);
    ::setenv("TANVO_STORE_CATALOG", (d.root / "none.yml").c_str(), 1);
    // A named file that is missing gives an empty list, not the apps of some other catalogue.
    EXPECT_EQ(dep11_load().apps.size(), 0u);
    ::unsetenv("TANVO_STORE_CATALOG");
}

}  // namespace dep11_test

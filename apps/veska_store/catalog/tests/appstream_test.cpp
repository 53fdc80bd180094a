/*
 * Tests appstream_scan() on small AppStream documents built in the code. comp() writes a component
 * with an id and a Flatpak bundle around the part under test, and Icons provides a real directory,
 * because the choice of icon depends on which files exist. The tests cover one full entry, a set
 * of odd or incomplete ones, and entries whose paths or refs must be turned down.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_store/catalog/catalog.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test processes running side by side apart. The directory goes
// when the object does, so it must outlive the scan.
struct Icons {
    fs::path root = fs::temp_directory_path() / ("store-appstream-" + std::to_string(::getpid()));
    Icons() { fs::create_directories(root); }
    ~Icons() { fs::remove_all(root); }
    void touch(const std::string& rel) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "png";
    }
};

// `inner` is placed after the id and bundle, so a test states just the elements it is about.
std::string comp(std::string_view id, std::string_view inner, std::string_view type = "desktop-application") {
    return "<component type=\"" + std::string(type) + "\">\n  <id>" + std::string(id) +
           "</id>\n  <bundle type=\"flatpak\">app/" + std::string(id) + "/x86_64/stable</bundle>\n" +
           std::string(inner) + "\n</component>\n";
}

const App* find(const std::vector<App>& apps, std::string_view id) {
    for (const auto& a : apps)
        if (a.id == id) return &a;
    return nullptr;
}

}  // namespace

// The German entries stand before the plain ones in the name and the developer, so a reader that
// took the first element it met would fail here.
TEST(StoreAppstream, Component) {
    Icons icons;
    icons.touch("64x64/org.example.Paint.png");
    icons.touch("128x128/org.example.Paint.png");
    std::string xml = "<?xml version=\"1.0\"?>\n<components version=\"0.8\" origin=\"flathub\">\n" +
                      comp("org.example.Paint", R"(
  <name xml:lang="de">Malen</name>
  <name>Paint &amp; Draw</name>
  <name xml:lang="fr">Peindre</name>
  <summary>Draw <b>things</b></summary>
  <developer><name xml:lang="de">X</name><name>Example Team</name></developer>
  <project_license>MIT</project_license>
  <url type="bugtracker">https://bugs.example</url>
  <url type="homepage">https://example.org/paint</url>
  <description><p>One</p><ul><li>Two</li></ul></description>
  <categories><category>Graphics</category><category>R&amp;D</category></categories>
  <keywords><keyword>draw</keyword><keyword xml:lang="de">malen</keyword></keywords>
  <icon type="stock">paint</icon>
  <icon type="cached" width="128" height="128">org.example.Paint.png</icon>
  <icon type="cached" width="64" height="64">org.example.Paint.png</icon>
  <icon type="remote" width="64">https://icon</icon>
  <launchable type="desktop-id">org.example.Paint.desktop</launchable>
  <releases><release version="2.1" date="2024"><description><p>x</p></description></release><release version="2.0"/></releases>
  <screenshots>
    <screenshot type="default"><image type="source">https://s/1.png</image>
      <image type="thumbnail" width="624">https://s/1-624.png</image>
      <image type="thumbnail" width="1248">https://s/1-1248.png</image>
      <image type="thumbnail" width="2496">https://s/1-2496.png</image></screenshot>
    <screenshot><image type="source">https://s/2.png</image></screenshot>
    <screenshot><caption>none</caption></screenshot>
  </screenshots>
  <custom>
    <value key="flathub::verification::login_name">someone</value>
    <value key="flathub::verification::website">example.org</value>
    <value key="flathub::verification::verified">true</value>
  </custom>)") + "</components>\n";
    auto apps = appstream_scan(xml, icons.root.string());
    ASSERT_EQ(apps.size(), 1u);
    const App& a = apps[0];
    EXPECT_EQ(a.id, "org.example.Paint");
    EXPECT_EQ(a.ref, "app/org.example.Paint/x86_64/stable");
    EXPECT_EQ(a.has, source_bit(Source::Flathub));
    EXPECT_EQ(a.name, "Paint & Draw");
    EXPECT_EQ(a.langs, 4);  // the developer's names count too
    EXPECT_EQ(a.summary, "Draw things");
    EXPECT_EQ(a.developer, "Example Team");
    EXPECT_EQ(a.license, "MIT");
    EXPECT_EQ(a.homepage, "https://example.org/paint");
    EXPECT_EQ(a.description, "One\n\n• Two");
    // The category keeps its reference as written, whereas the name above is decoded.
    EXPECT_EQ(a.categories, (std::vector<std::string>{"Graphics", "R&amp;D"}));
    EXPECT_EQ(a.keywords, std::vector<std::string>{"draw"});
    // Both sizes exist on disk and the 128 one is listed first, so this shows that 64 is
    // preferred.
    EXPECT_EQ(a.icon, (icons.root / "64x64/org.example.Paint.png").string());
    // The ".desktop" ending is cut from the launchable.
    EXPECT_EQ(a.desktop_id, "org.example.Paint");
    EXPECT_EQ(a.flat_version, "2.1");
    // The first screenshot gives its 1248 thumbnail rather than a smaller, larger or source image;
    // the second has just a source, which is used; the third has no image and adds nothing.
    EXPECT_EQ(a.screenshots, (std::vector<std::string>{"https://s/1-1248.png", "https://s/2.png"}));
    // The website wins over the login name, though the login comes first in the document.
    EXPECT_EQ(a.verified_by, "example.org");
    EXPECT_EQ(a.name_lc, "paint & draw");
}

// One document holds all the cases, so it also shows that a skipped component doesn't disturb
// those after it.
TEST(StoreAppstream, Cases) {
    Icons icons;
    icons.touch("128x128/big.png");
    std::string xml =
        "<components>\n" + comp("only.big", "<icon type=\"cached\" width=\"128\">big.png</icon>") +
        comp("stock.stays", "<icon type=\"stock\">st</icon><icon type=\"cached\" width=\"64\">gone.png</icon>") +
        comp("no.name", "<name xml:lang=\"de\">Nur</name>") +
        comp("login.only", "<custom><value key=\"flathub::verification::verified\">true</value>"
                           "<value key=\"flathub::verification::login_name\">me</value></custom>") +
        comp("makers", "<custom><value key=\"flathub::verification::verified\">true</value></custom>") +
        comp("capital", "<custom><value key=\"flathub::verification::verified\">True</value>"
                        "<value key=\"flathub::verification::website\">w</value></custom>") +
        comp("devname", "<developer_name>Dev &lt;x&gt;</developer_name><developer><name>Other</name></developer>") +
        comp("single.quote", "<url type='homepage'>https://q</url>") +
        comp("console", "", "console-application") + comp("old.type", "", "desktop") +
        "<component type=\"desktop-application\"><id>no.bundle</id><name>x</name></component>\n"
        "<component\ntype=\"desktop-application\"><id>line.break</id><bundle type=\"flatpak\">app/a/b/c</bundle></component>\n"
        "<component type=\"desktop-application\"><id>unfinished</id>";
    auto apps = appstream_scan(xml, icons.root.string());
    std::vector<std::string> ids;
    for (const auto& a : apps) ids.push_back(a.id);
    // Four components are missing here: the console application, the one without a bundle, the one
    // with a line break straight after "<component", and the one that is never closed. The older
    // type "desktop" is accepted.
    EXPECT_EQ(ids, (std::vector<std::string>{"only.big", "stock.stays", "no.name", "login.only", "makers", "capital",
                                             "devname", "single.quote", "old.type"}));
    EXPECT_EQ(find(apps, "only.big")->icon, (icons.root / "128x128/big.png").string());
    // The cached icon names a file that isn't on disk, so the stock name remains.
    EXPECT_EQ(find(apps, "stock.stays")->icon, "st");
    // With a translated name alone, the id serves as the name.
    EXPECT_EQ(find(apps, "no.name")->name, "no.name");
    EXPECT_EQ(find(apps, "no.name")->langs, 0);
    EXPECT_EQ(find(apps, "login.only")->verified_by, "me");
    // Verified, but with neither website nor login to name, so a fixed phrase stands in.
    EXPECT_EQ(find(apps, "makers")->verified_by, "its makers");
    // The value must be "true" in small letters; "True" doesn't count, even with a website given.
    EXPECT_EQ(find(apps, "capital")->verified_by, "");
    EXPECT_EQ(find(apps, "devname")->developer, "Dev <x>");
    // An attribute in single quotes is not recognised, so this URL isn't taken for the homepage.
    EXPECT_EQ(find(apps, "single.quote")->homepage, "");
}

// The scan is given "sub" as its icon directory, and "../../64x64/x" leads from sub/64x64 to a
// file that does exist outside it. The empty icon therefore comes from refusing the path, not from
// a missing file.
TEST(StoreAppstream, HostileEntries) {
    Icons icons;
    icons.touch("64x64/x");
    icons.touch("sub/64x64/other");
    std::string xml = "<components>" +
                      comp("esc", "<icon type=\"cached\" width=\"64\">../../64x64/x</icon>"
                                  "<icon type=\"stock\">/etc/passwd</icon>") +
                      "<component type=\"desktop-application\"><id>opt</id>"
                      "<bundle type=\"flatpak\">--system</bundle></component>"
                      "<component type=\"desktop-application\"><id>dots</id>"
                      "<bundle type=\"flatpak\">app/../x86_64/stable</bundle></component></components>";
    std::int64_t refused = 0;
    auto apps = appstream_scan(xml, (icons.root / "sub").string(), &refused);
    ASSERT_EQ(apps.size(), 1u);
    // The absolute stock icon is refused too, yet the app itself stays.
    EXPECT_EQ(apps[0].icon, "");
    // Counts the two entries dropped for their refs, "--system" and the one with ".." as its id;
    // the refused icons don't add to it.
    EXPECT_EQ(refused, 2);
}

// The store's window built into a tree without a surface: the card grid's columns at two
// window widths, the sidebar's counts, the pages' empty states, the package page's verdicts
// and the app page's actions, permission rows and details.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/veska_store/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/picture/image.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_store {
namespace {

// Holds one Ui that the tests build the whole view into, with no surface behind it. A test changes
// its State, directly or through update, calls build, and then asks about the result: shown and
// shows read the texts, find, named and first_row walk the nodes. These read the tree as the last
// build left it, so a changed State shows up only after another build.
struct Window_Tree {
    veska::Ui ui{std::pmr::get_default_resource()};
    void build(State& s, float w = 1180, float h = 780) {
        for (int pass = 0; pass < 2; ++pass) {  // the second pass sees the laid-out list's viewport
            ui.tree.viewport = {w, h};
            veska::build_begin(ui);
            view(s, veska::Ui_Of<Msg>{&ui});
            veska::build_finish(ui);
            veska::layout(ui, {w, h});
        }
    }
    std::vector<std::string> shown() const { return veska_test::tree_texts(ui.tree, true); }
    // Compares whole texts, so "Install" doesn't match "Install anyway". The button checks in
    // PackageFilePage depend on that.
    bool shows(std::string_view what) const { return std::ranges::contains(shown(), std::string(what)); }
    // Walks depth first, children before later siblings, and returns the first node with both the
    // role and the name, or null when there is none.
    const veska::Node_Data* find(veska::Role role, std::string_view name) const {
        const veska::Node_Data* found = nullptr;
        // A lambda can't refer to itself by name, so it gets itself as its first argument in order
        // to recurse.
        auto walk = [&](auto& self, veska::Node n) -> void {
            // found is tested before the next node is fetched, so once there is a match every
            // level of the recursion stops without overwriting it. A node that node_get doesn't
            // know ends the list of siblings.
            for (const veska::Node_Data* d; !found && (d = veska::node_get(ui.tree, n)); n = d->next) {
                if (d->access.role == role && d->access.name == name) found = d;
                self(self, d->first);
            }
        };
        walk(walk, ui.tree.root);
        return found;
    }
    // The same walk as find, for nodes whose role doesn't matter to the test.
    const veska::Node_Data* named(std::string_view name) const {
        const veska::Node_Data* found = nullptr;
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; !found && (d = veska::node_get(ui.tree, n)); n = d->next) {
                if (d->access.name == name) found = d;
                self(self, d->first);
            }
        };
        walk(walk, ui.tree.root);
        return found;
    }
    // The names of the cards in the grid's first row.
    std::vector<std::string> first_row(std::string_view grid) const {
        std::vector<std::string> out;
        const veska::Node_Data* g = find(veska::Role::List, grid);
        // A missing grid gives an empty result, the same as a grid without cards, so callers check
        // for an expected size.
        if (!g) return out;
        // The list's rows sit below its spacers; the first row with children holds cards.
        auto walk = [&](auto& self, veska::Node n, int depth) -> void {
            for (const veska::Node_Data* d; out.empty() && (d = veska::node_get(ui.tree, n)); n = d->next) {
                // A row whose children have no names leaves out empty, and the walk goes on into
                // its children and then to the next node.
                if (d->layout.axis == veska::Axis::Row && d->first != veska::no_node && depth > 0) {
                    for (veska::Node c = d->first; const veska::Node_Data* cd = veska::node_get(ui.tree, c);
                         c = cd->next)
                        if (!cd->access.name.empty()) out.emplace_back(cd->access.name);
                    if (!out.empty()) return;
                }
                self(self, d->first, depth + 1);
            }
        };
        walk(walk, g->first, 1);
        return out;
    }
};

// Five apps, none installed: Debian's GIMP and Inkscape, Flathub's Krita, one on both and one
// more on Debian.
State five_apps() {
    State s = init();
    auto cat = std::make_shared<Catalog>();
    const auto deb = source_bit(Source::Debian), flat = source_bit(Source::Flathub);
    cat->apps.push_back({.id = "org.gimp.GIMP", .name = "GIMP", .summary = "Pictures", .has = deb, .pkg = "gimp"});
    cat->apps.push_back({.id = "org.inkscape.Inkscape", .name = "Inkscape", .has = deb, .pkg = "inkscape"});
    cat->apps.push_back({.id = "org.kde.krita", .name = "Krita", .has = flat, .ref = "app/org.kde.krita/x86_64/stable"});
    cat->apps.push_back({.id = "org.test.Both",
                         .name = "Both",
                         .has = std::uint8_t(deb | flat),
                         .pkg = "both",
                         .ref = "app/org.test.Both/x86_64/stable"});
    cat->apps.push_back({.id = "org.test.More", .name = "More", .has = deb, .pkg = "more"});
    for (std::size_t i = 0; i < cat->apps.size(); ++i) {
        // Replaces the summaries given above, so that a search for "test app" finds all five. It
        // has to come before index_text, which prepares the app's text for searching.
        cat->apps[i].summary = "A test app";
        index_text(cat->apps[i]);
        cat->by_id[cat->apps[i].id] = std::int64_t(i);
    }
    // The catalogue goes in through update, as a message, so the state does whatever it does when
    // a catalogue arrives instead of having the field set behind its back.
    update(s, Msg{msg::Loaded{.cat = cat, .marks = std::make_shared<Marks>()}});
    return s;
}

// The first keys typed are a search: the field has the focus from the start, and Ctrl+F
// gives it back from anywhere in the window.
TEST(StoreWindow, TheSearchFieldHasTheKeysAtStartAndOnCtrlF) {
    State s = five_apps();
    Window_Tree w;
    // The focus is settled by focus_after_build, so each check of it needs this after the plain
    // build.
    auto build = [&] {
        w.build(s);
        veska::focus_after_build(w.ui);
    };
    // Gives an empty string when no node has the focus, which also counts as being away from the
    // search field.
    auto focused = [&] {
        const veska::Node_Data* d = veska::node_get(w.ui.tree, w.ui.tree.focus);
        return d ? std::string(d->access.name) : std::string();
    };
    build();
    EXPECT_EQ(focused(), "Search");
    // Moves the focus off the field first; otherwise the shortcut below could do nothing and the
    // test would still pass.
    ASSERT_TRUE(veska::focus_next(w.ui, false));
    build();
    ASSERT_NE(focused(), "Search");

    const veska::Key_Combo ctrl_f = veska::shortcut_parse("Ctrl+F");
    ASSERT_TRUE(ctrl_f.ok);
    // The second round shows that the request can be made again after Search_Focus_Done, and isn't
    // spent by its first use.
    for (int round = 0; round < 2; ++round) {
        // Empties the queue, so that the count of one below is the shortcut's message alone.
        w.ui.msgs.clear();
        ASSERT_TRUE(veska::shortcut_fire(w.ui, ctrl_f.key, true, ctrl_f.mods));
        ASSERT_EQ(w.ui.msgs.size(), 1u);
        Msg* m = veska::msg_get<Msg>(w.ui.msgs[0]);
        // m is tested before it is dereferenced: msg_get returns a pointer, and a null one should
        // fail the test and not crash it.
        ASSERT_TRUE(m && std::holds_alternative<msg::Search_Focus>(*m));
        // Moves the message's content out of the queue, so the queue is cleared right after and
        // nothing reads the emptied message.
        update(s, std::move(*m));
        w.ui.msgs.clear();
        build();
        EXPECT_EQ(focused(), "Search") << "round " << round;
        // The request is taken; the focus moves on, and a later Ctrl+F brings it back.
        update(s, Msg{msg::Search_Focus_Done{}});
        build();
        ASSERT_TRUE(veska::focus_next(w.ui, false));
        build();
        ASSERT_NE(focused(), "Search");
    }
}

TEST(StoreWindow, CardColumnsFollowTheWindowWidth) {
    struct Case {
        float window, sidebar;
        int columns;
    };
    // Worked through card_columns: 1180 with a 340 sidebar is 792 / 292 = 2.7, so 2; 1500 with 200
    // is 1252 / 292 = 4.3, so 4. A window of 200 is narrower than its sidebar, and the negative
    // width still gives 1.
    for (const Case& c : {Case{1180, 240, 3}, Case{1000, 240, 2}, Case{700, 240, 1}, Case{200, 240, 1},
                          Case{1180, 340, 2}, Case{1500, 200, 4}})
        EXPECT_EQ(card_columns(c.window, c.sidebar), c.columns) << c.window << " " << c.sidebar;

    State s = five_apps();
    veska::text_set(s.query, "test app");
    update(s, Msg{msg::Query_Changed{}});
    // Five results are more than either row below can hold, so the row sizes measure the columns
    // and not a shortage of apps.
    ASSERT_EQ(s.list.size(), 5u);
    Window_Tree w;
    w.build(s, 1180);
    // Uses the state's own sidebar width. Three columns at 1180 and one at 700 hold for a sidebar
    // wider than 68 and at most 256; a new default outside that range changes these numbers.
    EXPECT_EQ(w.first_row("Search results").size(), 3u);
    w.build(s, 700);
    EXPECT_EQ(w.first_row("Search results").size(), 1u);
}

TEST(StoreWindow, SidebarCountsAndEmptyPages) {
    // No Loaded message has been sent, which is what keeps the page at reading the catalogue.
    State s = init();
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Reading the catalogue\u2026"));

    s = five_apps();
    update(s, Msg{msg::Show_Page{.show = Show::Installed}});
    w.build(s);
    // The Installed row carries its count even when nothing is installed; Updates none.
    const auto texts = w.shown();
    auto at = std::ranges::find(texts, std::string("Installed"));
    // Makes at + 4 a valid end for the search below. It also fails when the text isn't found, as
    // the distance is then the full size.
    ASSERT_LT(std::distance(texts.begin(), at) + 3, std::ssize(texts));
    // Looks for the count among the row's label and the three texts after it, so other texts may
    // stand between the two. A "0" further on doesn't count.
    EXPECT_TRUE(std::find(at, at + 4, std::string("0")) != at + 4);
    at = std::ranges::find(texts, std::string("Updates"));
    ASSERT_LT(std::distance(texts.begin(), at) + 3, std::ssize(texts));
    EXPECT_FALSE(std::find(at, at + 4, std::string("0")) != at + 4);
    EXPECT_TRUE(w.shows("No apps from the Store are installed yet."));
    EXPECT_FALSE(w.shows("Update everything"));

    // Only the system has updates here and no app does. That must be enough for the Updates page
    // to offer "Update everything".
    s.marks->sys_updates = 3;
    update(s, Msg{msg::Show_Page{.show = Show::Updates}});
    w.build(s);
    EXPECT_TRUE(w.shows("3 updates for the system: its libraries, drivers and the desktop itself."));
    EXPECT_TRUE(w.shows("Every app is up to date; the system has updates."));
    EXPECT_TRUE(w.shows("Update everything"));

    // The page is still Updates; typing a query puts the search results in its place.
    veska::text_set(s.query, "zzzz");
    update(s, Msg{msg::Query_Changed{}});
    w.build(s);
    EXPECT_TRUE(w.shows("\u201czzzz\u201d"));
    // Zero takes the plural, as in count_words.
    EXPECT_TRUE(w.shows("0 apps"));
    EXPECT_TRUE(w.shows("No apps match those words."));
}

// A catalogue without apps says where the apps come from and why there are none, on Explore,
// in a search and on a category page; the Flathub refresh's failure is one of the reasons.
TEST(StoreWindow, AnEmptyCatalogueSaysWhy) {
    // Unlike a fresh state, this one has received a catalogue, only with no apps in it, so the
    // page must give reasons and not say that it is still reading.
    State s = init();
    update(s, Msg{msg::Loaded{.cat = std::make_shared<Catalog>(), .marks = std::make_shared<Marks>()}});
    Window_Tree w;
    w.build(s);
    // Matches the start and two fragments, the folder and the commands, so the wording between
    // them can change. It reads the tree on each call and so reflects the latest build.
    auto debian_reason = [&] {
        return std::ranges::any_of(w.shown(), [](const std::string& t) {
            return t.starts_with("Debian's apps are listed from the app data") &&
                   t.find("/var/lib/swcatalog/yaml") != std::string::npos &&
                   t.find("sudo apt install appstream, then sudo apt update") != std::string::npos;
        });
    };
    EXPECT_TRUE(w.shows("No app data from the software sources"));
    EXPECT_TRUE(debian_reason());
    EXPECT_TRUE(w.shows("Flathub's catalogue isn't on this computer: the store fetches it when it starts online."));
    EXPECT_FALSE(w.shows("Popular apps"));

    // The error from the refresh takes the place of the general sentence about Flathub's
    // catalogue.
    update(s, Msg{msg::Flathub_Ready{.changed = false, .err = "Flathub couldn't be added. Is the computer online?"}});
    veska::text_set(s.query, "gimp");
    update(s, Msg{msg::Query_Changed{}});
    w.build(s);
    EXPECT_TRUE(w.shows("No app data from the software sources"));
    EXPECT_TRUE(w.shows("Flathub couldn't be added. Is the computer online?"));
    // With no apps at all the words typed aren't to blame, so the search must give the reasons
    // instead of the usual no-match line.
    EXPECT_FALSE(w.shows("No apps match those words."));

    // The query goes first, so that the category page is what gets built and not the search
    // results.
    clear_query(s);
    update(s, Msg{msg::Show_Category{.index = 2}});
    w.build(s);
    EXPECT_TRUE(debian_reason());

    // Data read but no apps in it is said as such; a catalogue with apps says nothing of it.
    auto cat = std::make_shared<Catalog>();
    // One Debian file and Flathub's catalogue count as read, yet apps is empty: the reasons must
    // then speak of sources that list no apps, not of missing data.
    cat->deb_files = 1;
    cat->flathub_read = true;
    EXPECT_EQ(empty_reasons(*cat, {}, false),
              (std::vector<std::string>{"Debian's app data on this computer lists no apps.",
                                        "Flathub's catalogue on this computer lists no apps."}));
    s = five_apps();
    w.build(s);
    EXPECT_FALSE(w.shows("No app data from the software sources"));
    EXPECT_TRUE(empty_reasons(*s.catalog, {}, false).empty());
}

TEST(StoreWindow, SidebarProgressAndTheConfirmation) {
    State s = five_apps();
    // The operation's name differs from the app's on purpose of telling two paths apart: the
    // sidebar shows the operation's own name, Foo, while the card finds the operation through the
    // id.
    s.ops.push_back({.id = 1, .app = "org.gimp.GIMP", .name = "Foo", .running = true, .percent = 40});
    // These two aren't running and only make up the "(and 2 more)" after the running one.
    s.ops.push_back({.id = 2, .app = "x", .name = "Bar"});
    s.ops.push_back({.id = 3, .app = "y", .name = "Baz"});
    s.confirm = {.open = true, .op = {.kind = Op_Kind::Remove}, .title = "Remove it?", .text = "Sure?", .go = "Remove"};
    // 25 names, p0 to p24, are one more than the dialog writes out, so the last is folded into
    // "and 1 more".
    for (int i = 0; i < 25; ++i) s.confirm.extra.push_back("p" + std::to_string(i));
    // The search brings GIMP's card into the window, where its button must show the percentage.
    veska::text_set(s.query, "GIMP");
    update(s, Msg{msg::Query_Changed{}});
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Installing Foo\u2026 (and 2 more)"));
    EXPECT_TRUE(w.shows("40%")) << "the card of the running operation";
    // Builds the 24 names expected in full, p0 to p23.
    std::string names = "p0";
    for (int i = 1; i < 24; ++i) names += ", p" + std::to_string(i);
    EXPECT_TRUE(w.shows(names + ", and 1 more"));
    EXPECT_TRUE(w.shows("Cancel"));
    EXPECT_TRUE(w.shows("Remove"));
    // A blocked confirmation can only be acknowledged: OK stands alone, without Cancel.
    s.confirm.blocked = true;
    // Leaves exactly 24 names, the most that are listed, so nothing may follow them.
    s.confirm.extra.pop_back();
    w.build(s);
    EXPECT_TRUE(w.shows(names));
    EXPECT_TRUE(w.shows("OK"));
    EXPECT_FALSE(w.shows("Cancel"));
}

TEST(StoreWindow, PackageFilePage) {
    struct Case {
        std::string installed;
        std::int64_t newer;
        bool fits;
        std::string verdict, button;
    };
    // One case for each outcome of verdict. The last has a newer version and an installed one as
    // well, and shows that not fitting overrides both and removes the button.
    const Case cases[] = {
        {"", 1, true, "It isn't installed yet.", "Install"},
        {"2.0", -1, true, "It's older than the installed version, 2.0: Install goes back to 1.0.", "Install anyway"},
        {"2.0", 0, true, "Version 1.0 is installed already: Install puts it in again.", "Install anyway"},
        {"0.5", 1, true, "It updates the installed version, 0.5, to 1.0.", "Update"},
        {"2.0", 1, false, "It's made for arm64 computers, and this one isn't: it can't be installed here.", ""},
    };
    for (const Case& c : cases) {
        State s = five_apps();
        // Set directly, not through a message, so s.back keeps its earlier value; as that isn't
        // Deb, the page shows Back.
        s.show = Show::Deb;
        s.deb = {.path = "/tmp/x/hello_1.0_arm64.deb",
                 .pkg = "hello",
                 .version = "1.0",
                 .arch = "arm64",
                 .installed = c.installed,
                 .newer = c.newer,
                 .fits = c.fits};
        Window_Tree w;
        w.build(s);
        EXPECT_TRUE(w.shows(c.verdict)) << c.verdict;
        // Each label is checked both ways: the expected one is there and the other two aren't. The
        // empty button of the last case means that none of them may appear.
        for (std::string_view b : {"Install", "Install anyway", "Update"})
            EXPECT_EQ(w.shows(b), b == c.button) << c.verdict << ": " << b;
        EXPECT_TRUE(w.shows("arm64 computers"));
        EXPECT_TRUE(w.shows("Back"));
    }
    State s = five_apps();
    s.show = Show::Deb;
    s.deb = {.path = "/tmp/broken.deb", .err = "it isn't a Debian package"};
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("This can't be installed: it isn't a Debian package"));
    // The page ends at the error, before the details.
    EXPECT_FALSE(w.shows("Details"));
    // Replaces the whole struct, which clears the earlier error; with only a path set, the page
    // counts as still reading.
    s.deb = {.path = "/tmp/reading.deb"};
    w.build(s);
    EXPECT_TRUE(w.shows("Reading the package"));
}

TEST(StoreWindow, AppPageActionsAndDetails) {
    State s = five_apps();
    update(s, Msg{msg::Open_App{.index = 3}});  // on both sources: Debian picked first
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Install"));
    EXPECT_TRUE(w.shows("Updated with the system, with its security fixes."));
    // The permissions section belongs to the Flathub version; it appears below once that source is
    // picked.
    EXPECT_FALSE(w.shows("What it can reach"));
    EXPECT_TRUE(w.shows("\u2026")) << "the Debian version while the details are asked for";
    update(s, Msg{msg::Pick{.source = Pick_Source::Flathub}});
    w.build(s);
    EXPECT_TRUE(w.shows("The newest version, in a sandbox of its own."));
    EXPECT_TRUE(w.shows("What it can reach"));
    EXPECT_TRUE(w.shows("Asking Flathub\u2026"));

    // Installed from Debian, protected, and from Flathub too: no Remove.
    auto cat = std::make_shared<Catalog>(*s.catalog);
    App& both = cat->apps[3];
    // The protected Debian package has to keep Remove away even though the app is installed from
    // Flathub as well.
    both.deb_installed = both.deb_protected = both.flat_installed = true;
    both.deb_upgradable = true;
    both.deb_version = "1.0";
    both.deb_new = "1.1";
    both.desktop_id = "both";
    // Two blank lines make three paragraphs; the single line break in the second one must survive
    // inside its text.
    both.description = "One.\n\nTwo\nstill two.\n\nThree.";
    s.catalog = cat;
    w.build(s);
    for (std::string_view text : {"Open", "Update", "1.0 (installed; 1.1 to come)", "One.", "Two\nstill two.", "Three."})
        EXPECT_TRUE(w.shows(text)) << text;
    EXPECT_FALSE(w.shows("Remove"));

    // An operation of the app waits: its words replace the buttons.
    s.ops.push_back({.id = 1, .kind = Op_Kind::Install, .app = "org.test.Both", .name = "Both"});
    w.build(s);
    EXPECT_TRUE(w.shows("Waiting: installing both"));
    EXPECT_FALSE(w.shows("Open"));
}

// Every byte is 200, four for each pixel. The sizes are widened before they are multiplied, so the
// product isn't computed in int.
std::shared_ptr<veska::Image> picture(int w, int h) {
    return std::make_shared<veska::Image>(
        *veska::image_from_rgba(w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4, 200)));
}

TEST(StoreWindow, ScreenshotsInTheirOrderEach240High) {
    State s = five_apps();
    auto cat = std::make_shared<Catalog>(*s.catalog);
    // Four addresses for four outcomes: the first and third get pictures, the second fails, and
    // the fourth is never answered and so keeps loading.
    cat->apps[2].screenshots = {"https://s/1.png", "https://s/2.png", "https://s/3.png", "https://s/4.png"};
    s.catalog = cat;
    update(s, Msg{msg::Open_App{.index = 2}});
    update(s, Msg{msg::Shot_Ready{.url = "https://s/1.png", .img = picture(1200, 600)}});
    update(s, Msg{msg::Shot_Ready{.url = "https://s/2.png", .img = nullptr}});  // could not be had
    update(s, Msg{msg::Shot_Ready{.url = "https://s/3.png", .img = picture(300, 600)}});
    Window_Tree w;
    w.build(s);
    const veska::Node_Data* first = w.named("Screenshot 1 of Krita");
    const veska::Node_Data* third = w.named("Screenshot 3 of Krita");
    ASSERT_TRUE(first && third);
    // The height is fixed at 240 and the width follows the picture's shape: 1200 x 600 becomes
    // 1200 * 240 / 600 = 480 wide, and 300 x 600 becomes 120.
    EXPECT_FLOAT_EQ(first->abs.w, 480);
    EXPECT_FLOAT_EQ(first->abs.h, 240);
    EXPECT_FLOAT_EQ(third->abs.w, 120);
    EXPECT_FLOAT_EQ(third->abs.h, 240);
    EXPECT_FALSE(w.named("Screenshot 2 of Krita")) << "the one that failed shows its icon";
    EXPECT_FALSE(w.named("Screenshot 4 of Krita"));
    EXPECT_TRUE(w.named("Loading a screenshot")) << "the fourth still comes";
    // The failed second one doesn't upset the order: the third still stands to the right of the
    // first.
    EXPECT_LT(first->abs.x, third->abs.x);
    // Going back lets go of every picture.
    update(s, Msg{msg::Go_Back{}});
    EXPECT_TRUE(s.shots.empty());
    // Only the two real pictures move to leaving; the failed one had none to hand over. They stay
    // there until the next build, which makes a tree without them, and then the list is emptied.
    EXPECT_EQ(s.leaving.size(), 2u);
    w.build(s);
    EXPECT_TRUE(s.leaving.empty());
}

TEST(StoreWindow, PermissionRowsOfAnInstalledFlatpak) {
    State s = five_apps();
    auto cat = std::make_shared<Catalog>(*s.catalog);
    cat->apps[2].flat_installed = true;
    s.catalog = cat;
    update(s, Msg{msg::Open_App{.index = 2}});
    // own holds what the app asks for and over what has been changed on top of it; the "!" in
    // "!x11" takes that socket away. asked has one line for each answer, its fields split by tabs,
    // here the camera allowed for Krita.
    update(s, Msg{msg::Perms_Ready{.id = "org.kde.krita",
                                   .own = "[Context]\nfilesystems=home;xdg-download;\nsockets=x11;\n",
                                   .over = "[Context]\nsockets=!x11;\n",
                                   .asked = "devices\tcamera\torg.kde.krita\tyes\t\n"}});
    update(s, Msg{msg::Grants_Ready{.app = "org.kde.krita", .count = 2}});
    Window_Tree w;
    w.build(s);
    // Covers each part of the section in one go: the warning that home access brings, the rows
    // from own, the answer from asked, and the count of 2 from Grants_Ready.
    for (std::string_view text : {"It can read and change all your files: its sandbox doesn't keep it from them.",
                                  "All the files in your home folder", "It asked, while running", "The camera",
                                  "You've given it 2 files through Open dialogs.", "Take them all back",
                                  "Reset to the app's own", "Changes take effect the next time the app starts."})
        EXPECT_TRUE(w.shows(text)) << text;
    // While a change is under way the switches are off limits.
    update(s, Msg{msg::Perm_Toggle{.index = 0, .on = false}});
    ASSERT_TRUE(s.perms.busy);
    w.build(s);
    // Controls that are off limits are listed with "(disabled)" after their text, and as shows
    // compares whole texts, an enabled switch would fail here.
    EXPECT_TRUE(w.shows("All the files in your home folder (disabled)"));
    EXPECT_TRUE(w.shows("Allow a folder\u2026 (disabled)"));
}

}  // namespace
}  // namespace veska_store

// The update step's page messages: the app page kept or left on a reload, late answers for
// another page dropped, the category clamped, the lists rebuilt on the way back, the jobs an
// app page starts and the addresses a website button opens.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_store/details/details.hpp"
#include "apps/veska_store/grants/grants.hpp"
#include "apps/veska_store/launch/launch.hpp"
#include "apps/veska_store/perms/overrides.hpp"
#include "apps/veska_store/shots/shots.hpp"
#include "apps/veska_store/state/state.hpp"

namespace veska_store {
namespace {

// The jobs of a command, one word each: "details org.x", "perms org.x installed", "grants",
// "shot URL", "launch ID", "url URL".
std::vector<std::string> jobs(const veska::Cmd_Core& c) {
    std::vector<std::string> out;
    if (c.kind == veska::Cmd_Kind::Batch) {
        // Nested batches are flattened in order, so the expected lists below also fix the order in
        // which the update step asks for its jobs.
        for (const veska::Cmd_Core& one : c.cmds)
            for (std::string& w : jobs(one)) out.push_back(std::move(w));
        return out;
    }
    // Any other kind of command gives no word, so an empty result says only that no job was
    // started.
    if (c.kind != veska::Cmd_Kind::Job) return out;
    // The work function tells which request type the data holds, so each `job_peek` must name the
    // type that belongs to the work just compared. A work not listed here becomes a plain "job",
    // which makes an unexpected job fail an exact comparison instead of vanishing.
    if (c.work == details_work) out.push_back("details " + veska::job_peek<Details_Req>(c.data)->id);
    else if (c.work == perms_work) {
        const auto* r = veska::job_peek<Perms_Req>(c.data);
        out.push_back("perms " + r->id + (r->installed ? " installed" : ""));
    } else if (c.work == grants_work) out.push_back("grants " + veska::job_peek<Grants_Req>(c.data)->app);
    else if (c.work == shot_work) out.push_back("shot " + *veska::job_peek<std::string>(c.data));
    else if (c.work == launch_work) out.push_back("launch " + veska::job_peek<Launch_Req>(c.data)->text);
    else if (c.work == open_url_work) out.push_back("url " + veska::job_peek<Launch_Req>(c.data)->text);
    else out.push_back("job");
    return out;
}
std::vector<std::string> jobs(const Cmd& c) { return jobs(c.core); }

std::shared_ptr<Catalog> catalog(std::vector<App> apps) {
    auto cat = std::make_shared<Catalog>();
    cat->apps = std::move(apps);
    for (std::size_t i = 0; i < cat->apps.size(); ++i) {
        index_text(cat->apps[i]);  // as the catalogue's readers do
        std::string id = cat->apps[i].id;
        // Eight is the length of ".desktop". The key loses the suffix while the app's own `id`
        // keeps it: "org.gimp.GIMP.desktop" is found under "org.gimp.GIMP", and so is the same app
        // listed without the suffix.
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        cat->by_id[id] = std::int64_t(i);
    }
    return cat;
}

// The two apps differ on purpose: this one is Debian only, not installed and without screenshots,
// while Krita is Flathub only, installed and has two. The expected jobs, picks and lists below
// follow from that.
App gimp() { return {.id = "org.gimp.GIMP.desktop", .name = "GIMP", .has = source_bit(Source::Debian), .pkg = "gimp"}; }
App krita() {
    return {.id = "org.kde.krita",
            .name = "Krita",
            .homepage = "https://krita.org",
            .screenshots = {"https://x/1.png", "https://x/2.png"},
            .desktop_id = "org.kde.krita",
            .has = source_bit(Source::Flathub),
            .ref = "app/org.kde.krita/x86_64/stable",
            .flat_installed = true};
}

State loaded(std::vector<App> apps) {
    State s = init();
    // The returned command is dropped, so no job runs; the tests hand in the answers themselves as
    // messages. The marks are empty because the installed flags are already set in the apps, as
    // `load_work` does before it posts.
    update(s, Msg{msg::Loaded{.cat = catalog(std::move(apps)), .marks = std::make_shared<Marks>()}});
    return s;
}

TEST(StoreDispatch, AReloadKeepsTheAppPageOnlyWhileTheAppIsThere) {
    struct Case {
        std::vector<App> next;
        Show show;
        std::int64_t app;
    };
    App gimp_plain = gimp();
    gimp_plain.id = "org.gimp.GIMP";  // the same app without ".desktop"
    const Case cases[] = {
        {{krita(), gimp()}, Show::App, 1},      // moved: the page follows it
        {{gimp_plain}, Show::App, 0},           // the same id without ".desktop"
        {{krita()}, Show::Installed, -1},       // gone: back where it was opened from
    };
    for (const Case& c : cases) {
        // GIMP is at 0 and Krita at 1 before the reload. `Open_App` takes an index into the
        // catalogue, not a position in the shown list, so GIMP can be opened from Installed
        // although it isn't installed.
        State s = loaded({gimp(), krita()});
        update(s, Msg{msg::Show_Page{.show = Show::Installed}});
        update(s, Msg{msg::Open_App{.index = 0}});
        ASSERT_EQ(s.show, Show::App);
        update(s, Msg{msg::Loaded{.cat = catalog(c.next), .marks = std::make_shared<Marks>()}});
        EXPECT_EQ(s.show, c.show);
        // -1 marks the case where the app is gone and only the page shown matters. Otherwise the
        // name is checked as well as the index: in the first case a page left at index 0 would now
        // show Krita.
        if (c.app >= 0) {
            EXPECT_EQ(s.app, c.app);
            ASSERT_NE(page_app(s), nullptr);
            EXPECT_EQ(page_app(s)->name, "GIMP");
        }
    }
}

TEST(StoreDispatch, LateAnswersForAnotherPageAreDropped) {
    State s = loaded({gimp(), krita()});
    update(s, Msg{msg::Open_App{.index = 1}});
    update(s, Msg{msg::Details_Ready{.id = "org.gimp.GIMP.desktop", .done = true, .deb_version = "2"}});
    EXPECT_FALSE(s.details.done) << "the answer of another app's page";
    update(s, Msg{msg::Details_Ready{.id = "org.kde.krita", .done = true, .flat_version = "5"}});
    EXPECT_EQ(s.details.flat_version, "5");

    auto picture = std::make_shared<veska::Image>();
    // The weak pointer watches the picture without keeping it alive. The picture itself is moved
    // into the message, so the test holds no reference that would hide a leak.
    std::weak_ptr<veska::Image> seen = picture;
    update(s, Msg{msg::Shot_Ready{.url = "https://elsewhere/3.png", .img = std::move(picture)}});
    EXPECT_TRUE(s.shots.empty());
    s.leaving.clear();  // as the window does once it has let go of them
    EXPECT_TRUE(seen.expired()) << "a picture nobody shows is freed";

    auto first = std::make_shared<veska::Image>();
    update(s, Msg{msg::Shot_Ready{.url = "https://x/1.png", .img = first}});
    // A second, distinct picture for the same address, so comparing pointers tells which of the
    // two was kept.
    update(s, Msg{msg::Shot_Ready{.url = "https://x/1.png", .img = std::make_shared<veska::Image>()}});
    // A failed picture still gets an entry, which is why two are expected: the null value records
    // that the answer came.
    update(s, Msg{msg::Shot_Ready{.url = "https://x/2.png", .img = nullptr}});  // could not be had
    ASSERT_EQ(s.shots.size(), 2u);
    EXPECT_EQ(s.shots.at("https://x/1.png"), first) << "the first answer stays";
    EXPECT_EQ(s.shots.at("https://x/2.png"), nullptr);

    update(s, Msg{msg::Go_Back{}});
    EXPECT_TRUE(s.shots.empty());
    // The address is one of Krita's own, so nothing but the closed page can be the reason to drop
    // it.
    update(s, Msg{msg::Shot_Ready{.url = "https://x/1.png", .img = std::make_shared<veska::Image>()}});
    EXPECT_TRUE(s.shots.empty()) << "the page is gone";
}

TEST(StoreDispatch, PagesAndTheSearch) {
    State s = loaded({gimp(), krita()});
    struct Case {
        Msg m;
        Show show;
        int category;
    };
    // The cases run one after another on the same state. Category 12 is clamped to 9 and -3 to 0.
    // `Show_Page` carries no app index, so asking it for the app page is expected to land on
    // Explore.
    const Case cases[] = {
        {msg::Show_Category{.index = 12}, Show::Category, 9},
        {msg::Show_Category{.index = -3}, Show::Category, 0},
        {msg::Show_Page{.show = Show::App}, Show::Explore, 0},
        {msg::Show_Page{.show = Show::Updates}, Show::Updates, 0},
    };
    for (const Case& c : cases) {
        // Filled again each round, so every message has to clear the search itself.
        veska::text_set(s.query, "gimp");
        update(s, c.m);
        EXPECT_EQ(s.show, c.show);
        EXPECT_EQ(s.category, c.category);
        EXPECT_EQ(veska::text_view(s.query), "") << "the search is cleared";
    }
    // Typing on an app page goes back to where it was opened from.
    update(s, Msg{msg::Show_Page{.show = Show::Installed}});
    update(s, Msg{msg::Open_App{.index = 1}});
    // Setting the text sends nothing by itself; `Query_Changed` is what makes the update step look
    // at it. "kri" matches only Krita, at index 1.
    veska::text_set(s.query, "kri");
    update(s, Msg{msg::Query_Changed{}});
    EXPECT_EQ(s.show, Show::Installed);
    EXPECT_EQ(s.list, std::vector<std::int64_t>{1});
    // Indexes out of range are ignored.
    for (std::int64_t bad : {-1, 2, 99}) {
        EXPECT_TRUE(jobs(update(s, Msg{msg::Open_App{.index = bad}})).empty());
        EXPECT_NE(s.show, Show::App);
    }
    for (float px : {150.0f, 400.0f, std::nanf(""), 260.0f}) {
        update(s, Msg{msg::Sidebar_Width{.px = px}});
        // NaN needs its own expectation because every comparison with it is false and `std::clamp`
        // would hand it back; the lower bound is expected instead. The others give 340 for 400,
        // 200 for 150, and 260 unchanged.
        EXPECT_EQ(s.sidebar_width, std::isnan(px) ? 200 : std::clamp(px, 200.0f, 340.0f));
    }
}

TEST(StoreDispatch, AnAppPageAsksForItsFactsPermissionsGrantsAndScreenshots) {
    State s = loaded({gimp(), krita()});
    EXPECT_EQ(jobs(update(s, Msg{msg::Open_App{.index = 1}})),
              (std::vector<std::string>{"details org.kde.krita", "perms org.kde.krita installed", "grants org.kde.krita",
                                        "shot https://x/1.png", "shot https://x/2.png"}));
    EXPECT_EQ(s.pick, Pick_Source::Flathub);
    // The count is unknown until the grants job answers; 0 would claim that nothing is granted.
    EXPECT_EQ(s.grants, -1);
    EXPECT_EQ(s.back, Show::Explore);
    // Another app from this page keeps the first page to go back to.
    EXPECT_EQ(jobs(update(s, Msg{msg::Open_App{.index = 0}})), std::vector<std::string>{"details org.gimp.GIMP.desktop"});
    EXPECT_EQ(s.pick, Pick_Source::Debian);
    EXPECT_EQ(s.back, Show::Explore);
    EXPECT_FALSE(s.perms.loaded);
}

TEST(StoreDispatch, LaunchingAndWebsites) {
    App other = krita();
    // The second app has no desktop entry, so there is nothing to launch, although it is
    // installed.
    other.desktop_id.clear();
    struct Case {
        std::string homepage;
        bool opens;
    };
    for (const Case& c : {Case{"https://krita.org", true}, Case{"http://krita.org", true}, Case{"ftp://krita.org", false},
                          Case{"krita.org", false}, Case{"", false}, Case{"javascript:alert(1)", false}}) {
        App a = krita();
        a.homepage = c.homepage;
        State s = loaded({a, other});
        auto got = jobs(update(s, Msg{msg::Open_Website{.app = 0}}));
        EXPECT_EQ(got, c.opens ? std::vector<std::string>{"url " + c.homepage} : std::vector<std::string>{})
            << c.homepage;
        EXPECT_EQ(jobs(update(s, Msg{msg::Launch{.app = 0}})), std::vector<std::string>{"launch org.kde.krita"});
        EXPECT_TRUE(jobs(update(s, Msg{msg::Launch{.app = 1}})).empty()) << "no desktop entry";
        EXPECT_TRUE(jobs(update(s, Msg{msg::Launch{.app = 2}})).empty());
    }
}

TEST(StoreDispatch, AnInstallFromTheAppPageShowsInTheListsOnTheWayBack) {
    State s = loaded({gimp(), krita()});
    update(s, Msg{msg::Show_Page{.show = Show::Installed}});
    EXPECT_EQ(s.list, std::vector<std::int64_t>{1});
    update(s, Msg{msg::Open_App{.index = 0}});
    auto marks = std::make_shared<Marks>();
    // Debian marks are keyed by package name and Flatpak marks by app id. Krita is named too, so
    // the marks cover both apps the final list expects.
    marks->deb["gimp"] = {.installed = true};
    marks->flat["org.kde.krita"] = {.installed = true};
    update(s, Msg{msg::Marks_Ready{.m = marks}});
    // The marks reach the catalogue while the app page is open. The Installed list was built
    // before that with Krita alone, so going back has to rebuild it to show index 0 as well.
    ASSERT_TRUE(s.catalog->apps[0].deb_installed);
    update(s, Msg{msg::Go_Back{}});
    EXPECT_EQ(s.show, Show::Installed);
    EXPECT_EQ(s.list, (std::vector<std::int64_t>{0, 1}));
}

}  // namespace
}  // namespace veska_store

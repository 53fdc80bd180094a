// Permission switches: the override argument of each row, the command a change runs, one
// change at a time for the open page, and the real flatpak keeping and forgetting a user's
// override.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_store/perms/overrides.hpp"
#include "apps/veska_store/testing/env.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "testkit/testkit.hpp"

namespace veska_store {
namespace {

using store_test::Env;
namespace fs = std::filesystem;

// The change a command starts, "" when it starts none.
std::string change_of(const Cmd& c) {
    if (c.core.kind != veska::Cmd_Kind::Job || c.core.work != override_work) return "";
    const auto* r = veska::job_peek<Override_Req>(c.core.data);
    return r->id + " " + (r->args.empty() ? std::string("reset") : r->args);
}

TEST(StoreOverrides, ArgumentsOfEachRow) {
    struct Case {
        std::string_view key;
        bool on;
        std::string_view arg;
    };
    const Case cases[] = {
        {"shared=network", false, "--unshare=network"},
        {"sockets=x11", false, "--nosocket=x11"},
        {"sockets=pulseaudio", true, "--socket=pulseaudio"},
        {"devices=all", false, "--nodevice=all"},
        {"features=devel", true, "--allow=devel"},
        {"filesystems=xdg-download", false, "--nofilesystem=xdg-download"},
        {"filesystems=~/Games", true, "--filesystem=~/Games"},
        {"talk=org.freedesktop.secrets", false, "--no-talk-name=org.freedesktop.secrets"},
        {"store=devices/camera", true, ""},  // not a Flatpak row
        {"sockets", true, ""},
        {"other=thing", true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(override_args(c.key, c.on), c.arg) << c.key;
    EXPECT_EQ(store_args("store=devices/camera", true), "store=devices/camera=yes");
    EXPECT_EQ(store_args("store=devices/camera", false), "store=devices/camera=no");
}

TEST(StoreOverrides, TheCommandOfEachChange) {
    using V = std::vector<std::string>;
    struct Case {
        std::string id, args;
        V argv;
    };
    const Case cases[] = {
        {"org.x.App", "", {"flatpak", "override", "--user", "--reset", "org.x.App"}},
        {"org.x.App", "--nofilesystem=xdg-download",
         {"flatpak", "override", "--user", "--nofilesystem=xdg-download", "org.x.App"}},
        {"org.x.App", "--filesystem=/home/u/Games", {"flatpak", "override", "--user", "--filesystem=/home/u/Games", "org.x.App"}},
        {"org.x.App", "store=devices/camera=yes", {"flatpak", "permission-set", "devices", "camera", "org.x.App", "yes"}},
        {"org.x.App", "store=a/b/c=no", {"flatpak", "permission-set", "a", "b/c", "org.x.App", "no"}},
        {"org.x.App", "store=/camera=yes", {}},  // no table
        {"org.x.App", "store=devices=yes", {}},  // no object
        {"org.x.App", "store=devicescamera", {}},
        {"org.x.App", "org.other.App", {}},  // not an option: it would name another app
        {"--system", "--nosocket=x11", {}},  // an id that flatpak would take as an option
        {"../x", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(override_argv({.id = c.id, .args = c.args}), c.argv) << c.id << " " << c.args;
}

// An installed Flatpak's page whose texts give five Flatpak rows and two permission-store rows.
State page_with_rows() {
    State s = init();
    auto cat = std::make_shared<Catalog>();
    cat->apps.push_back({.id = "org.x.App",
                         .name = "App",
                         .has = source_bit(Source::Flathub),
                         .ref = "app/org.x.App/x86_64/stable",
                         .flat_installed = true});
    cat->by_id["org.x.App"] = 0;
    update(s, Msg{msg::Loaded{.cat = cat, .marks = std::make_shared<Marks>()}});
    update(s, Msg{msg::Open_App{.index = 0}});
    update(s, Msg{msg::Perms_Ready{
        .id = "org.x.App",
        .own = "[Context]\nshared=network;\nsockets=x11;pulseaudio;\nfilesystems=home;xdg-download;\n",
        .asked = "devices\tcamera\torg.x.App\tyes\t\nnotifications\tnotification\torg.x.App\tno\t\n"}});
    return s;
}

TEST(StoreOverrides, OneChangeAtATimeForTheOpenPage) {
    State probe = page_with_rows();
    const std::vector<Perm> now = perms_now(probe.perms), asked = perms_asked(probe.perms);
    ASSERT_EQ(now.size(), 5u);
    ASSERT_EQ(asked.size(), 2u);
    struct Case {
        std::int64_t index;
        bool on;
        std::string change;
    };
    const Case cases[] = {
        {4, !now[4].on, "org.x.App " + override_args(now[4].key, !now[4].on)},
        {0, false, "org.x.App " + override_args(now[0].key, false)},
        {1000, false, "org.x.App store=devices/camera=no"},
        {1001, true, "org.x.App store=notifications/notification=yes"},
        {5, true, ""},
        {999, true, ""},
        {1002, true, ""},
        {-1, true, ""},
    };
    for (const Case& c : cases) {
        State s = page_with_rows();
        EXPECT_EQ(change_of(update(s, Msg{msg::Perm_Toggle{.index = c.index, .on = c.on}})), c.change) << c.index;
        EXPECT_EQ(s.perms.busy, !c.change.empty());
        if (c.change.empty()) continue;
        // A second switch, a reset or a folder before the change is done is ignored.
        EXPECT_EQ(change_of(update(s, Msg{msg::Perm_Toggle{.index = 1, .on = true}})), "");
        EXPECT_EQ(change_of(update(s, Msg{msg::Perm_Reset{}})), "");
        veska::Files picked{.paths = {"/home/u/Games"}, .ok = true};
        EXPECT_EQ(change_of(update(s, Msg{msg::Perm_Picked{.files = picked}})), "");
        // The change is done: the texts are read again, and the switches work again.
        Cmd again = update(s, Msg{msg::Perms_Changed{.id = "org.x.App"}});
        ASSERT_EQ(again.core.work, perms_work);
        EXPECT_TRUE(veska::job_peek<Perms_Req>(again.core.data)->installed);
        EXPECT_FALSE(s.perms.busy);
        EXPECT_EQ(change_of(update(s, Msg{msg::Perm_Reset{}})), "org.x.App reset");
    }
    State s = page_with_rows();
    veska::Files cancelled{.ok = false};
    EXPECT_EQ(change_of(update(s, Msg{msg::Perm_Picked{.files = cancelled}})), "");
    veska::Files picked{.paths = {"/home/u/Games"}, .ok = true};
    EXPECT_EQ(change_of(update(s, Msg{msg::Perm_Picked{.files = picked}})), "org.x.App --filesystem=/home/u/Games");
    // The answer of a page no longer open only clears `busy`.
    EXPECT_EQ(update(s, Msg{msg::Perms_Changed{.id = "org.other.App"}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.perms.busy);
    // Texts for another app are dropped.
    update(s, Msg{msg::Perms_Ready{.id = "org.other.App", .own = "[Context]\nsockets=x11;\n"}});
    EXPECT_EQ(s.perms.id, "org.x.App");
    EXPECT_EQ(perms_now(s.perms).size(), 5u);
}

TEST(StoreOverrides, TheRealFlatpakKeepsAndForgetsTheUsersOverride) {
    testkit::Temp_Dir home;
    Env h("HOME", home.path.string()), data("XDG_DATA_HOME", (home.path / "data").string());
    auto run = [](Override_Req req) {
        auto got = store_test::run_job(override_work, veska::job_data(std::move(req)));
        return got && got->size() == 1 && std::holds_alternative<msg::Perms_Changed>(got->front());
    };
    auto shown = []() {
        auto got = store_test::run_job(perms_work, veska::job_data(Perms_Req{.id = "org.x.App", .installed = true}));
        EXPECT_TRUE(got && got->size() == 1);
        return got && !got->empty() ? std::get<msg::Perms_Ready>(got->front()).over : std::string("?");
    };
    ASSERT_TRUE(run({.id = "org.x.App", .args = override_args("sockets=x11", false)}));
    ASSERT_TRUE(run({.id = "org.x.App", .args = override_args("filesystems=xdg-download", false)}));
    const std::string over = shown();
    EXPECT_NE(over.find("sockets=!x11;"), std::string::npos) << over;
    EXPECT_NE(over.find("!xdg-download"), std::string::npos) << over;
    // The store reads the override back in its rows: the socket is off, allowed by nobody.
    Perms_State p{.id = "org.x.App", .loaded = true, .own = "[Context]\nsockets=x11;\n", .over = over};
    const auto rows = perms_now(p);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].key, "sockets=x11");
    EXPECT_FALSE(rows[0].on);
    ASSERT_TRUE(run({.id = "org.x.App", .args = ""}));
    EXPECT_EQ(shown(), "");
}

}  // namespace
}  // namespace veska_store

// External applets: the host table following bars and screens, starts with the slot's
// token, the back-off and giving up, and the program's job with its stop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/tanvo_shell/applets/applets.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The event functions take their time in nanoseconds, so 12 * s_ns is twelve seconds.
constexpr std::int64_t s_ns = 1'000'000'000;

// An application table that knows one external applet, "ext"; only a bar entry of that name can
// get a host from it.
std::shared_ptr<const App_Db> db_with(std::string exec = "ext-program") {
    auto db = std::make_shared<App_Db>();
    db->applets["ext"] = {"Ext", std::move(exec)};
    return db;
}

// Brings an empty, a single and a batched command to one list, so a test can count what would run.
// Empty commands are dropped, and only one level of batch is opened.
std::vector<veska::Cmd_Core> flat(veska::Cmd<Msg> c) {
    if (c.core.kind == veska::Cmd_Kind::None) return {};
    if (c.core.kind != veska::Cmd_Kind::Batch) return {std::move(c.core)};
    std::vector<veska::Cmd_Core> out;
    for (auto& k : c.core.cmds)
        if (k.kind != veska::Cmd_Kind::None) out.push_back(std::move(k));
    return out;
}

// Frees what a start command hands its job.
void drop_start(veska::Cmd_Core& c) {
    // Needed because the tests inspect a start without running its job, which would otherwise take
    // the data.
    c.data.reset();
}

// Checks which hosts applets_reconcile makes: one for each external applet entry on each screen
// its bar is shown on. Built-in names such as "clock" and names the table doesn't hold get none.
TEST(ShellApplets, HostsFollowBarsAndScreens) {
    EXPECT_TRUE(is_shell_applet("clock"));
    EXPECT_FALSE(is_shell_applet("Clock"));
    State s;
    s.apps = db_with();
    s.bars = {bar("top", "start = ext, clock, ext\nend = unknown\n"),
              bar("left", "edge = left\noutputs = DP-9\nstart = ext\n")};
    std::vector<veska::Screen> two = {screen("DP-1"), screen("DP-2", 1280)};
    // Hosts are made here but nothing starts, since a program needs its slot's token first.
    EXPECT_TRUE(flat(applets_reconcile(s, false, 0, two)).empty());
    // Two copies in one zone and two screens: four hosts; the bar on no known screen none.
    ASSERT_EQ(s.applet_hosts.size(), 4u);
    for (const char* out : {"DP-1", "DP-2"})
        for (int i : {0, 2}) {
            // The position in the zone is part of the cell key: "ext" stands at 0 and 2, with
            // "clock" between them at 1. The place key tells the screens apart.
            std::uint64_t place = bar_surface_key("top", out), cell = cell_key("ext", 1, i);
            ASSERT_TRUE(s.applet_hosts.contains(host_key(cell, place))) << out << " " << i;
            const Applet_Host& h = s.applet_hosts[host_key(cell, place)];
            EXPECT_EQ(h.kind, "ext");
            EXPECT_EQ(h.place, place);
            EXPECT_EQ(h.cell, cell);
            EXPECT_TRUE(h.wanted);
        }
    // With no screen known the hosts sit on a screen without a name.
    applets_reconcile(s, false, 0, {});
    // Two from the top bar and one from the left bar, whose wish for DP-9 doesn't keep it off the
    // nameless screen.
    ASSERT_EQ(s.applet_hosts.size(), 3u);
    EXPECT_TRUE(s.applet_hosts.contains(host_key(cell_key("ext", 1, 0), bar_surface_key("top", ""))));
    // Without the application table nothing is external yet.
    s.apps.reset();
    applets_reconcile(s, false, 0, two);
    // None of these hosts runs a program, so they go at once; a running one stays until its job
    // ends.
    EXPECT_TRUE(s.applet_hosts.empty());
}

// One bar with one external applet on one screen, already reconciled, so the host exists and waits
// for its first token.
struct One_Host {
    State s;
    std::vector<veska::Screen> screens = {screen("DP-1")};
    // `key` is computed from `place` and `cell`, and members are initialised in the order of
    // declaration, so it must come last.
    std::uint64_t place = bar_surface_key("top", "DP-1"), cell = cell_key("ext", 1, 0), key = host_key(cell, place);
    One_Host() {
        s.apps = db_with();
        s.bars = {bar("top", "start = ext\n")};
        applets_reconcile(s, false, 0, screens);
    }
    // Uses at(), which throws when the host is gone, where operator[] would quietly make an empty
    // one.
    Applet_Host& host() { return s.applet_hosts.at(key); }
    // Delivers a token to the host's own slot and returns the commands that follow.
    std::vector<veska::Cmd_Core> token(std::string t, std::int64_t now) {
        return flat(applet_event(s, {Slot_Token{cell, std::move(t)}}, place, now));
    }
};

TEST(ShellApplets, StartsWithTheSlotsToken) {
    One_Host h;
    // The same cell on another bar's surface makes a different host key, so the token finds no
    // host and starts nothing.
    EXPECT_TRUE(flat(applet_event(h.s, {Slot_Token{h.cell, "t1"}}, bar_surface_key("other", "DP-1"), 0)).empty());
    auto c = h.token("t1", 0);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(c[0].tag, applet_job_tag(h.key));
    // Peeking leaves the data with the command, so it still has to be dropped afterwards.
    auto* run = veska::job_peek<Applet_Run>(c[0].data);
    EXPECT_EQ(run->exec, "ext-program");
    EXPECT_EQ(run->token, "t1");
    drop_start(c[0]);
    EXPECT_TRUE(h.host().running);
    // Starting moves the token from `token` to `used_token`, which leaves `token` free for a newer
    // one.
    EXPECT_EQ(h.host().used_token, "t1");
    EXPECT_EQ(h.host().token, "");
    // The job's end comes back as Applet_Ended with the host key.
    veska::Msg_Queue q;
    // Calls the job's completion handler by hand, as no job was run.
    veska::handler_deliver(c[0].on_done, veska::Job_Done{}, c[0].tag, q);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(std::get<Applet_Ended>(*veska::msg_get<Msg>(q[0])).slot, h.key);

    applet_event(h.s, {Slot_Size_Hint{h.cell, 40, 90}}, h.place, 0);
    EXPECT_EQ(h.host().hint.preferred, 90);
    applet_event(h.s, {Slot_Attached{h.cell, 42}}, h.place, 0);
    EXPECT_TRUE(h.host().attached);
}

// Walks one host through five quick ends: the first four each bring a delayed restart, the fifth
// ends the attempts.
TEST(ShellApplets, QuickEndsBackOffThenGiveUpUntilAReset) {
    One_Host h;
    auto c = h.token("t1", 0);
    drop_start(c[0]);
    std::int64_t now = 0;
    std::vector<std::int64_t> waits;
    // The notice about giving up goes to stderr, so the capture has to begin before the loop.
    testing::internal::CaptureStderr();
    for (int end = 1; end <= 5; ++end) {
        // The restart below is given the same `now`, without adding the delay, so each run
        // measures exactly 2 s.
        now += 2 * s_ns;  // each run lasts 2 s: a quick end
        auto after = flat(applet_ended(h.s, {h.key}, now));
        if (end == 5) {
            EXPECT_TRUE(after.empty());
            break;
        }
        ASSERT_EQ(after.size(), 1u) << end;
        ASSERT_EQ(after[0].kind, veska::Cmd_Kind::Delay);
        waits.push_back(after[0].delay_ms);
        // A token that comes while the restart waits only replaces the token.
        EXPECT_TRUE(h.token("t" + std::to_string(end + 1), now).empty());
        // The delayed message is taken out of the command and delivered directly, so the test
        // never really waits.
        auto started = flat(applet_restart(h.s, std::get<Applet_Restart>(*veska::msg_get<Msg>(after[0].msg)), now));
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(veska::job_peek<Applet_Run>(started[0].data)->token, "t" + std::to_string(end + 1));
        drop_start(started[0]);
    }
    // The wait starts at one second and doubles with each quick end.
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1000, 2000, 4000, 8000}));
    EXPECT_TRUE(h.host().given_up);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("tanvo-shell: the applet ext keeps ending; its place stays empty"),
        std::string::npos);
    EXPECT_TRUE(h.token("t9", now).empty());  // given up: a new token starts nothing

    // A change of the bar set resets it, and the program starts again with its token.
    auto again = flat(applets_reconcile(h.s, true, 0, h.screens));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].kind, veska::Cmd_Kind::Job);
    // The token that came after giving up started nothing but was kept for this moment.
    EXPECT_EQ(veska::job_peek<Applet_Run>(again[0].data)->token, "t9");
    drop_start(again[0]);
    EXPECT_FALSE(h.host().given_up);
    EXPECT_EQ(h.host().failures, 0);
}

// A run of 12 s is no quick end, so no delay applies; what happens next depends on whether the
// token was used.
TEST(ShellApplets, RestartsAfterALongRunAndKeepsAnUnusedToken) {
    One_Host h;
    auto c = h.token("t1", 0);
    drop_start(c[0]);
    // Never attached, ended after 12 s: started again at once with the same token.
    auto after = flat(applet_ended(h.s, {h.key}, 12 * s_ns));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(veska::job_peek<Applet_Run>(after[0].data)->token, "t1");
    drop_start(after[0]);
    // One that attached used its token: it waits for the compositor's next one.
    applet_event(h.s, {Slot_Attached{h.cell, 42}}, h.place, 0);
    // This run went from 12 s to 30 s, again a long one, yet nothing starts because its token is
    // spent.
    EXPECT_TRUE(flat(applet_ended(h.s, {h.key}, 30 * s_ns)).empty());
    EXPECT_FALSE(h.host().running);
    // The host is idle and not backing off, so a new token starts it directly.
    auto next = h.token("t2", 30 * s_ns);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(veska::job_peek<Applet_Run>(next[0].data)->token, "t2");
    drop_start(next[0]);
}

// Removal takes two steps: the reconcile asks the job to stop, and the end of the job erases the
// host.
TEST(ShellApplets, RemovedHostsStopTheirPrograms) {
    One_Host h;
    auto c = h.token("t1", 0);
    drop_start(c[0]);
    h.s.bars = {bar("top", "")};
    auto stop = flat(applets_reconcile(h.s, true, 0, h.screens));
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].kind, veska::Cmd_Kind::Cancel);
    EXPECT_EQ(stop[0].tag, applet_job_tag(h.key));
    EXPECT_TRUE(h.s.applet_hosts.contains(h.key));  // until its job ends
    // An end after 1 s would normally bring a delayed restart; a host no longer wanted gets none.
    EXPECT_TRUE(flat(applet_ended(h.s, {h.key}, s_ns)).empty());
    EXPECT_FALSE(h.s.applet_hosts.contains(h.key));
}

// Every old entry of the variable goes, even a repeated one, and the new one is added last. The
// name must match up to the "=", so the longer TANVO_APPLET_TOKENS stays.
TEST(ShellApplets, TheEnvironmentHoldsOnlyTheNewToken) {
    std::vector<std::string> env = {"A=1", "TANVO_APPLET_TOKEN=old", "TANVO_APPLET_TOKENS=keep", "B=2",
                                    "TANVO_APPLET_TOKEN=older"};
    EXPECT_EQ(applet_env(env, "new"),
              (std::vector<std::string>{"A=1", "TANVO_APPLET_TOKENS=keep", "B=2", "TANVO_APPLET_TOKEN=new"}));
}

// A missing file reads as "", so the waiting loop can call this before the program has written
// anything.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the real job with a real program, to see the environment it gets and that stopping ends it
// quickly.
TEST(ShellApplets, TheProgramRunsWithItsTokenAndIsStopped) {
    testkit::Temp_Dir dir;
    fs::path seen = dir.path / "env";
    // Puts an older token in the test's own environment, which the program must not see.
    Env inherited("TANVO_APPLET_TOKEN", "inherited");
    // With exec the shell turns into sleep instead of waiting for it, so one SIGTERM ends the
    // program.
    std::string cmd = "sh -c 'env | grep ^TANVO_APPLET_TOKEN= > " + seen.string() + "; exec sleep 30'";
    Job_Run run(applet_run_work, veska::job_data(Applet_Run{cmd, "fresh"}));
    // Waits for the line's end, not for the file, because the shell creates the file before grep
    // writes to it.
    ASSERT_TRUE(testkit::wait_for([&] { return slurp(seen).find('\n') != std::string::npos; }, 20s));
    EXPECT_EQ(slurp(seen), "TANVO_APPLET_TOKEN=fresh\n");
    auto asked = std::chrono::steady_clock::now();
    run.stop();  // SIGTERM ends it
    // Well below the 2900 ms the next test needs, so it was the SIGTERM and not the later kill
    // that ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
}

TEST(ShellApplets, AProgramThatIgnoresTermIsKilled) {
    testkit::Temp_Dir dir;
    fs::path ready = dir.path / "ready";
    // The file is touched after the trap is set, so the stop can't come while SIGTERM still works.
    std::string cmd = "sh -c 'trap \"\" TERM; touch " + ready.string() + "; while :; do sleep 0.1; done'";
    Job_Run run(applet_run_work, veska::job_data(Applet_Run{cmd, "t"}));
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(ready); }, 20s));
    auto asked = std::chrono::steady_clock::now();
    run.stop();
    auto took = std::chrono::steady_clock::now() - asked;
    // The lower bound shows the program was given time after SIGTERM, the upper one that the stop
    // doesn't wait for ever.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 10s);
}

// Each desktop entry differs in one or two points that decide whether it counts; three of them
// survive the scan.
TEST(ShellApplets, AppletEntries) {
    testkit::Temp_Dir dir;
    fs::path user = dir.path / "user", sys = dir.path / "sys";
    auto entry = [](const fs::path& p, std::string body) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "[Desktop Entry]\n" << body;
    };
    // The user's entry is no applet, yet it still hides the system entry of the same id.
    entry(user / "clock.desktop", "Type=Application\nName=Not an applet\nExec=clock\n");
    entry(sys / "clock.desktop", "Type=Application\nX-Tanvo-Applet=true\nExec=sys-clock\n");  // shadowed by the user's
    // The first Name counts, and the "%U" is dropped from the command.
    entry(sys / "meter.desktop", "Type=Application\nX-Tanvo-Applet=true\nName=Meter\nName=Later\nExec=meter %U\n");
    // Without a Name the id takes its place. Of two Exec lines the last one counts, and NoDisplay
    // doesn't exclude an applet.
    entry(sys / "noname.desktop", "Type=Application\nX-Tanvo-Applet=true\nExec=x\nExec=y\nNoDisplay=true\n");
    // The flag must be exactly "true", in lower case.
    entry(sys / "caps.desktop", "Type=Application\nX-Tanvo-Applet=True\nExec=x\n");
    entry(sys / "hidden.desktop", "Type=Application\nX-Tanvo-Applet=true\nHidden=true\nExec=x\n");
    entry(sys / "link.desktop", "Type=Link\nX-Tanvo-Applet=true\nExec=x\n");
    entry(sys / "noexec.desktop", "Type=Application\nX-Tanvo-Applet=true\n");
    // Folders become part of the id, joined by dashes: kde/tools/gauge gives "kde-tools-gauge".
    entry(sys / "kde" / "tools" / "gauge.desktop", "Type=Application\nX-Tanvo-Applet=true\nExec=g\n");
    // Four folders down is deeper than the scan goes, while two are still reached.
    entry(sys / "a" / "b" / "c" / "d" / "deep.desktop", "Type=Application\nX-Tanvo-Applet=true\nExec=d\n");
    // The keys count only inside the [Desktop Entry] group.
    std::ofstream(sys / "other.desktop") << "[Other]\nX-Tanvo-Applet=true\nType=Application\nExec=x\n";
    // The order of the folders is their precedence, so the user's comes first.
    Applet_Table t = scan_applets({user.string(), sys.string()});
    EXPECT_EQ(t, (Applet_Table{{"kde-tools-gauge", {"kde-tools-gauge", "g"}},
                               {"meter", {"Meter", "meter"}},
                               {"noname", {"noname", "y"}}}));
}

}  // namespace

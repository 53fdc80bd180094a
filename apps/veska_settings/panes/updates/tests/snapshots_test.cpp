// The Snapshots pane: snapper's list and configuration read, the operations one at a time
// through a pkexec that writes down what it runs (snapper a shim with captured outputs),
// the rollback helper, the restart through python3-dbusmock's logind on a private system
// bus, and the view.
#include <gtest/gtest.h>

#include "apps/json/json.hpp"
#include "apps/veska_settings/testing/pane_tree.hpp"
#include "sys/prefix/prefix.hpp"
#include "testkit/services.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// As "snapper --jsonout -c root list" prints it, with an element that is no snapshot.
constexpr std::string_view list_json = R"({"root": [
  {"number": 0, "type": "single", "date": "", "description": "current"},
  {"number": 1, "type": "pre", "date": "2024-03-01 10:00:00", "description": "Manual snapshot", "cleanup": "number"},
  {"number": 2, "type": "post", "date": "2024-03-01 10:02:11", "description": "apt"},
  "junk",
  {"number": 12, "type": "single", "date": "2024-03-04 09:30:00", "description": "Taken by you"},
  {"number": 13.0, "type": 5, "date": "2024-03-05 08:00:00"}
]})";

// Covers the odd elements of the fixture: snapshot 0 and the bare string are dropped, 13.0 is read
// as 13, and a type that is no string or a missing description becomes empty text. The order is
// turned round to newest first.
TEST(Snapshots, SnapperListRead) {
    const std::vector<Snapshot> want = {
        {13, "", "2024-03-05 08:00:00", ""},
        {12, "single", "2024-03-04 09:30:00", "Taken by you"},
        {2, "post", "2024-03-01 10:02:11", "apt"},
        {1, "pre", "2024-03-01 10:00:00", "Manual snapshot"},
    };
    EXPECT_EQ(snap_parse_list(list_json), want);
    // Text that can't be parsed, a "root" that is no array and a list of another configuration all
    // give an empty list rather than a failure.
    for (const char* none : {"", "not json", "[]", R"({"root": []})", R"({"root": {}})", R"({"home": [{"number": 3}]})"})
        EXPECT_TRUE(snap_parse_list(none).empty()) << none;
}

// Both the table form and the NAME='value' form are read. NUMBER_LIMIT_IMPORTANT mustn't be
// mistaken for NUMBER_LIMIT even when it comes first. Out of range values are clamped, 80 to 50
// and 0 or -4 to 1, and of the range 2-10 the upper end counts.
TEST(Snapshots, KeptNumberRead) {
    struct Case {
        const char* config;
        int keep;
    } cases[] = {
        {"Key                    | Value\n-----------------------+------\nNUMBER_CLEANUP         | yes\n"
         "NUMBER_LIMIT           | 20\nNUMBER_LIMIT_IMPORTANT | 4\n",
         20},
        {"NUMBER_LIMIT_IMPORTANT | 4\r\nNUMBER_LIMIT | 15\r\n", 15},
        {"NUMBER_LIMIT | 2-10\n", 10},
        {"NUMBER_LIMIT | 80\n", 50},
        {"NUMBER_LIMIT='0'\n", 1},
        {"NUMBER_LIMIT=\"30\"\n", 30},
        {"NUMBER_LIMIT | -4\n", 1},
        {"", 10},
    };
    for (const Case& c : cases) EXPECT_EQ(snap_keep_of(c.config), c.keep) << c.config;
    // 12 is 2 away from 10 and 3 from 15, hence index 1; 25 is a tie between 20 and 30 and goes to
    // the smaller, index 3. Values beyond either end land on the first or last choice.
    struct Near {
        int keep, index;
    } nearest[] = {{12, 1}, {25, 3}, {100, 5}, {1, 0}, {30, 4}, {-3, 0}};
    for (const Near& n : nearest) EXPECT_EQ(keep_choice(n.keep), n.index) << n.keep;
}

// No job runs here: the update only returns its command, which spent names, and the answers a job
// would post are sent by hand.
TEST(Snapshots, OneOperationAtATime) {
    State s;
    // A fresh State has snap_possible false, which turns away operations and refreshes alike.
    EXPECT_EQ(spent(update(s, Msg{Snap_Take{}})), "none") << "no btrfs and snapper here";
    EXPECT_EQ(spent(update(s, Msg{Snap_Refresh{}})), "none");
    s.snapshots.snap_possible = true;
    // A leftover note shows both sides: an operation that starts clears it, one that is refused
    // leaves it alone.
    s.snapshots.snap_note = "Changed.";
    EXPECT_EQ(spent(update(s, Msg{Snap_Take{}})), "job snap_work");
    EXPECT_EQ(s.snapshots.snap_note, "");
    s.snapshots.snap_note = "kept";
    EXPECT_EQ(spent(update(s, Msg{Snap_Take{}})), "none") << "one runs";
    EXPECT_EQ(s.snapshots.snap_note, "kept");

    // Snap_Done ends the operation and reloads the list, so that what is shown comes from snapper
    // again. The Snap_Roll further down only gets its job because this made room for it.
    EXPECT_EQ(spent(update(s, Msg{Snap_Done{true, "Snapshot taken.", false}})), "job snapshots_load");
    EXPECT_FALSE(s.snapshots.snap_rolled);
    EXPECT_EQ(s.snapshots.snap_note, "Snapshot taken.");
    update(s, Msg{Snap_Ask{12}});
    EXPECT_EQ(s.snapshots.snap_ask, 12);
    EXPECT_EQ(spent(update(s, Msg{Snap_Roll{12}})), "job snap_work");
    EXPECT_EQ(s.snapshots.snap_ask, 0) << "the question closes first";
    // With ok false the other two fields don't count: the success text is not shown, and rolled
    // being true doesn't announce a rollback.
    update(s, Msg{Snap_Done{false, "Rolled back.", true}});
    EXPECT_EQ(s.snapshots.snap_note, "That didn't work. Nothing has changed.");
    EXPECT_FALSE(s.snapshots.snap_rolled);

    // The list travels as a carried handle beside the two plain settings, and the update puts all
    // three into the pane.
    update(s, Msg{Snap_Loaded{carry(snap_parse_list(list_json)), 20, true}});
    EXPECT_TRUE(s.snapshots.snap_listed);
    EXPECT_EQ(s.snapshots.snap_list.size(), 4u);
    EXPECT_EQ(s.snapshots.snap_keep, 20);
    EXPECT_TRUE(s.snapshots.snap_apt);
}

TEST(Snapshots, CommandLines) {
    // The single quotes keep the description one argument when a shell splits the line.
    EXPECT_EQ(snap_command(Snap_Op::Take, 0),
              "pkexec snapper -c root create --description 'Taken by you' --cleanup-algorithm number");
    EXPECT_EQ(snap_command(Snap_Op::Delete, 7), "pkexec snapper -c root delete 7");
    EXPECT_EQ(snap_command(Snap_Op::Roll_Back, 12), "pkexec " + prefix::libexec("tanvo-rollback") + " 12 --apply");
    // The marker file says no, so switching snapshots on removes it and switching them off creates
    // it. With -f the removal also succeeds when there is no such file.
    EXPECT_EQ(snap_command(Snap_Op::Before_Updates, 1), "pkexec rm -f /etc/tanvo/no-apt-snapshot");
    // Wrapped in sh -c so that the mkdir and the redirection both run under pkexec; written bare,
    // the && and the > would belong to the calling user's shell.
    EXPECT_EQ(snap_command(Snap_Op::Before_Updates, 0),
              "pkexec sh -c 'mkdir -p /etc/tanvo && : > /etc/tanvo/no-apt-snapshot'");
}

// snapper a shim printing the fixtures and writing down its changes; pkexec writes down what
// it runs and runs it, the root helpers from the source tree in place of the installed ones.
struct Snapper : ::testing::Test {
    testkit::Temp_Dir dir{"snapper"};
    // These are built from dir, so they have to be declared after it.
    fs::path bin = dir.path / "bin", log = dir.path / "pkexec.log", changes = dir.path / "snapper.log";
    std::optional<Env> path;
    State s;
    void SetUp() override {
        fs::create_directories(bin);
        std::ofstream(dir.path / "list.json") << list_json;
        // Logs the whole command line first, then swaps an installed helper's path for the one in
        // the source tree, keeping its file name. The rollback helper's pattern must stand before
        // the general libexec one, which would match it too. The exec hands the program's exit
        // status back to the job.
        write_script(bin / "pkexec", "printf '%s\\n' \"$*\" >> '" + log.string() +
                                   "'\nh=$1; shift\ncase $h in '" + prefix::libexec("tanvo-rollback") + "') h='" +
                                   (testkit::source_dir() / "apps/tanvo-rollback").string() +
                                   "'/${h##*/};; '" + prefix::libexec("") + "'*) h='" +
                                   (testkit::source_dir() / "apps/veska_settings/helpers").string() +
                                   "'/${h##*/};; esac\nexec \"$h\" \"$@\"\n");
        // The two reading commands answer from fixtures and leave no trace; whatever else is asked
        // is written to the changes log and succeeds. That log therefore holds nothing but
        // attempted changes.
        write_script(bin / "snapper", "case \"$*\" in\n"
                                "  '--jsonout -c root list') cat '" + (dir.path / "list.json").string() + "';;\n"
                                "  '-c root get-config') printf 'NUMBER_LIMIT | 30\\nNUMBER_LIMIT_IMPORTANT | 4\\n';;\n"
                                "  *) printf '%s\\n' \"$*\" >> '" + changes.string() + "';;\n"
                                "esac\n");
        // The shims go in front so they are found before real programs; the old PATH stays behind
        // them because the scripts still need tools such as cat.
        path.emplace("PATH", bin.string() + ":" + std::getenv("PATH"));
        // Set by hand, since these tests don't run the probe that would find btrfs and snapper.
        s.snapshots.snap_possible = true;
    }
};

TEST_F(Snapper, KeepChoicesRunOnlyForAChoice) {
    Runtime rt(s, update);
    // One step outside each end of the six choices, whose indices run from 0 to 5.
    for (int bad : {-1, 6}) {
        rt.send(Msg{Snap_Keep{bad}});
        EXPECT_TRUE(rt.jobs.empty()) << bad;
    }
    EXPECT_FALSE(s.snapshots.snap_busy);
    // Index 4 stands for 30. Both of snapper's number limits are set, the one for important
    // snapshots included.
    rt.send(Msg{Snap_Keep{4}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(read_file(log), "snapper -c root set-config NUMBER_LIMIT=30 NUMBER_LIMIT_IMPORTANT=30\n");
    EXPECT_EQ(s.snapshots.snap_note, "How many to keep, changed.");
    // The pane starts at 10 and the shim's configuration says 30, so this value can only have come
    // in with the reload after the change.
    EXPECT_EQ(s.snapshots.snap_keep, 30) << "read back from snapper";
    EXPECT_EQ(s.snapshots.snap_list.size(), 4u);
    EXPECT_FALSE(s.snapshots.snap_busy);
}

TEST_F(Snapper, TakeAndDeleteRunSnapper) {
    Runtime rt(s, update);
    rt.send(Msg{Snap_Take{}});
    // Sent before anything has settled, so the first is still running and this one is dropped; the
    // log below holds a single create.
    rt.send(Msg{Snap_Take{}});  // a second click finds one running
    ASSERT_TRUE(rt.settle());
    // Needs the settle before it: while the first operation ran, the deletion would be refused as
    // well.
    rt.send(Msg{Snap_Drop{2}});
    ASSERT_TRUE(rt.settle());
    // The description stands without quotes because the shim joins its arguments with "$*"; it did
    // arrive as one argument.
    EXPECT_EQ(read_file(changes), "-c root create --description Taken by you --cleanup-algorithm number\n"
                              "-c root delete 2\n");
    EXPECT_EQ(s.snapshots.snap_note, "Snapshot deleted.");
}

// logind from python3-dbusmock's template on a system bus of the test's own.
struct Rollback : Snapper {
    // Members are destroyed in reverse order, so the mock process goes before the bus it is
    // connected to.
    std::optional<testkit::Dbus_Session> bus;
    std::optional<testkit::Process> logind;
    std::optional<Env> address;
    void SetUp() override {
        Snapper::SetUp();
        auto b = testkit::start_dbus_system();
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        // Points system bus clients at the private bus. It must be set before the first busctl
        // call, or a confirmed restart would reach the logind of the machine running the tests.
        address.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus->address);
        auto p = testkit::start_dbusmock({.address = bus->address,
                                          .system = true,
                                          .name = "org.freedesktop.login1",
                                          .tmpl = "logind",
                                          .log = dir.path / "logind.log"});
        ASSERT_TRUE(p) << p.error();
        logind = std::move(*p);
        // Waits until the mock answers. Until then reboots() gives "none"; "[]" means it is up and
        // has recorded no call.
        ASSERT_TRUE(testkit::wait_for([&] { return reboots() == "[]"; }, std::chrono::milliseconds(20000)))
            << logind->log_text();
    }
    // The arguments of every Reboot call logind had, as JSON.
    std::string reboots() {
        // The mock returns each call as a time and a list of arguments, and busctl wraps every
        // argument in an object with its type and data. One Reboot with true thus comes out as
        // "[true]".
        json::Doc doc(capture("busctl --system --json=short call org.freedesktop.login1 /org/freedesktop/login1 "
                              "org.freedesktop.DBus.Mock GetMethodCalls s Reboot 2>/dev/null"));
        yyjson_val* calls = yyjson_arr_get(yyjson_obj_get(doc.root(), "data"), 0);
        // No usable answer is kept apart from an empty list of calls, so a mock that isn't running
        // can't pass for one that was never asked.
        if (!calls) return "none";
        std::string out = "[";
        std::size_t i, n;
        yyjson_val* call;
        yyjson_arr_foreach(calls, i, n, call) {
            yyjson_val* arg = yyjson_arr_get(yyjson_arr_get(call, 1), 0);
            out += (i ? "," : "") + std::string(yyjson_get_bool(yyjson_obj_get(arg, "data")) ? "true" : "false");
        }
        return out + "]";
    }
};

TEST_F(Rollback, TheHelperRollsBackAndOnlyTheConfirmationRestarts) {
    Runtime rt(s, update);
    // The question opens only when a rollback is ready, and none has been made yet.
    rt.send(Msg{Snap_Restart{Restart_Step::Ask}});
    EXPECT_FALSE(s.snapshots.snap_restart_ask) << "nothing to restart for";
    rt.send(Msg{Snap_Ask{12}});
    rt.send(Msg{Snap_Roll{12}});
    ASSERT_TRUE(rt.settle());
    // pkexec logs the line before swapping the path, so this shows the installed helper's path
    // although the source tree's copy ran.
    EXPECT_EQ(read_file(log), prefix::libexec("tanvo-rollback") + " 12 --apply\n");
    // Written by the helper's own call of snapper, which finds the shim through PATH.
    EXPECT_EQ(read_file(changes), "-c root rollback 12\n");
    EXPECT_TRUE(s.snapshots.snap_rolled);
    EXPECT_EQ(s.snapshots.snap_note, "Rolled back.");

    // A Confirm counts only while the question is open. This one comes before any Ask and the
    // later one after a Cancel, so neither may restart.
    rt.send(Msg{Snap_Restart{Restart_Step::Confirm}});  // without the question
    rt.send(Msg{Snap_Restart{Restart_Step::Ask}});
    EXPECT_TRUE(s.snapshots.snap_restart_ask);
    rt.send(Msg{Snap_Restart{Restart_Step::Cancel}});
    rt.send(Msg{Snap_Restart{Restart_Step::Confirm}});
    ASSERT_TRUE(rt.settle());
    // Checked after settling, so a restart job started by either Confirm would have run by now.
    EXPECT_EQ(reboots(), "[]") << "not confirmed";

    rt.send(Msg{Snap_Restart{Restart_Step::Ask}});
    rt.send(Msg{Snap_Restart{Restart_Step::Confirm}});
    EXPECT_FALSE(s.snapshots.snap_restart_ask);
    ASSERT_TRUE(rt.settle());
    // Exactly one call with its argument true. It is polled, as the mock is a separate process
    // that answers over the bus.
    EXPECT_TRUE(testkit::wait_for([&] { return reboots() == "[true]"; }, std::chrono::milliseconds(20000)))
        << reboots() << logind->log_text();
}

// Tried at two levels: through the pane with numbers that name no snapshot to go back to, then by
// calling the helper directly with malformed arguments.
TEST_F(Rollback, TheHelperRefusesWhatIsNoSnapshotNumber) {
    Runtime rt(s, update);
    for (int bad : {0, -3}) {
        // The pane reports these like any failed operation and leaves snap_rolled unset, so no
        // restart is offered.
        rt.send(Msg{Snap_Roll{bad}});
        ASSERT_TRUE(rt.settle());
        EXPECT_EQ(s.snapshots.snap_note, "That didn't work. Nothing has changed.") << bad;
        EXPECT_FALSE(s.snapshots.snap_rolled);
    }
    const fs::path helper = testkit::source_dir() / "apps/tanvo-rollback/tanvo-rollback";
    // In turn: no --apply, another flag in its place, a number with a letter, a number with a
    // trailing space, and one argument too many. Each is a usage error, status 2, as opposed to
    // the 1 for a root without snapshots.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"12"}, {"12", "--now"}, {"1x", "--apply"}, {"12 ", "--apply"}, {"012", "--apply", "x"}})
        EXPECT_EQ(testkit::run([&] {
                      std::vector<std::string> argv{helper.string()};
                      argv.insert(argv.end(), bad.begin(), bad.end());
                      return argv;
                  }())
                      .status,
                  2)
            << bad[0];
    // The shim logs each change it is asked for, so an empty log means the helper stopped before
    // reaching snapper.
    EXPECT_EQ(read_file(changes), "") << "snapper was never asked";
}

// Without a snapshot-capable root the helper says so and changes nothing; the list is
// snapper's own.
TEST_F(Snapper, TheHelperListsAndSaysWhenTheRootKeepsNoSnapshots) {
    // Called directly, without pkexec, so its status and output are seen unaltered.
    const std::string helper = (testkit::source_dir() / "apps/tanvo-rollback/tanvo-rollback").string();
    // Replaces the fixture's shim: the helper asks for the plain list, not the JSON one, and a
    // get-config that succeeds, even with no output, is enough for it to go on.
    write_script(bin / "snapper", "case \"$*\" in\n"
                                  "  '-c root list') echo '# | Type   | Description';;\n"
                                  "  '-c root get-config') ;;\n"
                                  "  *) printf '%s\\n' \"$*\" >> '" + changes.string() + "';;\n"
                                  "esac\n");
    testkit::Run_Result listed = testkit::run({helper, "--list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "# | Type   | Description\n");
    EXPECT_EQ(testkit::run({helper, "--list", "x"}).status, 2);

    // Now get-config fails, which is how the helper learns that the root has no snapshots.
    // Everything else is still logged, so a rollback tried regardless would show up in the
    // changes.
    write_script(bin / "snapper", "case \"$*\" in\n"
                                  "  '-c root get-config') echo 'Unknown config.' >&2; exit 1;;\n"
                                  "  *) printf '%s\\n' \"$*\" >> '" + changes.string() + "';;\n"
                                  "esac\n");
    for (std::vector<std::string> argv : {std::vector<std::string>{helper, "--list"},
                                          std::vector<std::string>{helper, "12", "--apply"}}) {
        testkit::Run_Result r = testkit::run(argv);
        EXPECT_EQ(r.status, 1) << argv[1];
        EXPECT_NE(r.output.find("keeps no system snapshots"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("nothing was changed"), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file(changes), "") << "nothing rolled back";
    // Help works even though the shim still reports no configuration.
    EXPECT_EQ(testkit::run({helper, "--help"}).status, 0);
}

// One State goes through the pane's phases and is rebuilt after each change; fields set earlier
// stay in force until they are changed again.
TEST(Snapshots_View, WhatShowsWhen) {
    State s;
    Pane_Tree t(snapshots_view);
    // A question left open while snapshots aren't possible: the view returns early, so the dialog
    // mustn't appear.
    s.snapshots.snap_ask = 12;
    t.build(s);
    EXPECT_TRUE(t.shows("System snapshots need a btrfs install with snapper. This machine hasn't got one, so there "
                        "is nothing to roll back to."));
    EXPECT_FALSE(t.shows("Now"));
    EXPECT_FALSE(t.shows("Go back to this snapshot?")) << "no dialog without snapshots";

    s.snapshots.snap_possible = true;
    s.snapshots.snap_ask = 0;
    t.build(s);
    EXPECT_TRUE(t.shows("Looking at what's here…"));
    EXPECT_TRUE(t.shows("Looking…"));
    s.snapshots.snap_note = "Changed.";
    s.snapshots.snap_rolled = true;
    t.build(s);
    EXPECT_TRUE(t.shows("Changed.")) << "a note wins over loading and a ready rollback";
    EXPECT_FALSE(t.shows("Looking at what's here…"));

    // The note has to go first, or it would go on hiding the text about the ready rollback.
    s.snapshots.snap_note.clear();
    s.snapshots.snap_listed = true;
    s.snapshots.snap_list = snap_parse_list(list_json);
    s.snapshots.snap_keep = 25;
    s.snapshots.snap_busy = true;
    s.snapshots.snap_ask = 12;
    t.build(s);
    EXPECT_TRUE(t.shows("A rollback is ready. It happens when this machine next starts."));
    for (const char* title : {"#13 · 2024-03-05 08:00:00", "#12 · 2024-03-04 09:30:00 · Taken by you",
                              "#2 · 2024-03-01 10:02:11 · apt", "#1 · 2024-03-01 10:00:00 · before an update"})
        EXPECT_TRUE(t.shows(title)) << title;
    EXPECT_TRUE(t.shows("Working…"));
    // A name that isn't found gives an empty node and counts as not disabled, so expecting true
    // also proves that the button exists.
    auto disabled = [&](veska::Node n) { return n != veska::Node{} && t.at(n).has(veska::Node_Flag::Disabled); };
    EXPECT_TRUE(disabled(t.button("Working…")));
    EXPECT_TRUE(disabled(t.button("Refresh")));
    // A running operation blocks neither the restart row nor an open question, only what would
    // start another operation or a reload.
    EXPECT_FALSE(disabled(t.button("Restart now")));
    EXPECT_FALSE(disabled(t.button("Go back to it"))) << "the question's buttons stay usable";
    EXPECT_TRUE(t.shows("The system goes back to snapshot #12 when this machine next starts."));
    const Msg* roll = t.click_named("Go back to it");
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(std::get<Snap_Roll>(*roll).num, 12);
    // Rows keyed apart: the restart, the switch, how many to keep and the snapshots.
    for (int key : {2501, 2502, 2503, 2500, 2504, 2507}) EXPECT_EQ(t.keyed(std::uint64_t(key)).size(), 1u) << key;
    // Four snapshots fill 2504 to 2507, so the next id must be unused.
    EXPECT_TRUE(t.keyed(2508).empty());
    // The switch is named after its row, as every pane's switches are, and its row's title
    // is not drawn a second time beside it.
    auto apt = t.keyed(2503);
    ASSERT_EQ(apt.size(), 1u);
    // Once for the row's title; a second hit would mean the switch draws its hidden label too.
    EXPECT_EQ(std::ranges::count(t.texts(apt[0]), std::string("Take one before every update")), 1);
    veska::Node apt_switch = t.with_role("Take one before every update", veska::Role::Switch, apt[0]);
    ASSERT_NE(apt_switch, veska::Node{});
    EXPECT_TRUE(t.at(apt_switch).has(veska::Node_Flag::Disabled));

    s.snapshots.snap_busy = false;
    s.snapshots.snap_ask = 0;
    s.snapshots.snap_restart_ask = true;
    t.build(s);
    // The name is matched in full: "Restart now" is on screen as well, but would give the Ask step
    // instead of Confirm.
    const Msg* restart = t.click_named("Restart");
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(std::get<Snap_Restart>(*restart).step, Restart_Step::Confirm);
    const Msg* drop = nullptr;
    // Every snapshot row has a button of this name, so only the first found is clicked; it belongs
    // to the top row, number 13.
    for (veska::Node n : t.all([](const veska::Node_Data& d) { return d.access.name == "Delete"; }))
        if (!drop) drop = t.click(n);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(std::get<Snap_Drop>(*drop).num, 13) << "the newest first";
}

}  // namespace

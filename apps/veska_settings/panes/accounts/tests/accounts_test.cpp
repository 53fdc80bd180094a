// The Accounts pane: the accounts read from passwd and group files, the real name handed to
// an AccountsService stand-in through the real busctl after its pause, the picture framed,
// scaled and handed on, and the password changed through PAM (pam_wrapper's pam_matrix as
// the password store).
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "apps/json/json.hpp"
#include "apps/veska_settings/testing/kit.hpp"
#include "testkit/services.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected contents
// fails instead of the helper reporting an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- the accounts ----

TEST(Accounts, PasswdAndGroupRead) {
    // Each line but the last three breaks one rule: root and daemon lie below uid 1000, nobody
    // above 60000, quiet and locked have no login shell, shell-less has an empty one, short lacks
    // fields, and the comment line would otherwise pass with uid 1000. Of those kept, ann's name
    // is cut at its first comma and trimmed, zed's uid is written in hex (0x7d0 is 2000), and bob
    // has no real name.
    const std::string passwd =
        "root:x:0:0:root:/root:/bin/bash\n"
        "# a comment:x:1000:1000::/home/c:/bin/sh\n"
        "daemon:x:999:999:Daemon:/:/bin/sh\n"
        "nobody:x:65534:65534:nobody:/:/bin/sh\n"
        "quiet:x:1003:1003:Quiet:/home/quiet:/usr/sbin/nologin\n"
        "locked:x:1004:1004:Locked:/home/locked:/bin/false\n"
        "shell-less:x:1005:1005:No Shell:/home/s:\n"
        "short:x:1006:1006\n"
        "ann:x:1001:1001: Ann Smith ,Room 4,555:/home/ann:/bin/bash\n"
        "zed:x:0x7d0:2000:Zed:/home/zed:/bin/zsh\n"
        "bob:x:1002:1002::/home/bob:/bin/bash\n";
    // The member lists hold blanks and empty entries, and wheel has no member field at all. " zed
    // " must still match zed after trimming, and bob and zed are administrators through sudo, ann
    // through admin.
    const std::string group = "sudo:x:27:bob, zed ,,\nwheel:x:10\nadmins:x:11:ann\nadmin:x:12:ann\n";
    std::vector<Account> got = accounts_parse(passwd, group, "zed");
    // zed comes first only because it is the running user; the others follow by login name,
    // although bob stands after zed in the text. The defaulted comparison checks all five fields
    // of each account.
    std::vector<Account> want = {
        {"zed", "Zed", 2000, true, true},
        {"ann", "Ann Smith", 1001, true, false},
        {"bob", "", 1002, true, false},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(accounts_parse("", "", "zed").empty());
    for (const Account& a : accounts_parse(passwd, group, "")) EXPECT_FALSE(a.you) << "no running user, nobody is you";
}

TEST(Accounts, ReadJobFindsThePicture) {
    testkit::Temp_Dir dir("accounts-read");
    const std::string you = running_user();
    ASSERT_FALSE(you.empty());
    // The entry for the running user is matched by its login name, not by uid 1002, and stands
    // second in the file, so finding it first in `people` shows that it was moved.
    std::ofstream(dir.path / "passwd") << "ann:x:1001:1001:Ann:/home/ann:/bin/bash\n"
                                       << you << ":x:1002:1002:You:/home/you:/bin/sh\n";
    std::ofstream(dir.path / "group") << "wheel:x:10:ann\n";
    // USER names someone else: who runs the program decides.
    Env user("USER", "ann");
    std::ofstream(dir.path / ".face") << "a picture";
    Env home("HOME", dir.path.string());
    // These must be set before accounts_start, since the read looks up both files, and live until
    // the end of the test.
    Env passwd("TANVO_PASSWD_FILE", (dir.path / "passwd").string()),
        group("TANVO_GROUP_FILE", (dir.path / "group").string());
    State s;
    Runtime rt(s, update);
    // The load job is held back, so the plain text in ".face" never has to decode. Finding it
    // among the held jobs shows that the read saw the file and asked for it to be loaded.
    rt.hold = {picture_load_job};
    rt.run(accounts_start(s));
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(s.accounts.acc_loaded);
    ASSERT_EQ(s.accounts.people.size(), 2u);
    EXPECT_EQ(s.accounts.me.user, you);
    EXPECT_EQ(s.accounts.people[0].user, you);
    EXPECT_TRUE(s.accounts.people[1].admin);
    EXPECT_EQ(veska::text_view(s.accounts.name_text), "You");
    EXPECT_EQ(s.accounts.acc_picture, (dir.path / ".face").string());
    EXPECT_EQ(rt.held.size(), 1u) << "the picture is loaded";
}

// An account read as it arrives, the running user being `me`.
Msg read_of(const std::vector<Account>& people, int gen, std::string picture = {}) {
    // The accounts travel as a carried handle, with the generation beside it. update takes the
    // read only if `gen` still equals `acc_gen`, so a test must pass the current number to be
    // heard, or an older one to be dropped.
    return Msg{Acc_Read{carry(Accounts_Found{people, std::move(picture)}), gen}};
}

// In field order: login name, real name, uid, administrator, you.
const Account me{"tester", "Old Name", 1000, false, true};
const Account other{"ann", "Ann", 1001, true, false};

TEST(Accounts, TypingSettlesOnceAndDropsReadsUnderWay) {
    State s;
    Runtime rt(s, update);
    rt.hold = {accounts_name_job};
    rt.run(accounts_start(s));
    // Kept from before any typing. The read sent below under this number is accepted, while the
    // same number after a keystroke marks a read as out of date.
    int read_gen = s.accounts.acc_gen;
    ASSERT_TRUE(rt.settle());  // this machine's own accounts, then the test's
    rt.send(read_of({me, other}, read_gen));
    EXPECT_EQ(veska::text_view(s.accounts.name_text), "Old Name");

    // The keystroke raises the generation by one, and the delayed message carries the new number.
    // 600 is `name_settle_ms`.
    EXPECT_EQ(spent(update(s, Msg{Acc_Name{}})), "delay 600 Acc_Name_Settle{" + std::to_string(read_gen + 1) + "}");
    int later = s.accounts.acc_gen;
    // A read started before the keystroke arrives now: dropped, the field as typed.
    veska::text_set(s.accounts.name_text, "Typed");
    EXPECT_EQ(spent(update(s, read_of({{"tester", "Other", 1000, false, true}}, read_gen))), "none");
    EXPECT_EQ(veska::text_view(s.accounts.name_text), "Typed");
    EXPECT_EQ(s.accounts.me.name, "Old Name");
    // Raises the generation once more, so the settle message holding `later` no longer matches and
    // is ignored. Only the one with the latest number may start the job, which is how several
    // keystrokes end in a single save.
    update(s, Msg{Acc_Name{}});
    EXPECT_EQ(spent(update(s, Msg{Acc_Name_Settle{later}})), "none") << "a later keystroke is still settling";
    EXPECT_EQ(spent(update(s, Msg{Acc_Name_Settle{s.accounts.acc_gen}})), "job accounts_name_job");

    // Surrounding blanks alone are no change.
    veska::text_set(s.accounts.name_text, "  Typed ");
    update(s, Msg{Acc_Name{}});
    EXPECT_EQ(spent(update(s, Msg{Acc_Name_Settle{s.accounts.acc_gen}})), "none");
}

TEST(Accounts, TwoAccountsMarkedYouKeepTheLater) {
    State s;
    // Set by hand to match the number in the read below; with any other value the read would be
    // dropped.
    s.accounts.acc_gen = 4;
    update(s, read_of({{"a", "A", 1000, false, true}, {"b", "B", 1001, true, true}}, 4));
    // The list is walked to its end and a later `you` replaces an earlier one, so `me` is b and
    // not a.
    EXPECT_EQ(s.accounts.me.user, "b");
    EXPECT_TRUE(s.accounts.acc_loaded);
}

// ---- the password ----

struct Password_Case {
    // `starts` says whether Acc_Password_Set may start the job with these three fields.
    const char *current, *fresh, *again;
    bool starts;
};

TEST(Accounts, PasswordRuleIsKeptInUpdate) {
    const Password_Case cases[] = {
        {"old", "seven77", "seven77", false},          // 7 bytes, Enter in the second field too
        {"old", "eight888", "eight889", false},        // one character differs
        {"old", "eight888", "", false},                // the second field empty
        {"", "eight888", "eight888", false},           // no current password
        {"old", "line\nbreak", "line\nbreak", false},  // a line feed
        {"old", "carriage\rr", "carriage\rr", false},  // a carriage return
        {"old", "ääää", "ääää", true},                 // eight bytes in four letters
        {"old", "eight888", "eight888", true},
    };
    // Each case gets a new State, so a result or text left by one cannot decide the next. The
    // message is sent directly to update, past the button and its disabled state, as Enter does.
    for (const Password_Case& c : cases) {
        State s;
        update(s, Msg{Acc_Password{true}});
        Accounts_Pane& a = s.accounts;
        veska::text_set(a.password_current, c.current);
        veska::text_set(a.password_text, c.fresh);
        veska::text_set(a.password_again, c.again);
        EXPECT_EQ(spent(update(s, Msg{Acc_Password_Set{}})), c.starts ? "job password_job" : "none") << c.fresh;
        EXPECT_TRUE(a.password_open) << "the dialog stays open until the answer";
        // The rest concerns a change that is under way; the refused cases end here.
        if (!c.starts) continue;
        EXPECT_EQ(a.password_result, Password_Result::Busy);
        // The typed secrets leave the state as soon as the job has them, not when its answer
        // comes. The field must stay marked secret after it is emptied, because it will be typed
        // into again.
        EXPECT_TRUE(veska::text_view(a.password_text).empty() && veska::text_view(a.password_current).empty());
        EXPECT_TRUE(a.password_text.secret);
        EXPECT_EQ(spent(update(s, Msg{Acc_Password_Set{}})), "none") << "one change at a time";
        // The two answers are sent one after the other to the same state: a wrong current password
        // leaves the dialog open for another try, and only Changed closes it.
        update(s, Msg{Acc_Password_Done{Password_Result::Wrong_Current}});
        EXPECT_TRUE(a.password_open) << "a refusal is shown where it was asked";
        update(s, Msg{Acc_Password_Done{Password_Result::Changed}});
        EXPECT_FALSE(a.password_open);
    }
    // Refused before PAM is asked, so this needs no pam_wrapper and no real account named tester.
    EXPECT_EQ(password_change("tester", "old", "new\npassword"), Password_Result::Refused);
}

// The child half of the PAM test: runs in a process started with pam_wrapper preloaded.
TEST(Accounts_Pam_Child, ChangeThroughPam) {
    // In an ordinary run of the whole program the variable is not set and the test skips itself.
    // The variable carries only the step; the passwords are literals here, since passing them
    // through the environment would trip the watcher below.
    const char* step = std::getenv("TANVO_TEST_PAM_STEP");
    if (!step) GTEST_SKIP() << "run by Accounts.PasswordThroughPam";
    std::string user = running_user();
    ASSERT_FALSE(user.empty());
    // Shared between two threads, hence atomic: the test sets `done` to stop the watcher, and the
    // watcher sets `seen` when it finds the new password.
    std::atomic<bool> done{false}, seen{false};
    std::thread watch([&] {
        // Every process's command line and environment while the change runs.
        while (!done) {
            // Entries of /proc that are not processes, or processes that have ended or may not be
            // read, give a stream that fails to open and so an empty string, which matches
            // nothing.
            for (const auto& e : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
                for (const char* f : {"cmdline", "environ"}) {
                    std::ifstream in(e.path() / f);
                    std::string all((std::istreambuf_iterator<char>(in)), {});
                    if (all.find("Fresh-Secret-42") != std::string::npos) seen = true;
                }
            }
        }
    });
    Password_Result r =
        password_change(user, std::string_view(step) == "right" ? "Old-Secret-41" : "wrong-one", "Fresh-Secret-42");
    // Has to come before the join, because the watcher loops until it sees this flag and the join
    // would otherwise never return.
    done = true;
    watch.join();
    EXPECT_FALSE(seen) << "the password on a command line or in an environment";
    // The parent reads the number back from the output. Following the order of Password_Result, 2
    // is Changed and 3 is Wrong_Current.
    std::printf("RESULT=%d\n", int(r));
}

TEST(Accounts, PasswordThroughPam) {
    const fs::path module = testkit::pam_wrapper_module("pam_matrix");
    ASSERT_TRUE(fs::exists(module) && fs::exists(testkit::pam_wrapper_library()));
    testkit::Temp_Dir dir("accounts-pam");
    fs::permissions(dir.path, fs::perms::all);
    const std::string user = running_user();
    ASSERT_FALSE(user.empty());
    fs::path db = dir.path / "passdb", services = dir.path / "services";
    fs::create_directories(services);
    fs::permissions(services, fs::perms::all);
    // The file is called "passwd" because that is the PAM service password_change asks for. The
    // auth line checks the current password and the password line stores the new one; both name
    // the same store, so a change can be read back from it.
    std::ofstream(services / "passwd") << "auth required " << module.string() << " passdb=" << db.string() << "\n"
                                       << "password required " << module.string() << " passdb=" << db.string() << "\n";
    Env wrap;
    // A preloaded library is taken up only when a process starts, so setting these variables does
    // nothing to this process. That is why the change itself runs in a child.
    wrap.set_all(testkit::pam_wrapper_env(services));
    auto change = [&](const char* step) {
        // Written anew for each step, so both start from the old password. The temporary stream
        // closes at the end of the statement, which puts the line on disk before the child starts.
        std::ofstream(db) << user << ":Old-Secret-41:passwd\n";
        fs::permissions(db, fs::perms::all);
        Env which("TANVO_TEST_PAM_STEP", step);
        // Starts this same test program again, limited to the child test; it inherits the PAM
        // settings and the step from the environment.
        std::string out =
            testkit::run({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=Accounts_Pam_Child.*"}).output;
        // A skipped child would count as 0 passed tests, so this also catches a step variable that
        // did not get through.
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        std::size_t at = out.find("RESULT=");
        // 7 is the length of "RESULT=". The -1 for a missing line equals no Password_Result, so
        // the comparison below fails.
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
    };
    EXPECT_EQ(change("wrong"), int(Password_Result::Wrong_Current));
    EXPECT_EQ(slurp(db), user + ":Old-Secret-41:passwd\n") << "a wrong current password changes nothing";
    EXPECT_EQ(change("right"), int(Password_Result::Changed));
    EXPECT_NE(slurp(db).find(user + ":Fresh-Secret-42:passwd"), std::string::npos) << slurp(db);
}

// ---- the crop ----

TEST(Accounts, CropBox) {
    // The side is the shorter edge divided by the zoom, and -1 to 1 spans the room left over. For
    // 400 × 300 at zoom 1 the side is 300 and the room across is 100, so 0 gives x = 50 and 1
    // gives x = 100. Zoom 0.5 counts as 1, zoom 5 as 3, and across -3 as -1. A square picture at
    // zoom 1 has no room, so x and y stay 0; a width of 0 gives all zeros.
    struct Case {
        float w, h, zoom, across, down;
        Crop_Square want;
    } cases[] = {
        {400, 300, 1, 0, 0, {300, 50, 0}},
        {400, 300, 1, 1, 0, {300, 100, 0}},
        {400, 300, 1, -1, 0, {300, 0, 0}},
        {400, 300, 3, 0, 0, {100, 150, 100}},
        {400, 300, 3, 1, 1, {100, 300, 200}},
        {400, 300, 0.5f, -3, 0, {300, 0, 0}},
        {400, 300, 5, 0, 0, {100, 150, 100}},
        {4000, 3000, 1, 0, 0, {3000, 500, 0}},
        {4000, 3000, 2, -1, 1, {1500, 0, 1500}},
        {300, 300, 1, 1, 1, {300, 0, 0}},
        {0, 300, 1, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Crop_Square got = crop_box(c.w, c.h, c.zoom, c.across, c.down);
        EXPECT_FLOAT_EQ(got.side, c.want.side) << c.w << "x" << c.h << " zoom " << c.zoom << " across " << c.across;
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.w << "x" << c.h << " zoom " << c.zoom << " across " << c.across;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.w << "x" << c.h << " zoom " << c.zoom << " down " << c.down;
    }
}

// A picture whose left half is red and right half blue.
veska::Image halves(int w, int h) {
    // Four bytes a pixel: red, green, blue, alpha. The cast comes first so that the product is
    // computed in size_t and not in int.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            // The halves meet at w / 2, column 200 for a width of 400. Alpha is 255 throughout, so
            // no blending shifts the colours the tests compare exactly.
            p[0] = x < w / 2 ? 255 : 0, p[1] = 0, p[2] = x < w / 2 ? 0 : 255, p[3] = 255;
        }
    return *veska::image_from_rgba(w, h, px);
}

TEST(Accounts, CropValuesAndDrag) {
    State s;
    Accounts_Pane& a = s.accounts;
    (void)update(s, Msg{Acc_Picked{carry(std::string("/nowhere.png"))}});
    // The dialog opens at once, before the file is decoded; `crop_ready` stays false until
    // Acc_Crop_Ready brings an image.
    EXPECT_TRUE(a.crop_shown);
    EXPECT_FALSE(a.crop_ready);
    EXPECT_EQ(spent(update(s, Msg{Acc_Crop_Use{}})), "none") << "nothing to use before the picture opened";
    // The image carried is the scaled-down source, while 4000 × 3000 is the size of the file
    // itself. Both have the same proportions, so the crop values mean the same square in either.
    update(s, Msg{Acc_Crop_Ready{carry(halves(400, 300)), 4000, 3000}});
    ASSERT_TRUE(a.crop_ready);
    EXPECT_EQ(a.crop_view.width, 160);
    update(s, Msg{Acc_Crop_Set{Crop_Field::Zoom, 5}});
    EXPECT_EQ(a.crop_zoom, 3);
    update(s, Msg{Acc_Crop_Set{Crop_Field::Zoom, 0.5f}});
    EXPECT_EQ(a.crop_zoom, 1);
    update(s, Msg{Acc_Crop_Set{Crop_Field::Across, -2}});
    EXPECT_EQ(a.crop_across, -1);
    // At the left edge the preview is red; far right it is blue.
    EXPECT_EQ(a.crop_view.pixels[0], 255);
    update(s, Msg{Acc_Crop_Set{Crop_Field::Across, 1}});
    // Row 80, last column, blue channel: the square now covers columns 100 to 399, so its right
    // edge lies in the blue half.
    EXPECT_EQ(a.crop_view.pixels[(160 * 80 + 159) * 4 + 2], 255);

    // A drag by the preview's whole width at zoom 2 moves across by 2 × side / (W − side).
    update(s, Msg{Acc_Crop_Set{Crop_Field::Zoom, 2}});
    update(s, Msg{Acc_Crop_Set{Crop_Field::Across, 0}});
    // 220 is the size the view draws the preview at, so the movement below is a tenth of the
    // preview's width.
    veska::Pointer_At at{.pos = {10, 10}, .size = {220, 220}, .held = true};
    update(s, Msg{Acc_Crop_Drag{at}});
    EXPECT_EQ(a.crop_across, 0) << "the first held report only records the position";
    at.pos.x = 10 + 220 * 0.1f;
    update(s, Msg{Acc_Crop_Drag{at}});
    // At zoom 2 the side is 150 and the room across is 400 - 150 = 250. A tenth of the preview is
    // 15 source pixels, and 2 × 15 / 250 = 0.12. It is negative because the picture follows the
    // pointer: dragging right moves the square left.
    EXPECT_NEAR(a.crop_across, -0.1f * 2 * 150 / 250, 1e-4);
    at.held = false;
    update(s, Msg{Acc_Crop_Drag{at}});
    EXPECT_FALSE(a.crop_dragging);
}

// ---- AccountsService on a stand-in system bus ----

struct Accounts_Bus : ::testing::Test {
    // The order matters: members are destroyed in reverse, so the address variable goes first,
    // then the peer, then the bus it is connected to, and last the folder that holds the peer's
    // log.
    testkit::Temp_Dir dir{"accounts-bus"};
    std::optional<testkit::Dbus_Session> bus;
    std::optional<testkit::Process> peer;
    std::optional<Env> address;

    void start(const std::string& params = "{\"user\": \"tester\", \"uid\": 1000, \"name\": \"Old Name\"}") {
        auto b = testkit::start_dbus_system();
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        address.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus->address);
        auto tmpl = testkit::source_dir() / "apps/veska_settings/panes/accounts/tests/accounts_peer.py";
        auto p = testkit::start_dbusmock({.address = bus->address,
                                          .system = true,
                                          .name = "org.freedesktop.Accounts",
                                          .tmpl = tmpl.string(),
                                          .parameters = params,
                                          .log = dir.path / "peer.log"});
        ASSERT_TRUE(p) << p.error();
        peer = std::move(*p);
        // The peer needs a moment after its start before it owns its name and answers. Without
        // this wait the first call of a test could find no service; when the time runs out, the
        // peer's log is shown.
        ASSERT_TRUE(
            testkit::wait_for([] { return !accounts_object("tester").empty(); }, std::chrono::milliseconds(20000)))
            << peer->log_text();
    }
    // The first argument of every call of `method` the user's object took.
    std::vector<std::string> calls(const std::string& method) {
        // The path ends in the uid from the parameters of `start`, 1000. The mock keeps a record
        // of the calls each object took, and this asks for those of one method.
        std::string out = capture(
            "busctl --system --json=short call org.freedesktop.Accounts "
            "/org/freedesktop/Accounts/User1000 org.freedesktop.DBus.Mock GetMethodCalls s " +
            method);
        json::Doc doc(out);
        std::vector<std::string> got;
        // In busctl's JSON "data" is the list of return values, and the first is the array of
        // calls. Each call is a pair of time and arguments, and each argument is a variant object
        // whose value is again under "data"; hence index 1, then 0, in the loop.
        yyjson_val* list = yyjson_arr_get(yyjson_obj_get(doc.root(), "data"), 0);
        std::size_t i, n;
        yyjson_val* call;
        yyjson_arr_foreach(list, i, n, call) {
            yyjson_val* arg = yyjson_arr_get(yyjson_arr_get(call, 1), 0);
            got.push_back(json::str(arg, "data"));
        }
        return got;
    }
};

TEST_F(Accounts_Bus, RealNameAfterThePause) {
    start();
    State s;
    Runtime rt(s, update);
    // Lets the read below through, as no read was started in this test.
    s.accounts.acc_gen = 1;
    rt.send(read_of({me}, 1));
    // Three keys quickly: one call, with the whole name, after the pause.
    for (const char* typed : {"O", "O'B", "O'Brien"}) {
        veska::text_set(s.accounts.name_text, typed);
        rt.send(Msg{Acc_Name{}});
        // The clock is moved by hand, so nothing really waits. The keys fall at 0, 200 and 400 ms,
        // and the last delay is due at 1000.
        rt.now_ms += 200;
    }
    ASSERT_EQ(rt.delays.size(), 3u);
    EXPECT_EQ(rt.delays.back().at_ms, 400 + 600);
    // All three delays are delivered, but the first two carry generations that later keys have
    // overtaken, so only the third leads to a call.
    for (auto& d : rt.delays) rt.send_box(d.msg);
    rt.delays.clear();
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(calls("SetRealName"), std::vector<std::string>{"O'Brien"});
}

TEST_F(Accounts_Bus, ClosingAtOnceStillSaves) {
    start();
    State s;
    Runtime rt(s, update);
    s.accounts.acc_gen = 1;
    rt.send(read_of({me}, 1));
    // Quotes, a semicolon and `$(true)` would be changed or run if the name passed through a
    // shell. It has to arrive byte for byte, the two-byte ë included.
    veska::text_set(s.accounts.name_text, "Zoë \"Z\" O'Brien; $(true)");
    rt.send(Msg{Acc_Name{}});
    rt.send(Msg{Close_Requested{}});
    // Checked without settling first: closing must have written the name and waited for the answer
    // by the time the message is handled, since the program may end right after.
    EXPECT_EQ(calls("SetRealName"), std::vector<std::string>{"Zoë \"Z\" O'Brien; $(true)"});
    // The pause then ends with nothing more to send.
    for (auto& d : rt.delays) rt.send_box(d.msg);
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(calls("SetRealName").size(), 1u);
}

TEST_F(Accounts_Bus, PictureCroppedScaledAndHandedOn) {
    start();
    fs::path face = dir.path / ".face", photo = dir.path / "photo.png";
    auto png = veska::image_encode_png(halves(400, 300));
    ASSERT_TRUE(png);
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    // A link planted at ".face" is replaced, and what it pointed at stays.
    std::ofstream(dir.path / "kept") << "kept";
    fs::create_symlink(dir.path / "kept", face);

    // Gives side 300 at x = 100, so the square covers columns 100 to 399. Red ends at column 199,
    // a third of the way in, which is about column 171 of the 512 stored.
    Crop_Square sq = crop_box(400, 300, 1, 1, 0);
    EXPECT_EQ(picture_store(photo.string(), int(sq.x), int(sq.y), int(sq.side), face.string(), "tester"),
              Picture_Problem::None);
    // Writing through the link would have left it in place and overwritten "kept"; both are
    // checked.
    EXPECT_FALSE(fs::is_symlink(face));
    EXPECT_EQ(slurp(dir.path / "kept"), "kept");
    // A second program reads the stored file, so the size does not rest only on this project's own
    // decoder.
    testkit::Run_Result probe = testkit::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height", "-of", "csv=p=0", face.string()});
    EXPECT_EQ(probe.output, "512,512\n");
    auto stored = picture_file(face.string());
    ASSERT_TRUE(stored);
    // The square at the right edge: its first third red, the rest blue.
    EXPECT_EQ(stored->pixels[(256 * 512 + 10) * 4 + 0], 255) << "red on its left";
    EXPECT_EQ(stored->pixels[(256 * 512 + 200) * 4 + 2], 255) << "blue from a third in";
    EXPECT_EQ(calls("SetIconFile"), std::vector<std::string>{face.string()});

    // A playlist named as a picture, pulling in another file: refused, nothing handed on.
    fs::path playlist = dir.path / "me.png";
    // The name says PNG and the content does not. A decoder that went by content and followed the
    // entry would open photo.png, which is a valid picture, so the refusal has to come from
    // looking at what this file is.
    std::ofstream(playlist) << "#EXTM3U\n#EXTINF:1,\nfile://" << photo.string() << "\n";
    EXPECT_EQ(picture_store(playlist.string(), 0, 0, 100, face.string(), "tester"), Picture_Problem::Unreadable);
    EXPECT_EQ(picture_store("/proc/self/environ", 0, 0, 100, face.string(), "tester"), Picture_Problem::Unreadable);
    // Still the one call from the first picture: a source that cannot be read must not reach the
    // daemon.
    EXPECT_EQ(calls("SetIconFile").size(), 1u);

    // Removing: the file goes, and the daemon is told of an empty path.
    EXPECT_EQ(picture_store("", 0, 0, 0, face.string(), "tester"), Picture_Problem::None);
    EXPECT_FALSE(fs::exists(face));
    EXPECT_EQ(calls("SetIconFile"), (std::vector<std::string>{face.string(), ""}));
}

TEST_F(Accounts_Bus, DaemonRefusingThePicture) {
    start("{\"user\": \"tester\", \"uid\": 1000, \"refuse\": true}");
    fs::path face = dir.path / ".face", photo = dir.path / "photo.png";
    auto png = veska::image_encode_png(halves(64, 64));
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    // The file is written before the daemon is asked, so its refusal is reported but does not undo
    // the picture.
    EXPECT_EQ(picture_store(photo.string(), 0, 0, 64, face.string(), "tester"), Picture_Problem::Not_Taken);
    EXPECT_TRUE(fs::exists(face)) << "kept here all the same";
    // With no object for "stranger" there is nobody to hand the picture to, and that counts as
    // success, unlike a refusal.
    EXPECT_EQ(picture_store(photo.string(), 0, 0, 64, face.string(), "stranger"), Picture_Problem::None)
        << "an account the daemon doesn't know keeps the file only";
}

}  // namespace

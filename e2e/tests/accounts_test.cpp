// The Accounts pane end to end: tanvo-settings in the software compositor over passwd and
// group files of the test's own, with an AccountsService stand-in (a dbusmock template) on a
// private system bus. A reader on the accessibility bus finds the name field; the click and
// the keys go through the compositor's seat, and the stand-in receives the new name.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "apps/json/json.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/services.hpp"
#include "veska/picture/image.hpp"

namespace accounts_test {

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The name of the account that runs the test, or an empty string when the lookup fails; both tests
// stop on an empty one. The fields of pw point into buf, so the name is copied into the returned
// string before buf goes away.
std::string login_name() {
    std::vector<char> buf(16384);
    passwd pw{}, *found = nullptr;
    // getpwuid_r returns 0 with a null result when the uid simply has no entry, so the return code
    // alone would not catch that case.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
    return pw.pw_name;
}

}  // namespace

TEST(Accounts_End_To_End, TheNameTypedReachesAccountsService) {
    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    auto system = testkit::start_dbus_system();
    ASSERT_TRUE(system) << system.error();
    testkit::Temp_Dir place{"accounts-e2e"};
    const std::string me = login_name();
    ASSERT_FALSE(me.empty());

    auto peer = testkit::start_dbusmock(
        {.address = system->address,
         .system = true,
         .name = "org.freedesktop.Accounts",
         .tmpl = (testkit::source_dir() / "apps/veska_settings/panes/accounts/tests/accounts_peer.py").string(),
         .parameters = "{\"user\": \"" + me + "\", \"uid\": 1000, \"name\": \"Old Name\"}",
         .log = place.path / "peer.log"});
    ASSERT_TRUE(peer) << peer.error();
    const std::vector<std::string> sys_env = {"DBUS_SYSTEM_BUS_ADDRESS=" + system->address};
    auto calls = [&] {
        auto r = testkit::run(
            {"busctl", "--system", "--json=short", "call", "org.freedesktop.Accounts",
             "/org/freedesktop/Accounts/User1000", "org.freedesktop.DBus.Mock", "GetMethodCalls", "s", "SetRealName"},
            sys_env);
        json::Doc doc(r.output);
        std::vector<std::string> got;
        // The yyjson getters accept null and the loop over a null array runs zero times, so a
        // reply without a data array gives an empty list, just as no calls would.
        yyjson_val* list = yyjson_arr_get(yyjson_obj_get(doc.root(), "data"), 0);
        std::size_t i, n;
        yyjson_val* call;
        yyjson_arr_foreach(list, i, n, call) {
            got.push_back(json::str(yyjson_arr_get(yyjson_arr_get(call, 1), 0), "data"));
        }
        return got;
    };
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            return calls().empty() &&
                   testkit::run({"busctl", "--system", "status", "org.freedesktop.Accounts"}, sys_env).status == 0;
        },
        std::chrono::seconds(20)))
        << peer->log_text();

    // The user is given uid 1000 whatever uid runs the test. "Old Name,,," is a full comment
    // field, whose name part ends at the first comma. Ann is the single other account that the
    // text "One other person" counts. Each temporary stream closes at the end of its statement, so
    // the files are complete before the program starts.
    std::ofstream(place.path / "passwd") << me << ":x:1000:1000:Old Name,,,:/home/me:/bin/bash\n"
                                         << "ann:x:1001:1001:Ann Smith:/home/ann:/bin/bash\n";
    // Membership of sudo is what the administrator wording awaited below rests on.
    std::ofstream(place.path / "group") << "sudo:x:27:" << me << "\n";
    // The picture the row shows: a red square.
    std::vector<std::uint8_t> red(64 * 64 * 4);
    // Four bytes a pixel: only the first and the last are set to 255, green and blue stay 0, which
    // makes opaque red.
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    auto png = veska::image_encode_png(*veska::image_from_rgba(64, 64, red));
    ASSERT_TRUE(png);
    std::ofstream(fs::path(env("HOME")) / ".face", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-settings").string(), "--page=accounts"},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + a11y->session.address,
         "DBUS_SYSTEM_BUS_ADDRESS=" + system->address, "TANVO_PASSWD_FILE=" + (place.path / "passwd").string(),
         "TANVO_GROUP_FILE=" + (place.path / "group").string(), "VESKA_A11Y_DEBUG=1"},
        error))
        << error;
    auto heard = hear_settings(*s, a11y->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    // A reference into heard, which therefore has to stay alive until the disconnect at the end.
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    // Read and shown: the user's account, the other one, and the picture.
    std::vector<Seen> all;
    const std::string signed_in =
        me + ". An administrator: you can install software and change settings for the whole machine.";
    // All three names must be present in the same reading of the tree. That reading stays in all,
    // and the checks and the field search below use it without asking again.
    ASSERT_TRUE(wait_tree(c, *app, all,
                          [&](const std::vector<Seen>& now) {
                              return named(now, "", signed_in) &&
                                     named(now, "", "One other person has an account here.") &&
                                     named(now, "", "Your picture");
                          }))
        << listing(all) << s->log();
    EXPECT_TRUE(named(all, "", "Ann Smith")) << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    // This capture is the baseline for the later pixel comparison, so it is taken once the window
    // has settled and before any input.
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_png(*before, artifact_dir() / "settings-accounts.png"));
    std::printf("capture of the Accounts pane: %s\n", (artifact_dir() / "settings-accounts.png").c_str());
    // The picture row: the red face drawn as a circle.
    EXPECT_GT(count_like(*before, 262, 0, 700, before->h, {255, 0, 0, 255}, 30), 1500)
        << keep(*before, "settings-accounts-failed.png");

    // A click in the name field, its text selected whole, and a new name typed over it.
    // The field, not the row's title of the same name: the one that is no label.
    const Seen* field = nullptr;
    // field points into all, so all must not be read anew before the click.
    for (const Seen& e : all)
        if (e.name == "Your name" && e.role != "label" && e.role != "static") field = &e;
    ASSERT_NE(field, nullptr) << listing(all);
    // The returned box is kept because the same rectangle is compared before and after the typing.
    auto box = click_seen(*s, *win, c, *field);
    ASSERT_TRUE(box);
    const auto [fx, fy, fw, fh] = *box;
    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+a"));
    // The name holds a space, an apostrophe and a letter of two UTF-8 bytes; sending it as hex
    // keeps it one plain word in the seat command.
    const std::string typed = "Séamus O'Brien";
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + comptest::hex_of(typed)));

    // No Enter is sent: the program has to save by itself after the typing.
    ASSERT_TRUE(testkit::wait_for([&] { return !calls().empty(); }, std::chrono::seconds(30)))
        << s->log() << keep(*capture_window(*s, win->id), "settings-accounts-failed.png");
    // The whole list is compared, so a save of a half-typed name ahead of the full one fails here,
    // as does a repeated call already recorded.
    EXPECT_EQ(calls(), std::vector<std::string>{typed});
    auto after = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(p, *before, fx, fy, fw, fh) > 40; });
    ASSERT_TRUE(after);
    write_png(*after, artifact_dir() / "settings-accounts-named.png");
    // Checked again on the picture in hand, since having a picture does not by itself show that
    // the condition was met.
    EXPECT_GT(count_changed(*after, *before, fx, fy, fw, fh), 40) << keep(*after, "settings-accounts-failed.png");
    dbus::disconnect(heard->reader);
}

TEST(Accounts_End_To_End, WithoutTheAccountsServiceTheRowsSayWhoAndThatTheNameWasNotSaved) {
    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    testkit::Temp_Dir place{"accounts-e2e-alone"};
    const std::string me = login_name();
    ASSERT_FALSE(me.empty());
    // A passwd file that leaves the running user out (as root, or a directory service's
    // account, would be): the row still names them, from the password database.
    std::ofstream(place.path / "passwd") << "ann:x:1001:1001:Ann Smith:/home/ann:/bin/bash\n";
    // Only Ann is in sudo, so the running user gets no administrator rights from this file.
    std::ofstream(place.path / "group") << "sudo:x:27:ann\n";

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    // The system bus address names a socket inside the test's own folder that nothing creates, so
    // connecting fails and the machine's real accounts service is never reached.
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-settings").string(), "--page=accounts"},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + a11y->session.address,
         "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (place.path / "no-system-bus").string(),
         "TANVO_PASSWD_FILE=" + (place.path / "passwd").string(), "TANVO_GROUP_FILE=" + (place.path / "group").string(),
         "VESKA_A11Y_DEBUG=1"},
        error))
        << error;
    auto heard = hear_settings(*s, a11y->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    std::vector<Seen> all;
    // Root counts as an administrator without being in the group, so the expected sentence depends
    // on the uid the test runs under.
    const std::string kind =
        getuid() == 0 ? ". An administrator: you can install software and change settings for the whole machine."
                      : ". A standard account: changing things for the whole machine asks an administrator first.";
    ASSERT_TRUE(wait_tree(c, *app, all, [&](const std::vector<Seen>& now) { return named(now, "", me + kind); }))
        << listing(all) << s->log();

    const Seen* field = nullptr;
    for (const Seen& e : all)
        if (e.name == "Your name" && e.role != "label" && e.role != "static") field = &e;
    ASSERT_NE(field, nullptr) << listing(all);
    ASSERT_TRUE(click_seen(*s, *win, c, *field));
    const std::string id = "id:" + std::to_string(win->id);
    // The old text is not selected first, because only the failure message is checked here, not
    // the resulting name.
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + comptest::hex_of("Ann Other")));
    const std::string said = "Your name couldn't be saved: the accounts service (AccountsService) isn't running here.";
    // This reads the tree into all again, after which field no longer points at anything valid.
    ASSERT_TRUE(wait_tree(
        c, *app, all, [&](const std::vector<Seen>& now) { return named(now, "", said); }, std::chrono::seconds(30)))
        << listing(all) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    // The picture is only kept for looking at; a failed capture does not fail the test.
    if (auto shot = capture_window(*s, win->id)) write_png(*shot, artifact_dir() / "settings-accounts-unsaved.png");
    dbus::disconnect(heard->reader);
}

}  // namespace accounts_test

// The update step on an injected clock: submitting, refusals and their pauses, choices,
// the power confirmation and leaving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_greeter/accounts/accounts.hpp"
#include "apps/veska_greeter/greetd/greetd.hpp"
#include "apps/veska_greeter/update/update.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_greeter {
namespace {

// Nanoseconds handed out by fake_now. The value moves only when a test adds to it, so pauses and
// the leave delay are checked to the nanosecond without sleeping.
std::int64_t fake_ns = 0;
std::int64_t fake_now() {
    return fake_ns;
}
std::vector<std::string> two_outputs() {
    return {"HEADLESS-1", "HEADLESS-2"};
}

// Every test starts from its own State, with the clock and the output list replaced. Commands
// returned by update are only looked at, so the tests play the worker themselves: they send
// Login_Asks, Login_Says and Login_Done by hand where a running login job would.
struct Update : ::testing::Test {
    testkit::Temp_Dir state_dir;
    testkit::Env_Guard env;
    void SetUp() override {
        g_now = fake_now;
        g_outputs = two_outputs;
        fake_ns = 1'000'000'000'000;
        // A global that a started login sets to true, so without this reset one test's login would
        // show through in the next.
        g_started = false;
        // Puts the remembered last login into a directory of the test's own, so the tests neither
        // read nor overwrite the one of the user running them.
        env.set("XDG_STATE_HOME", state_dir.path.string());
    }
    void TearDown() override {
        g_now = monotonic_raw_ns;
        // A test may end with a login still open. Cancelled takes it through login_done, which
        // releases the Login without counting a refusal, setting an error or writing a last login.
        if (s.login) update(s, Msg{msg::Login_Done{Login_Result::Cancelled, "", ""}});
    }
    State s = make_state();
    static State make_state() {
        State s;
        s.sessions = {{"tanvo", "Tanvo", {"tanvo-session"}, "Tanvo"}, {"other", "Other", {"other"}, ""}};
        s.session = 0;
        // The three accounts cover the three cases of a remembered session: none at all, one that
        // is in the list above (index 1), and one that isn't there.
        s.accounts = {{.user = "ada", .name = "Ada"},
                      {.user = "bo", .name = "Bo", .session = "other"},
                      {.user = "cy", .name = "Cy", .session = "gone"}};
        s.accounts_ready = true;
        return s;
    }
    void type_password(std::string_view pw) { veska::text_set(s.password, pw); }
    veska::Cmd<Msg> step(Msg m) { return update(s, std::move(m)); }
    // One full round of a wrong password. It must not be called while a pause runs, because Submit
    // would then return no job. The ASSERT leaves only this helper when it fails, not the test
    // that called it.
    void refuse() {
        type_password("wrong");
        auto c = step(Msg{msg::Submit{}});
        ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
        step(Msg{msg::Login_Done{Login_Result::Wrong, "ada", ""}});
    }
};

// The first two refusals cost nothing. The loop then makes numbers three to six, which pause for
// 5, 30, 60 and 60 seconds, so the last pair shows that the pause stops growing.
TEST_F(Update, RefusalsPauseFiveThirtyThenSixtySeconds) {
    refuse();
    refuse();
    EXPECT_EQ(s.wait_left, 0);
    EXPECT_EQ(s.error, "That password isn't right");
    const int pauses[] = {5, 30, 60, 60};
    for (int pause : pauses) {
        refuse();
        EXPECT_EQ(s.wait_left, pause);
        // During the pause Submit does nothing, and typing keeps the line.
        type_password("again");
        EXPECT_EQ(step(Msg{msg::Submit{}}).core.kind, veska::Cmd_Kind::None);
        EXPECT_FALSE(s.busy);
        step(Msg{msg::Pw_Changed{}});
        EXPECT_EQ(s.error, "That password isn't right");
        // For the 5 s pause this moves the clock by 4 s and 1 ns. That leaves 999,999,999 ns,
        // which still counts as one second; the next step adds exactly that much and reaches the
        // deadline.
        fake_ns += (pause - 1) * 1'000'000'000ll + 1;
        step(Msg{msg::Tick{}});
        EXPECT_EQ(s.wait_left, 1);  // rounded up
        fake_ns += 999'999'999;
        step(Msg{msg::Tick{}});
        EXPECT_EQ(s.wait_left, 0);
    }
    EXPECT_EQ(s.failures, 6);
    // With the pause over, editing the name clears the refusal text but leaves the count of
    // failures alone.
    step(Msg{msg::Name_Changed{}});
    EXPECT_EQ(s.error, "");
}

// A text that comes with the result wins over the fixed line, and an empty one falls back to it.
// One refusal brings no pause, so the second Submit goes through at once.
TEST_F(Update, GreetdsOwnRefusalTextIsShown) {
    type_password("x");
    step(Msg{msg::Submit{}});
    step(Msg{msg::Login_Done{Login_Result::Wrong, "ada", "Account expired"}});
    EXPECT_EQ(s.error, "Account expired");
    type_password("x");
    step(Msg{msg::Submit{}});
    step(Msg{msg::Login_Done{Login_Result::Failed, "ada", ""}});
    EXPECT_EQ(s.error, "The login couldn't be finished. Try again.");
    EXPECT_EQ(s.failures, 1);  // only Wrong counts
}

TEST_F(Update, SubmitChecksInOrderAndWipesThePassword) {
    // Each row passes all the checks before the one it is named after, so the error it expects
    // also pins down the order. The last row is one character over the 512 that a password may
    // have.
    struct Case {
        const char* name;
        int chosen;
        const char* typed_name;
        std::string password;
        bool preview, no_sessions;
        const char* error;
    };
    const Case cases[] = {
        {"no name", -1, "   ", "pw", false, false, "Type the account's name"},
        {"no password", 0, "", "", false, false, "Type your password"},
        {"no session", 0, "", "pw", false, true, "There's no desktop installed to log in to"},
        {"preview", 0, "", "pw", true, false, "The preview logs nobody in"},
        {"too long", 0, "", std::string(513, 'p'), false, false, "That's longer than any password can be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row, so the error, preview flag or cleared session list of the
        // row before can't decide the result.
        s = make_state();
        s.chosen = c.chosen;
        s.preview = c.preview;
        if (c.no_sessions) s.sessions.clear(), s.session = -1;
        veska::text_set(s.name, c.typed_name);
        type_password(c.password);
        EXPECT_EQ(step(Msg{msg::Submit{}}).core.kind, veska::Cmd_Kind::None);
        EXPECT_EQ(s.error, c.error);
        EXPECT_FALSE(s.busy);
        // Only these two refusals wipe the password. After a missing session, for instance, the
        // typed text stays in the field.
        if (c.preview || c.password.size() > 512) {
            EXPECT_EQ(s.password.len, 0);
        }
    }
}

// With no tile chosen the typed name is used, and the blanks around it are trimmed: "  zed  " logs
// in as "zed". The password moves into the Login and the field is left empty.
TEST_F(Update, ASubmittedLoginRunsAsAJobAndTheTypedNameCounts) {
    s.chosen = -1;
    veska::text_set(s.name, "  zed  ");
    type_password("secret");
    auto c = step(Msg{msg::Submit{}});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(c.core.tag, tag_login);
    EXPECT_TRUE(s.busy);
    ASSERT_TRUE(s.login);
    EXPECT_EQ(s.login->user, "zed");
    EXPECT_EQ(s.login->password.view(), "secret");
    EXPECT_EQ(s.password.len, 0);
    // Busy: no second login, no choosing.
    type_password("x");
    EXPECT_EQ(step(Msg{msg::Submit{}}).core.kind, veska::Cmd_Kind::None);
    step(Msg{msg::Choose{1}});
    EXPECT_EQ(s.chosen, -1);
}

// A typed name keeps the keys until Return leaves it: then the password field takes the
// focus, or the login starts when the password is typed already. A session picked from its
// menu gives the keys back to the field they came from.
TEST_F(Update, ReturnInTheNameFieldMovesOnToThePassword) {
    s.chosen = -1;
    EXPECT_EQ(step(Msg{msg::Name_Submit{}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.error, err_no_name);
    veska::text_set(s.name, "ann");
    step(Msg{msg::Name_Changed{}});
    EXPECT_EQ(s.error, "");
    // Picking session 1 again and again changes nothing after the first time, so the returned tag
    // simply tells which field would get the keys in the current state.
    auto pick_focus = [&] { return step(Msg{msg::Session_Pick{1}}).core.tag; };
    EXPECT_EQ(pick_focus(), key_name_field) << "the name is still being typed";
    auto c = step(Msg{msg::Name_Submit{}});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Focus);
    EXPECT_EQ(c.core.tag, key_password_field);
    EXPECT_TRUE(s.name_given);
    EXPECT_FALSE(s.login);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(pick_focus(), key_password_field);
    step(Msg{msg::Name_Changed{}});  // back in the name, edited
    EXPECT_FALSE(s.name_given);
    // The name counts as not given since the edit, yet a typed password is enough to send the
    // focus to the password field and to make Return in the name start the login.
    type_password("pw");  // reached by Tab
    EXPECT_EQ(pick_focus(), key_password_field);
    c = step(Msg{msg::Name_Submit{}});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(s.login->user, "ann");
    EXPECT_TRUE(s.name_given) << "after a refusal the password field takes the keys again";
}

// Covers both ways a question closes. An empty answer is still handed over as an answer, while
// cancelling only marks the Login, so busy holds until Login_Done arrives. A cancelled login
// leaves no error.
TEST_F(Update, QuestionsOpenAndCloseAndAnEmptyAnswerIsSent) {
    type_password("pw");
    step(Msg{msg::Submit{}});
    step(Msg{msg::Login_Asks{"Code:", false}});
    EXPECT_EQ(s.question.text, "Code:");
    EXPECT_EQ(step(Msg{msg::Submit{}}).core.kind, veska::Cmd_Kind::None);  // a question is open
    step(Msg{msg::Answer_Submit{}});
    EXPECT_TRUE(s.question.text.empty());
    {
        // The answer is read under the Login's own mutex, as the Login is shared with the job that
        // waits for it.
        std::lock_guard lock(s.login->mu);
        EXPECT_TRUE(s.login->answered);
        EXPECT_EQ(s.login->answer.view(), "");
    }
    step(Msg{msg::Login_Asks{"Again:", true}});
    veska::text_set(s.answer, "typed");
    step(Msg{msg::Answer_Cancel{}});
    EXPECT_EQ(s.answer.len, 0);
    EXPECT_TRUE(s.busy);  // until the worker's Login_Done
    {
        std::lock_guard lock(s.login->mu);
        EXPECT_TRUE(s.login->cancelled);
    }
    step(Msg{msg::Login_Says{"Welcome", false}});
    EXPECT_EQ(s.notice.text, "Welcome");
    step(Msg{msg::Login_Done{Login_Result::Cancelled, "ada", ""}});
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.error, "");
}

// Choosing the current tile again keeps a half-typed password, and any other tile wipes it.
// Choosing -1 leaves the session as it was, and a pick outside the two sessions closes the menu
// without changing it.
TEST_F(Update, ChoosingTilesAndSessions) {
    type_password("half");
    step(Msg{msg::Choose{0}});  // already chosen
    EXPECT_EQ(s.password.len, 4);
    step(Msg{msg::Choose{1}});
    EXPECT_EQ(s.password.len, 0);
    EXPECT_EQ(s.session, 1);  // bo's remembered session
    step(Msg{msg::Choose{2}});
    EXPECT_EQ(s.session, 0);  // cy's is not installed: the first
    step(Msg{msg::Choose{-1}});
    EXPECT_EQ(s.chosen, -1);
    EXPECT_EQ(s.session, 0);
    step(Msg{msg::Session_Menu{true}});
    step(Msg{msg::Session_Pick{5}});
    EXPECT_FALSE(s.session_menu);
    EXPECT_EQ(s.session, 0);
    step(Msg{msg::Session_Pick{1}});
    EXPECT_EQ(s.session, 1);
}

TEST_F(Update, AccountsArrivingSelectTheLastUser) {
    // The last login names session "tanvo" while bo's account remembers "other". Ending up at
    // index 1 therefore shows that the account's own session is the one that counts.
    ASSERT_TRUE(last_write("bo", "tanvo", "HEADLESS-2").has_value());
    auto list = s.accounts;
    s = make_state();
    step(Msg{msg::Accounts_Ready{list}});
    EXPECT_EQ(s.chosen, 1);
    EXPECT_EQ(s.session, 1);  // bo's own remembered session
    ASSERT_TRUE(last_write("cy", "", "").has_value());
    step(Msg{msg::Accounts_Ready{list}});
    EXPECT_EQ(s.chosen, 2);
    EXPECT_EQ(s.session, 0);  // cy's session is not installed
    // With listing switched off, or with an empty list as below, no tile is chosen and the name
    // has to be typed.
    s.list_users = false;
    step(Msg{msg::Accounts_Ready{list}});
    EXPECT_EQ(s.chosen, -1);
    s.list_users = true;
    step(Msg{msg::Accounts_Ready{{}}});
    EXPECT_EQ(s.chosen, -1);
}

TEST_F(Update, AStartedSessionIsRememberedAndTheGreeterLeaves300msLater) {
    s.screen = "HEADLESS-2";
    // Choosing bo also switches the session to "other", which is why that id is expected in the
    // last login further down.
    step(Msg{msg::Choose{1}});
    type_password("pw");
    step(Msg{msg::Submit{}});
    step(Msg{msg::Login_Done{Login_Result::Started, "bo", ""}});
    EXPECT_TRUE(g_started);
    EXPECT_TRUE(s.leaving);
    Last_Login last = last_read();
    EXPECT_EQ(last.user, "bo");
    EXPECT_EQ(last.session, "other");
    EXPECT_EQ(last.screen, "HEADLESS-2");
    // 299 ms after the start the greeter still stays; one more millisecond makes exactly 300,
    // which is enough to quit.
    fake_ns += 299'000'000;
    EXPECT_EQ(step(Msg{msg::Leave_Tick{}}).core.kind, veska::Cmd_Kind::None);
    fake_ns += 1'000'000;
    EXPECT_EQ(step(Msg{msg::Leave_Tick{}}).core.kind, veska::Cmd_Kind::Quit);
}

TEST_F(Update, PowerIsConfirmedFirstAndNeverTakenInPreview) {
    step(Msg{msg::Power_Ask{Power_Act::Off}});
    EXPECT_EQ(s.power_ask, Power_Act::Off);
    step(Msg{msg::Power_Dismiss{}});
    EXPECT_EQ(s.power_ask, Power_Act::None);
    step(Msg{msg::Power_Ask{Power_Act::Off}});
    auto c = step(Msg{msg::Power_Confirm{}});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(c.core.tag, tag_power_do);
    // In preview, confirming closes the question just the same but starts no job.
    s.preview = true;
    step(Msg{msg::Power_Ask{Power_Act::Reboot}});
    EXPECT_EQ(step(Msg{msg::Power_Confirm{}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.power_ask, Power_Act::None);
}

// Outside preview, Clear only empties the password and Quit does nothing. In preview the first
// Clear empties the field, and a second one on the empty field quits.
TEST_F(Update, ClearAndQuitInPreviewAndOutside) {
    type_password("pw");
    EXPECT_EQ(step(Msg{msg::Clear{}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.password.len, 0);
    EXPECT_EQ(step(Msg{msg::Clear{}}).core.kind, veska::Cmd_Kind::None);  // not in preview
    EXPECT_EQ(step(Msg{msg::Quit{}}).core.kind, veska::Cmd_Kind::None);
    s.preview = true;
    type_password("pw");
    EXPECT_EQ(step(Msg{msg::Clear{}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(step(Msg{msg::Clear{}}).core.kind, veska::Cmd_Kind::Quit);
    EXPECT_EQ(step(Msg{msg::Quit{}}).core.kind, veska::Cmd_Kind::Quit);
}

}  // namespace
}  // namespace veska_greeter

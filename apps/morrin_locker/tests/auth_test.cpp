// The password path: keysyms to framework keys and text, the buffer the field's edits fill,
// and PAM's verdict through pam_wrapper's stack (pam_matrix for the password, pam_chatty for
// a line shown in between), run in a child of this program with the wrapper preloaded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/morrin_locker/pam/auth.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morrin_locker;

// The message carries the field's whole text, not one keystroke, so update replaces the buffer
// with it: "abc" sent after 600 letters leaves just "abc".
Msg typed(std::string_view text) {
    return Password_Changed{morrin::Secret_Text(text)};
}

TEST(Morrin_Locker_Auth, KeysymsToKeysAndText) {
    using morrin::Key;
    // Both Enter keysyms give one key, and so do the two cases of a letter. Keysyms without a
    // framework key give nullopt, not an error.
    struct Case {
        std::uint32_t sym;
        std::optional<Key> key;
    } cases[] = {
        {0x20, Key::Space},   {0xFF08, Key::Backspace}, {0xFF0D, Key::Enter}, {0xFF8D, Key::Enter},
        {0xFF1B, Key::Escape}, {0xFF50, Key::Home},      {0xFF51, Key::Left},  {0xFF53, Key::Right},
        {0xFF57, Key::End},   {0xFFFF, Key::Delete},    {'a', Key::A},        {'A', Key::A},
        {'z', Key::Z},        {'0', Key::N0},           {'9', Key::N9},       {0xFF52, std::nullopt},  // Up
        {0xFF09, std::nullopt},                                                                     // Tab
        {0xFFB1, std::nullopt},                                                                     // KP_1
    };
    for (const Case& c : cases) EXPECT_EQ(key_of(c.sym), c.key) << std::hex << c.sym;

    morrin::Window w;
    // The window gathers input over all these calls: the text grows to "Aaé", while Enter, Escape
    // and 0x7F add nothing to it although their calls bring a byte.
    apply_key(w, 'A', "A", true);
    apply_key(w, 'a', "a", true);
    apply_key(w, 0xFF0D, "\r", true);
    apply_key(w, 0xFF1B, "\x1b", true);
    apply_key(w, 0x7F, "\x7f", true);
    apply_key(w, 0xE9, "é", true);  // no key, but its text
    EXPECT_EQ(w.input.text, "Aaé") << "control bytes are keys only";
    EXPECT_TRUE(w.input.keys_pressed[std::size_t(Key::Enter)]);
    EXPECT_TRUE(w.input.keys_down[std::size_t(Key::A)]);
    // A release comes with empty text. It clears the key's down flag and sets its released flag,
    // and the lower-case keysym lets go of the same key that 'A' pressed.
    apply_key(w, 'a', "", false);
    EXPECT_FALSE(w.input.keys_down[std::size_t(Key::A)]);
    EXPECT_TRUE(w.input.keys_released[std::size_t(Key::A)]);
    EXPECT_TRUE(w.had_events);
}

TEST(Morrin_Locker_Auth, BufferAndMessagesWithoutPam) {
    // The password buffer is global and not part of State, so a fresh State does not empty it;
    // without this call, text left by an earlier test would reach the first Authenticate.
    pw_clear();
    State s;
    // With an empty buffer the attempt ends in a prompt, not in a refusal.
    s = update(s, Authenticate{});
    EXPECT_EQ(s.message, "Enter your password to unlock");
    s = update(s, typed("x"));
    EXPECT_EQ(s.message, "") << "the first edit clears the message";
    EXPECT_EQ(pw_view(), "x");
    s = update(s, typed(std::string(600, 'p')));
    // The length stops one past the 512 bytes that may go to PAM. An overlong password therefore
    // still counts as overlong, where a cut at 512 would let its first 512 bytes pass as the
    // whole.
    EXPECT_EQ(g_pw_len, 513) << "cut to the buffer's room";
    s = update(s, typed("abc"));
    EXPECT_EQ(pw_view(), "abc");
    for (std::size_t i = 3; i < pw_room; ++i) EXPECT_EQ(g_pw_buf[i], 0) << "the longer text before is zeroed";
}

// The child half: runs with pam_wrapper preloaded and the "tanvo-lock" service of the test.
TEST(Morrin_Locker_Pam_Child, TheCasesOnTheWrappersStack) {
    // In an ordinary run of the whole program the variable is unset and this test skips; the
    // parent test sets it for the child it starts.
    if (!std::getenv("TANVO_TEST_LOCKER_PAM")) GTEST_SKIP() << "run by Morrin_Locker_Auth.PamThroughTheWrapper";
    // 511 letters and "!" make 512 bytes, and the added "3" makes 513. The distinct last
    // characters make a password that lost its final byte differ from the stored one.
    const std::string long512 = std::string(511, 'l') + "!", long513 = long512 + "3";
    struct Case {
        std::string user, typed;
        bool unlocked;
    } cases[] = {
        {"ada", "pw-ada", true},
        {"ada", "wrong", false},
        {"ada", "pw-ad", false},
        {"bo", "pw-ada", false},  // another's password
        {"", "pw-ada", false},    // no account name
        {"long", long512, true},  // 512 bytes reach PAM whole
        {"long513", long513, false},  // 513 are refused before PAM
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " " + std::to_string(c.typed.size()));
        State s;
        s.user = c.user;
        // The typed text goes into the global buffer and the account name travels in State;
        // Authenticate needs both, so the edit has to come first.
        s = update(s, typed(c.typed));
        s = update(s, Authenticate{});
        EXPECT_EQ(s.unlocked, c.unlocked);
        // A wrong password, an empty account name and an overlong password all end in the same
        // message.
        EXPECT_EQ(s.message, c.unlocked ? "" : "Incorrect password");
        EXPECT_EQ(g_pw_len, 0);
        // ASSERT leaves the test at the first byte that is not zero, so one failure does not
        // repeat for the rest of the buffer.
        for (char b : g_pw_buf) ASSERT_EQ(b, 0) << "the buffer is zeroed after every attempt";
    }
}

// Writes a password database and a service file, proves the stack with pamtester, then runs this
// same program again for the child test. The preloaded wrapper takes effect only when a program
// starts, so the checks cannot run in this process.
TEST(Morrin_Locker_Auth, PamThroughTheWrapper) {
    const fs::path matrix = testkit::pam_wrapper_module("pam_matrix"),
                   chatty = testkit::pam_wrapper_module("pam_chatty");
    ASSERT_TRUE(fs::exists(matrix) && fs::exists(chatty) && fs::exists(testkit::pam_wrapper_library()));
    testkit::Temp_Dir dir("locker-pam");
    fs::permissions(dir.path, fs::perms::all);
    const fs::path db = dir.path / "passdb", services = dir.path / "services";
    fs::create_directories(services);
    fs::permissions(services, fs::perms::all);
    const std::string long512 = std::string(511, 'l') + "!";
    // Each line is user:password:service. The long513 entry equals the 513 bytes the child types,
    // so its refusal comes from the length and not from a mismatch. The temporary stream closes at
    // the end of the statement, which puts the text on disk before another process reads it.
    std::ofstream(db) << "ada:pw-ada:tanvo-lock\nbo:pw-bo:tanvo-lock\nlong:" << long512 << ":tanvo-lock\nlong513:"
                      << long512 << "3:tanvo-lock\n";
    fs::permissions(db, fs::perms::all);
    const std::string m = matrix.string() + " passdb=" + db.string();
    // The chatty module comes first and sends one info line, so the conversation has to cope with
    // a message that asks for nothing before the password prompt. Being optional, it leaves the
    // verdict to the required matrix module.
    std::ofstream(services / "tanvo-lock") << "auth optional " << chatty.string() << " num_lines=1 info\n"
                                           << "auth required " << m << "\naccount required " << m << "\n";
    // pamtester on the same stack: the service file is what the locker's checks meet.
    {
        testkit::Env_Guard env;
        env.set_all(testkit::pam_wrapper_env(services));
        env.set("ASAN_OPTIONS", "detect_leaks=0");  // pamtester's own conversation leaks
        // If this passes and the child fails, the fault lies in the locker's side and not in the
        // service file or the database.
        testkit::Run_Result r = testkit::run({"/bin/sh", "-c", "printf 'pw-ada\\n' | pamtester tanvo-lock ada authenticate"});
        EXPECT_EQ(r.status, 0) << r.output;
    }
    testkit::Env_Guard env;
    env.set_all(testkit::pam_wrapper_env(services));
    env.set("TANVO_TEST_LOCKER_PAM", "1");
    std::string out =
        testkit::run({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=Morrin_Locker_Pam_Child.*"}).output;
    // A skipped test is not counted as passed, so looking for a count of 1 also catches a child
    // that skipped its cases or matched no test, which an exit status of 0 would hide.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace

#include "apps/morrin_locker/lock/locker.hpp"

namespace {

TEST(Morrin_Locker_Process, ReadyNoticeArgument) {
    // The number may be written in hex, as 0x4 shows; words and negative numbers count as no
    // descriptor.
    struct Case {
        std::vector<std::string> args;
        std::optional<int> fd;
    } cases[] = {
        {{"morrin-locker"}, std::nullopt},
        {{"morrin-locker", "--ready-fd"}, std::nullopt},  // the last argument
        {{"morrin-locker", "--ready-fd", "3"}, 3},
        {{"morrin-locker", "-x", "--ready-fd", "0x4"}, 4},
        {{"morrin-locker", "--ready-fd", "three"}, std::nullopt},
        {{"morrin-locker", "--ready-fd", "-1"}, std::nullopt},
    };
    for (Case& c : cases) {
        std::vector<char*> argv;
        // The pointers lead into the strings of c.args, which must outlive argv. No null pointer
        // ends this argv, so ready_fd_of has to stay within the count: with the flag last, at
        // index 1 of 2, there is no value to read.
        for (std::string& a : c.args) argv.push_back(a.data());
        EXPECT_EQ(morrin_locker::ready_fd_of(int(argv.size()), argv.data()), c.fd) << c.args.size();
    }
    // One line feed, then the descriptor is closed.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string n = std::to_string(fds[1]);
    std::vector<std::string> args{"morrin-locker", "--ready-fd", n};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    morrin_locker::tell_ready(int(argv.size()), argv.data());
    char buf[4];
    // The buffer has room for four bytes, so a result of 1 shows that a single byte was written.
    // The test never closes fds[1] itself: if tell_ready left it open, the second read would block
    // instead of returning 0.
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], '\n');
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 0) << "the writing end is closed";
    ::close(fds[0]);
}

}  // namespace

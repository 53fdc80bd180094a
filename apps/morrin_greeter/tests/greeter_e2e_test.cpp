// The greeter in the compositor's login mode against the greetd stand-in: the fixture
// accounts and sessions under a root of the test's own, the login screen captured and kept,
// the password typed and Enter pressed through the seat word; greetd gets the create, answer
// and start requests and the greeter ends with status 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sstream>
#include <thread>

#include "apps/veska_greeter/testing/greetd_peer.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/memscan.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The accounts and sessions of the tests, under a root of their own.
void write_fixtures(const fs::path& root) {
    // root's id 0 is below the range offered, so ada comes first and is the account selected at
    // start. Her GECOS commas show that only the part before the first one is displayed.
    e2e::write_file(root / "etc/passwd",
                    "root:x:0:0:root:/root:/bin/bash\nada:x:1000:1000:Ada Lovelace,,,:/home/ada:/bin/bash\n"
                    "bo:x:1001:1001:Bo Berg:/home/bo:/bin/bash\n");
    e2e::write_file(root / "usr/share/wayland-sessions/sway.desktop", "[Desktop Entry]\nName=Sway\nExec=sway\n");
    // Named "Tanvo (Wayland)" once the folder's suffix is added, so it is the default wherever
    // readdir puts it beside Sway. The %U is a field code and is dropped from the command.
    e2e::write_file(root / "usr/share/wayland-sessions/tanvo.desktop",
                    "[Desktop Entry]\nName=Tanvo\nExec=tanvo-session --wayland %U\n");
}

std::optional<e2e::Session> login_screen(std::string& why, const fs::path& root, const fs::path& greetd_socket) {
    return e2e::start_session(why, {.args = {"--login", "--", (e2e::bin_dir() / "morrin-greeter").string()},
                                    .env = {"GREETD_SOCK=" + greetd_socket.string(),
                                            "TANVO_GREETER_ROOT=" + root.string()}});
}

// The login screen once drawn: the clock's light ink at the top, the account's name in the middle.
std::optional<compipc::Picture> drawn(e2e::Session& s) {
    std::optional<compipc::Picture> shot;
    testkit::wait_for([&] {
        auto p = compipc::capture(s.ipc, "output HEADLESS-1");
        if (!p) return false;
        shot = std::move(*p);
        // Two areas, each the middle half of the width: the top third for the clock and the third
        // below it for the name. In a picture of 1280x800 they start at x 320 and are 640 wide and
        // 266 high. Both must hold enough ink, so a frame with only the clock drawn does not
        // count.
        return e2e::count_like(*shot, shot->w / 4, 0, shot->w / 2, shot->h / 3, {244, 239, 230, 255}, 40) > 1500 &&
               e2e::count_like(*shot, shot->w / 4, shot->h / 3, shot->w / 2, shot->h / 3, {244, 239, 230, 255}, 40) >
                   100;
    }, 60s);
    return shot;
}

// Repeats the command until the compositor accepts it or 10 seconds pass. It stops at the first
// success, so text that was accepted is not typed twice.
bool seat(e2e::Session& s, const std::string& c) {
    return testkit::wait_for([&] { return compipc::command(s.ipc, c).has_value(); }, 10s);
}

// The login is refused on purpose: the greeter then stays on its screen and its memory can be
// searched, whereas a login that succeeds ends the process.
TEST(Morrin_Greeter_End_To_End, ARefusedLoginLeavesNoCopyOfThePassword) {
    testkit::Temp_Dir root("greeter-root");
    write_fixtures(root.path);
    auto greetd = veska_greeter::testing::start_greetd(
        {"recv", R"(send {"type":"auth_message","auth_message_type":"secret","auth_message":"Password:"})", "recv",
         R"(send {"type":"error","error_type":"auth_error","description":"no"})"});
    ASSERT_TRUE(greetd);
    std::string why;
    auto s = login_screen(why, root.path, greetd->socket);
    ASSERT_TRUE(s) << why;
    ASSERT_TRUE(drawn(*s)) << s->comp->log();
    // An unusual text, so that a match in the greeter's memory can hardly be anything but the
    // password.
    const std::string password = "Zq9-greeter-marker";
    // The command is one line of words, so the text travels as hex; spaces and quotes in it could
    // otherwise split or end the argument.
    ASSERT_TRUE(seat(*s, "seat type-in focused " + comptest::hex_of(password))) << s->comp->log();
    ASSERT_TRUE(seat(*s, "seat key-in focused Return")) << s->comp->log();
    // "Authentication failed" in red under the field.
    std::optional<compipc::Picture> shot;
    // The red message is the sign that the attempt is over. A search before that could find the
    // password while it is still rightly in use. The area is the full width of the middle third.
    ASSERT_TRUE(testkit::wait_for([&] {
        auto p = compipc::capture(s->ipc, "output HEADLESS-1");
        if (!p) return false;
        shot = std::move(*p);
        return e2e::count_like(*shot, 0, shot->h / 3, shot->w, shot->h / 3, {255, 107, 107, 255}, 40) > 40;
    }, 30s)) << (shot ? e2e::keep(*shot, "morrin_greeter_refused.png") : "") << s->comp->log();
    e2e::keep(*shot, "morrin_greeter_refused.png");
    // The greeter is the compositor's one child.
    std::istringstream kids(files::read_small_file(
        "/proc/" + std::to_string(s->comp->proc.pid) + "/task/" + std::to_string(s->comp->proc.pid) + "/children",
        4096));
    // Stays 0 when the list of children is empty, and the assertion below then stops the test
    // before a wrong process is searched.
    int greeter = 0;
    kids >> greeter;
    ASSERT_GT(greeter, 0);
    // A control: this text is on the screen, so it must be somewhere in the process. Without a hit
    // here, finding no password would prove nothing.
    EXPECT_GT(testkit::copies_in(greeter, "Authentication failed").unlocked, 0) << "the scan reads the greeter";
    // Copies in locked and in unlocked memory both count; being kept out of swap does not excuse
    // one that is left over.
    testkit::Copies left = testkit::copies_in(greeter, password);
    EXPECT_EQ(left.locked + left.unlocked, 0) << (left.where.empty() ? "" : left.where.front());
}

// The whole way of a login that succeeds, with no account or session picked, so that the frames
// also show which ones are selected at start.
TEST(Morrin_Greeter_End_To_End, LogsInThroughTheSeat) {
    testkit::Temp_Dir root("greeter-root");
    e2e::write_file(root.path / "etc/passwd",
                    "root:x:0:0:root:/root:/bin/bash\nada:x:1000:1000:Ada Lovelace,,,:/home/ada:/bin/bash\n"
                    "bo:x:1001:1001:Bo Berg:/home/bo:/bin/bash\n");
    e2e::write_file(root.path / "usr/share/wayland-sessions/sway.desktop", "[Desktop Entry]\nName=Sway\nExec=sway\n");
    e2e::write_file(root.path / "usr/share/wayland-sessions/tanvo.desktop",
                    "[Desktop Entry]\nName=Tanvo\nExec=tanvo-session --wayland %U\n");
    // Three frames are read: the create, the answer to the secret question and the start. The last
    // success is what lets the greeter end.
    auto greetd = veska_greeter::testing::start_greetd(
        {"recv", R"(send {"type":"auth_message","auth_message_type":"secret","auth_message":"Password:"})", "recv",
         R"(send {"type":"success"})", "recv", R"(send {"type":"success"})"});
    ASSERT_TRUE(greetd);
    std::string why;
    auto s = e2e::start_session(why, {.args = {"--login", "--", (e2e::bin_dir() / "morrin-greeter").string()},
                                      .env = {"GREETD_SOCK=" + greetd->socket.string(),
                                              "TANVO_GREETER_ROOT=" + root.path.string()}});
    ASSERT_TRUE(s) << why;
    // The login screen: the clock's light ink at the top, the account's name in the middle.
    std::optional<compipc::Picture> shot;
    // Typing has to wait for the screen, as the text goes to whatever has the focus. The last
    // picture is kept outside the lambda so that a failure can save it.
    ASSERT_TRUE(testkit::wait_for([&] {
        auto p = compipc::capture(s->ipc, "output HEADLESS-1");
        if (!p) return false;
        shot = std::move(*p);
        return e2e::count_like(*shot, shot->w / 4, 0, shot->w / 2, shot->h / 3, {244, 239, 230, 255}, 40) > 1500 &&
               e2e::count_like(*shot, shot->w / 4, shot->h / 3, shot->w / 2, shot->h / 3, {244, 239, 230, 255}, 40) >
                   100;
    }, 60s)) << (shot ? e2e::keep(*shot, "morrin_greeter_failed.png") : "") << s->comp->log();
    e2e::keep(*shot, "morrin_greeter_login.png");

    // Hides the function of the same name and takes `s` by reference, so the calls below pass the
    // command alone.
    auto seat = [&](const std::string& c) {
        return testkit::wait_for([&] { return compipc::command(s->ipc, c).has_value(); }, 10s);
    };
    const std::string password = "pw \"q\\";
    ASSERT_TRUE(seat("seat type-in focused " + comptest::hex_of(password))) << s->comp->log();
    ASSERT_TRUE(seat("seat key-in focused Return")) << s->comp->log();
    // Waits up to 30 seconds for the compositor, which ends after its login screen does. The
    // frames are read after that, so the start request has already been sent.
    const int status = s->comp->wait_exit(30000);
    auto texts = greetd->texts();
    // Fatal, because the lines below index all three frames.
    ASSERT_EQ(texts.size(), 3u) << s->comp->log();
    EXPECT_EQ(texts[0], R"({"type":"create_session","username":"ada"})");
    EXPECT_EQ(texts[1], R"({"type":"post_auth_message_response","response":"pw \"q\\"})");
    // Tanvo's command and not Sway's, without its %U: default_session chose it and exec_words
    // split it.
    EXPECT_EQ(texts[2], R"({"type":"start_session","cmd":["tanvo-session","--wayland"],"env":[]})");
    // A negative value is no wait status, so it is ruled out before the macros read it; WIFEXITED
    // then rules out an end by signal.
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->comp->log();
    EXPECT_TRUE(s->comp->log_has("the login screen ended (status 0)")) << s->comp->log();
}

}  // namespace

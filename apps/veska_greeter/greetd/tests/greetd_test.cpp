// The greetd conversation against the stand-in: what is sent, byte for byte, and what the
// job posts, for every road through the protocol.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "apps/veska_greeter/greetd/greetd.hpp"
#include "apps/veska_greeter/testing/greetd_peer.hpp"
#include "testkit/env.hpp"
#include "veska/run/mailbox.hpp"

namespace veska_greeter {
namespace {

using testing::frame;

// The id becomes XDG_SESSION_DESKTOP, the last field XDG_CURRENT_DESKTOP and the words the cmd
// array, so a change here must be matched in start_request.
const Session fixture_session{"tanvo", "Tanvo", {"tanvo-session", "--login"}, "Tanvo"};
constexpr std::string_view start_request =
    R"({"type":"start_session","cmd":["tanvo-session","--login"],"env":["XDG_SESSION_TYPE=wayland","XDG_SESSION_DESKTOP=tanvo","XDG_CURRENT_DESKTOP=Tanvo"]})";

// The argument goes in as raw JSON, so the caller brings the quotes: "null" gives a bare null,
// while "\"hunter2\"" gives a string.
std::string response(std::string_view quoted) {
    return std::string(R"({"type":"post_auth_message_response","response":)") + std::string(quoted) + "}";
}
std::string asks(std::string_view kind, std::string_view text) {
    return std::string(R"(send {"type":"auth_message","auth_message_type":")") + std::string(kind) +
           R"(","auth_message":")" + std::string(text) + "\"}";
}

// What one conversation posted, in order: "Asks:TEXT:visible", "Says:TEXT:error", and last
// "Done:RESULT:TEXT".
struct Talk {
    std::vector<std::string> posts;
    // Counts the Login_Done posts, and converse adds one for every message found after the job
    // ended, so exactly 1 means one Login_Done with nothing behind it.
    int done = 0;
    Login_Result result = Login_Result::Failed;
    std::string user;
    std::chrono::milliseconds stop_to_done{0};  // from the stop to the end of the job
};

struct Options {
    std::vector<std::string> answers;  // given to the questions in turn; past the end: cancel
};

// Runs login_work on a thread of its own while this thread plays the update step: it drains the
// mailbox, records each post as text and answers questions from the options. The record stays the
// caller's, who may free it on return because the worker has been joined by then.
Talk converse(Login* l, const Options& o = {}) {
    Talk run;
    auto job = std::make_shared<veska::Job>();
    job->mailbox = std::make_shared<veska::Mailbox>();
    // Only the pointer travels in the job's data, so the record must outlive the worker thread.
    job->data = veska::job_data(Login_Ref{l});
    std::thread worker([&] { login_work(*job); });
    std::size_t next_answer = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run.done == 0 && std::chrono::steady_clock::now() < deadline) {
        for (veska::Mail& m : veska::mailbox_take(*job->mailbox)) {
            Msg* got = veska::msg_get<Msg>(m.msg);
            if (!got) continue;
            if (auto* a = std::get_if<msg::Login_Asks>(&got->v)) {
                // The text is kept as it came, so the question "Code:" is recorded as
                // "Asks:Code::hidden", with two colons.
                run.posts.push_back("Asks:" + a->text + (a->visible ? ":visible" : ":hidden"));
                // With answers {"123456", ""} the first question gets 123456, the second an empty
                // string, and a third would cancel. An empty list cancels at the first question
                // that reaches the user.
                if (next_answer < o.answers.size())
                    login_answer(l, o.answers[next_answer++]);
                else
                    login_cancel(l);
            } else if (auto* s = std::get_if<msg::Login_Says>(&got->v)) {
                run.posts.push_back("Says:" + s->text + (s->error ? ":error" : ":info"));
            } else if (auto* d = std::get_if<msg::Login_Done>(&got->v)) {
                // The result's numeric value is the index, so the names must stand in the order of
                // the Login_Result enumerators.
                static constexpr const char* names[] = {"Started", "Wrong", "Failed", "Cancelled"};
                run.posts.push_back(std::string("Done:") + names[static_cast<int>(d->result)] + ":" + d->text);
                run.result = d->result;
                run.user = d->user;
                ++run.done;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Joined before the last look into the mailbox: from here on the job can post nothing, so that
    // look sees all there is.
    worker.join();
    for (veska::Mail& m : veska::mailbox_take(*job->mailbox))  // nothing may follow Login_Done
        if (veska::msg_get<Msg>(m.msg)) ++run.done;
    return run;
}

// The cases below fill this by position, so the order of the fields matters.
struct Transcript {
    const char* name;
    std::vector<std::string> steps;
    std::string password;
    Options options;
    std::vector<std::string> sent;   // the frames' JSON, in order
    std::vector<std::string> posts;  // what the job posted
};

TEST(Greetd, TranscriptsSendExactlyTheseBytes) {
    const std::string create = R"({"type":"create_session","username":"ada"})";
    const std::string cancel(cancel_session_request);
    const std::string pw = response(R"("hunter2")");
    const std::string null_answer = response("null");
    // The bad lengths sit just outside the range, 0 and 1,048,577, which is frame_max plus one.
    // They and a closed connection end without a cancel frame, while a sound frame with an
    // unexpected message is answered with cancel_session. The password goes out for the first
    // secret question only, and not at all when greetd asks nothing; later secret questions go to
    // the user.
    const Transcript cases[] = {
        {"first secret answered with the password, then started",
         {"recv", asks("secret", "Password:"), "recv", R"(send {"type":"success"})", "recv",
          R"(send {"type":"success"})"},
         "hunter2",
         {},
         {create, pw, std::string(start_request)},
         {"Done:Started:"}},
        {"success without a question starts at once",
         {"recv", R"(send {"type":"success"})", "recv", R"(send {"type":"success"})"},
         "hunter2",
         {},
         {create, std::string(start_request)},
         {"Done:Started:"}},
        {"a second secret and a visible question go to the user",
         {"recv", asks("secret", "Password:"), "recv", asks("secret", "Code:"), "recv", asks("visible", "Name?"),
          "recv", R"(send {"type":"success"})", "recv", R"(send {"type":"success"})"},
         "hunter2",
         {.answers = {"123456", ""}},
         {create, pw, response(R"("123456")"), response(R"("")"), std::string(start_request)},
         {"Asks:Code::hidden", "Asks:Name?:visible", "Done:Started:"}},
        {"a question without text asks for an Answer",
         {"recv", asks("secret", "Password:"), "recv", asks("visible", ""), "hang"},
         "hunter2",
         {},
         {create, pw, cancel},
         {"Asks:Answer:visible", "Done:Cancelled:"}},
        {"info with empty text: a null answer and nothing shown; lines shown",
         {"recv", asks("info", ""), "recv", asks("info", "Welcome"), "recv", asks("error", "Careful"), "recv",
          R"(send {"type":"error","error_type":"auth_error","description":"Authentication failure"})"},
         "hunter2",
         {},
         {create, null_answer, null_answer, null_answer, cancel},
         {"Says:Welcome:info", "Says:Careful:error", "Done:Wrong:"}},
        {"auth_error after the password gives Wrong",
         {"recv", asks("secret", "Password:"), "recv",
          R"(send {"type":"error","error_type":"auth_error","description":"no"})"},
         "hunter2",
         {},
         {create, pw, cancel},
         {"Done:Wrong:"}},
        {"another error gives its text",
         {"recv", R"(send {"type":"error","error_type":"error","description":"pam went down"})"},
         "hunter2",
         {},
         {create, cancel},
         {"Done:Failed:pam went down"}},
        {"a length of 0", {"recv", "rawlen 0"}, "hunter2", {}, {create}, {"Done:Failed:The login service went away"}},
        {"a length of 1,048,577",
         {"recv", "rawlen 1048577"},
         "hunter2",
         {},
         {create},
         {"Done:Failed:The login service went away"}},
        {"the peer closes", {"recv", "close"}, "hunter2", {}, {create}, {"Done:Failed:The login service went away"}},
        {"an unknown type is cancelled",
         {"recv", R"(send {"type":"weather"})"},
         "hunter2",
         {},
         {create, cancel},
         {"Done:Failed:The login service said something this screen doesn't know"}},
        {"not an object is cancelled",
         {"recv", R"(send [1,2])"},
         "hunter2",
         {},
         {create, cancel},
         {"Done:Failed:The login service said something this screen doesn't know"}},
        {"an unknown question kind is cancelled",
         {"recv", asks("fingerprint", "Touch")},
         "hunter2",
         {},
         {create, cancel},
         {"Done:Failed:The login service asked something this screen doesn't know"}},
        {"the user gives up a question",
         {"recv", asks("secret", "Password:"), "recv", asks("secret", "New password:"), "hang"},
         "hunter2",
         {},
         {create, pw, cancel},
         {"Asks:New password::hidden", "Done:Cancelled:"}},
        {"an answer too long for its buffer cancels",
         {"recv", asks("secret", "Password:"), "recv", asks("visible", "Token"), "hang"},
         "hunter2",
         {.answers = {std::string(513, 'x')}},
         {create, pw, cancel},
         {"Asks:Token:visible", "Done:Cancelled:"}},
        {"a password of quote, backslash, tab and DEL is escaped",
         {"recv", asks("secret", "Password:"), "recv", R"(send {"type":"error","error_type":"auth_error"})"},
         "a\"b\\c\td\x7f"
         "e",
         {},
         {create,
          response("\"a\\\"b\\\\c\\td\x7f"
                   "e\""),
          cancel},
         {"Done:Wrong:"}},
    };
    for (const Transcript& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = testing::start_greetd(c.steps);
        ASSERT_TRUE(peer);
        // The job finds the socket through this variable, so it has to be set before converse
        // starts the worker.
        testkit::Env_Guard env("GREETD_SOCK", peer->socket.string());
        Login* l = login_make("ada", c.password, fixture_session);
        ASSERT_NE(l, nullptr);
        Talk run = converse(l, c.options);
        login_free(l);
        EXPECT_EQ(run.done, 1);
        EXPECT_EQ(run.user, "ada");
        EXPECT_EQ(run.posts, c.posts);
        // The stand-in has read what was sent once the client's end is closed.
        ASSERT_TRUE(
            testkit::wait_for([&] { return peer->texts().size() >= c.sent.size(); }, std::chrono::milliseconds(5000)));
        // The wait above is satisfied by enough frames, not by the exact number; this pause gives
        // a surplus frame time to arrive, so that the comparison below can catch it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> want_frames;
        for (const std::string& s : c.sent) want_frames.push_back(frame(s));
        // Whole frames are compared, so the length in front of each JSON text is checked along
        // with the text.
        EXPECT_EQ(peer->frames(), want_frames);
    }
}

TEST(Greetd, NamesAndArgumentsAreEscapedInTheRequests) {
    // The argument holds a backslash followed by the letter t and then a real tab, which must come
    // out differently, as \\t and \t; DEL passes unescaped. The empty last field leaves
    // XDG_CURRENT_DESKTOP out of the environment altogether.
    Session s{"odd", "Odd", {"run", "q\"b\\t\tx\x7f"}, ""};
    EXPECT_EQ(create_session_request("a\"b\\c\t\x7f"),
              "{\"type\":\"create_session\",\"username\":\"a\\\"b\\\\c\\t\x7f\"}");
    Login* l = login_make("u", "p", s);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(start_session_request(l->cmd, l->env),
              "{\"type\":\"start_session\",\"cmd\":[\"run\",\"q\\\"b\\\\t\\tx\x7f\"],"
              "\"env\":[\"XDG_SESSION_TYPE=wayland\",\"XDG_SESSION_DESKTOP=odd\"]}");
    login_free(l);
}

TEST(Greetd, NoSocketMeansTheServiceIsNotAnswering) {
    auto peer = testing::start_greetd({"recv"});
    ASSERT_TRUE(peer);
    // 108 bytes: one more than a socket address holds with its terminator.
    std::string long_path = peer->socket.string();
    // Extra leading slashes do not change which file a path names, so only the length is wrong: a
    // path of 40 bytes gets 68 slashes. The original must be no longer than 108 bytes, or the
    // subtraction would wrap around.
    long_path.insert(0, std::string(108 - long_path.size(), '/'));
    ASSERT_EQ(long_path.size(), 108u);
    // The cast gives the list one element type, since a bare nullptr would not deduce as const
    // char*. The null entry stands for an unset variable.
    for (const char* value : {static_cast<const char*>(nullptr), "", long_path.c_str(), "/nonexistent/greetd.sock"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        testkit::Env_Guard env("GREETD_SOCK", value);
        Login* l = login_make("ada", "pw", fixture_session);
        // login_make does not depend on the socket; the failure shows up only as the job's single
        // post.
        Talk run = converse(l);
        login_free(l);
        EXPECT_EQ(run.posts, std::vector<std::string>{"Done:Failed:The login service isn't answering"});
        EXPECT_EQ(run.done, 1);
    }
    EXPECT_TRUE(peer->frames().empty());
}

TEST(Greetd, APasswordLongerThanTheBufferIsRefusedBeforeAnythingIsSent) {
    // 513 bytes is one more than the buffer takes; the 512 below are the most that fit.
    EXPECT_EQ(login_make("ada", std::string(513, 'p'), fixture_session), nullptr);
    Login* fits = login_make("ada", std::string(512, 'p'), fixture_session);
    ASSERT_NE(fits, nullptr);
    EXPECT_TRUE(fits->password.locked());
    login_free(fits);
}

// Covers both places where the job can be waiting: for greetd's next message, and for the user's
// answer.
TEST(Greetd, AStopEndsASilentConversationQuickly) {
    // greetd says nothing after create_session, and says nothing after a question.
    const std::vector<std::vector<std::string>> scripts = {
        {"recv", "hang"},
        {"recv", asks("secret", "Password:"), "recv", asks("secret", "Code:"), "hang"},
    };
    for (const auto& steps : scripts) {
        auto peer = testing::start_greetd(steps);
        ASSERT_TRUE(peer);
        testkit::Env_Guard env("GREETD_SOCK", peer->socket.string());
        Login* l = login_make("ada", "pw", fixture_session);
        // A question is left unanswered: the stop, not the user, ends it.
        Talk run;
        {
            auto job = std::make_shared<veska::Job>();
            job->mailbox = std::make_shared<veska::Mailbox>();
            job->data = veska::job_data(Login_Ref{l});
            std::thread worker([&] { login_work(*job); });
            // Gives the job time to get through the script and into its wait before the stop is
            // set.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            auto stopped = std::chrono::steady_clock::now();
            job->stop.store(true);
            // The time measured runs until the thread has ended, not just until Login_Done is
            // posted.
            worker.join();
            run.stop_to_done =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
            // The mailbox is read only now, so the "Code:" question of the second script went
            // unanswered the whole time; only Login_Done is picked out here.
            for (veska::Mail& m : veska::mailbox_take(*job->mailbox))
                if (auto* got = veska::msg_get<Msg>(m.msg))
                    if (auto* d = std::get_if<msg::Login_Done>(&got->v)) {
                        ++run.done;
                        run.result = d->result;
                    }
        }
        login_free(l);
        EXPECT_EQ(run.done, 1);
        EXPECT_EQ(run.result, Login_Result::Cancelled);
        // The bound is in milliseconds and counts from the moment just before the stop flag was
        // set.
        EXPECT_LE(run.stop_to_done.count(), 300);
    }
}

// After a whole login, no writable page of this process holds the password.
bool memory_holds(std::string_view needle) {
    // Walks the process's own mappings and searches their contents through /proc/self/mem, where a
    // page that cannot be read gives a failed read instead of a crash.
    std::ifstream maps("/proc/self/maps");
    int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return false;
    std::string line;
    std::vector<char> buf(1 << 20);
    bool found = false;
    while (!found && std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        // Room for the four permission letters, such as rw-p, and the terminator.
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
        // Read-only mappings are passed over, which is what lets the test keep its marker in
        // read-only data without finding it there.
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        if (hi - lo > (1ul << 30) || line.find("[vvar") != std::string::npos) continue;  // sanitizer shadows
        // Each window starts needle.size() bytes before the end of the last one, so a match cut by
        // one window's edge lies whole in the next. With a needle of 31 bytes the step is
        // 1,048,576 - 31 = 1,048,545.
        for (unsigned long at = lo; at < hi && !found; at += buf.size() - needle.size()) {
            std::size_t n = std::min<unsigned long>(buf.size(), hi - at);
            ssize_t got = ::pread(mem, buf.data(), n, static_cast<off_t>(at));
            if (got <= 0) break;
            found = std::string_view(buf.data(), static_cast<std::size_t>(got)).find(needle) != std::string_view::npos;
            // A short read was either the tail of the mapping or stopped at an unreadable page, so
            // the search moves on to the next mapping.
            if (static_cast<std::size_t>(got) < buf.size()) break;
        }
    }
    ::close(mem);
    std::fill(buf.begin(), buf.end(), 0);
    return found;
}

TEST(Greetd, NoCopyOfThePasswordIsLeftInMemory) {
    // As a static constant it is never copied to the stack, which is writable and would be
    // searched.
    static const char marker[] = "Mk7-greeter-marker-password-Zq9";  // in read-only data
    // The starting point: the marker is in no page searched before the login, so a later match
    // must come from the login itself.
    ASSERT_FALSE(memory_holds(marker));
    auto peer = testing::start_greetd({"recv", asks("secret", "Password:"), "recv", R"(send {"type":"success"})",
                                       "recv", R"(send {"type":"success"})"});
    ASSERT_TRUE(peer);
    testkit::Env_Guard env("GREETD_SOCK", peer->socket.string());
    // The parameter is a string_view, so the call makes no temporary std::string that would put
    // the password on the heap.
    Login* l = login_make("ada", marker, fixture_session);
    ASSERT_NE(l, nullptr);
    Talk run = converse(l);
    // The record's own buffer holds the password until this wipes it, so the search has to come
    // afterwards.
    login_free(l);
    EXPECT_EQ(run.result, Login_Result::Started);
    EXPECT_FALSE(memory_holds(marker));
}

}  // namespace
}  // namespace veska_greeter

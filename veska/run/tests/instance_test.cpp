/*
 * Exercises claiming a name between processes: the first claim owns a socket, and a later start's
 * command line reaches the owner through it. Several tests fork children that claim the same name
 * and report the claim as their exit status, while hand-overs collect in a mutex-guarded record
 * the test waits on. An owner claims first and then listens, and a hand-over is expected only
 * after both. The last test covers path building and needs XDG_RUNTIME_DIR to be set on entry.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testkit/testkit.hpp"
#include "veska/run/instance.hpp"

namespace instance_test {

using namespace veska;

namespace {

// Both lists grow together under mu, so one index names the same hand-over in each. The tests read
// them unlocked after a wait, which relies on no other child handing over at that moment.
struct Received {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<std::string>> handovers;
    std::vector<std::string> tokens;

    static void post(void* user, std::vector<std::string> args, std::string token) {
        auto* r = static_cast<Received*>(user);
        std::lock_guard lock(r->mu);
        r->handovers.push_back(std::move(args));
        r->tokens.push_back(std::move(token));
        r->cv.notify_all();
    }
    // Counts hand-overs since the start, not new ones, so a test's second wait asks for 2. It
    // gives up with false after 30 seconds.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return handovers.size() >= n; });
    }
};

// Runs a claim in a child process, as a second start of the program would; its exit status is the claim.
int claim_in_child(const std::string& name, std::vector<std::string> args, bool die_owning = false,
                   std::string token = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        Instance inst;
        Claim c = instance_claim(&inst, name, args, token);
        // SIGKILL cannot be caught, so no cleanup runs and the socket file stays behind.
        if (die_owning && c == Claim::Owner) raise(SIGKILL);
        // Leaves without exit handlers, destructors or a flush of output buffers copied from the
        // parent.
        _exit(static_cast<int>(c));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A killed child gives -1, which cannot be mistaken for a claim because exit statuses run from
    // 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Instance, SecondStartHandsOverItsCommandLine) {
    Instance first;
    ASSERT_EQ(instance_claim(&first, "org.tanvo.Test", std::vector<std::string>{"/bin/app"}), Claim::Owner);
    Received got;
    instance_listen(&first, {&got, Received::post});
    EXPECT_EQ(claim_in_child("org.tanvo.Test", {"/bin/app", "--open", "", "file.txt"}), static_cast<int>(Claim::Handed));
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.handovers[0], (std::vector<std::string>{"/bin/app", "--open", "", "file.txt"}));
    EXPECT_EQ(got.tokens[0], "");
    // A start given an activation token hands it over beside an unchanged command line.
    EXPECT_EQ(claim_in_child("org.tanvo.Test", {"/bin/app", "", "b"}, false, "launcher-token-1"),
              static_cast<int>(Claim::Handed));
    ASSERT_TRUE(got.wait_for(2));
    EXPECT_EQ(got.handovers[1], (std::vector<std::string>{"/bin/app", "", "b"}));
    EXPECT_EQ(got.tokens[1], "launcher-token-1");
    std::string path = first.path;
    instance_stop(&first);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a clean stop removes the socket";
}

TEST(Instance, OverlongHandoversAreRefusedWhole) {
    Instance first;
    ASSERT_EQ(instance_claim(&first, "limits", std::vector<std::string>{"a"}), Claim::Owner);
    Received got;
    instance_listen(&first, {&got, Received::post});
    std::string exact(4096 - 2, 'x');  // "p" NUL exact = 4096 bytes
    EXPECT_EQ(claim_in_child("limits", {"p", exact}), static_cast<int>(Claim::Handed));
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.handovers[0][1].size(), exact.size());
    // This is 1 + 1 + 4095 = 4097 bytes. The child still gets Handed, so the refusal shows only in
    // what the owner receives.
    EXPECT_EQ(claim_in_child("limits", {"p", exact + "y"}), static_cast<int>(Claim::Handed));
    EXPECT_EQ(claim_in_child("limits", {"after"}), static_cast<int>(Claim::Handed));
    ASSERT_TRUE(got.wait_for(2));
    EXPECT_EQ(got.handovers[1], (std::vector<std::string>{"after"})) << "the 4097-byte hand-over never arrives cut";
    instance_stop(&first);
}

TEST(Instance, StaleSocketOfAKilledInstanceIsTakenOver) {
    EXPECT_EQ(claim_in_child("stale", {"x"}, true), -1) << "the child died owning the socket";
    auto path = instance_socket_path("stale");
    EXPECT_TRUE(std::filesystem::exists(path));
    Instance next;
    EXPECT_EQ(instance_claim(&next, "stale", std::vector<std::string>{"y"}), Claim::Owner);
    instance_stop(&next);
}

TEST(Instance, PathsAndFallbacks) {
    auto path = instance_socket_path("a/b");
    EXPECT_EQ(path.filename(), "veska-a_b.sock");
    EXPECT_EQ(path.parent_path().string(), std::getenv("XDG_RUNTIME_DIR"));
    // The explicit length 4 keeps the lone 0xFF byte, which is not valid UTF-8 and comes out as
    // U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(instance_socket_path(std::string("bad\xff", 4)).filename(), "veska-bad\xEF\xBF\xBD.sock");

    // A shared runtime folder is not used as it is: a private one is made inside it.
    testkit::Temp_Dir shared;
    chmod(shared.path.c_str(), 0755);
    // Copied into a string, since the pointer from getenv may not survive the setenv below.
    std::string saved = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", shared.path.c_str(), 1);
    auto inside = instance_socket_path("app");
    EXPECT_EQ(inside.parent_path(), shared.path / ("veska-" + std::to_string(geteuid())));
    struct stat st{};
    ASSERT_EQ(stat(inside.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A path too long for a socket address: every start runs alone.
    std::string long_name(120, 'n');
    // A socket address holds 108 path bytes on Linux, so 120 letters overrun it whatever the
    // folder.
    Instance a, b;
    EXPECT_EQ(instance_claim(&a, long_name, std::vector<std::string>{"x"}), Claim::Alone);
    EXPECT_EQ(instance_claim(&b, long_name, std::vector<std::string>{"x"}), Claim::Alone);
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace instance_test

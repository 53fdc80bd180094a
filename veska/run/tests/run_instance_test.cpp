// Single instance through `run`, across two real processes: the second start hands its
// command line to the first, which raises its window with the second's activation token and
// receives the command line as a Relaunch; the second returns Already_Running.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "sys/spawn/spawn.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"

using namespace veska;
using veska_test::Fake;

namespace {

struct S {
    std::vector<std::string> relaunched;
    int child_status = -1;
};
struct M {
    std::vector<std::string> args;
    int status = -1;
};
std::vector<std::string> relaunched;  // what the run saw, kept past its end
int child_status = -1;
std::vector<std::string> activations;  // the tokens the window was raised with

M on_relaunch(const Ev<Relaunch>& e) {
    return {e.value.args};
}
Cmd<M> upd(S& s, M m) {
    if (m.status >= 0)
        s.child_status = m.status;
    else
        s.relaunched = m.args;
    relaunched = s.relaunched;
    child_status = s.child_status;
    if (s.child_status >= 0 && !s.relaunched.empty()) return quit<M>();
    return {};
}

// Starts this test program again as the second start of the same application.
void second_start(Job& j) {
    // A job thread starts it: the runner makes no unsafe call between the fork and the exec.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    auto r =
        spawn::run({.argv = {exe, "--gtest_filter=Run_Instance.SecondStart", "--", "", "a file.txt"},
                    .env = spawn::env_with(std::vector<std::string>{
                        "TANVO_TEST_INSTANCE_CHILD=1", "TANVO_TEST_RUNTIME_DIR=" + std::string(runtime ? runtime : ""),
                        "XDG_ACTIVATION_TOKEN=token-of-the-second-start"}),
                    .input = spawn::Input::Inherit});
    job_post(j, M{{}, r && r->exit.exited ? r->exit.code : 126});
}

App<S, M> app() {
    App<S, M> a{.title = "Instance Test",
                .update = upd,
                .view = [](S&, Ui_Of<M>) {},
                .single_instance = true,
                .on_relaunch = handler_fn(on_relaunch)};
    return a;
}

}  // namespace

TEST(Run_Instance, SecondStart) {
    if (!std::getenv("TANVO_TEST_INSTANCE_CHILD")) GTEST_SKIP() << "run by Run_Instance.ARelaunchReachesTheFirst";
    setenv("XDG_RUNTIME_DIR", std::getenv("TANVO_TEST_RUNTIME_DIR"), 1);
    Fake f;
    f.init_error = "the second start must not reach the backend";
    _exit(int(run(app(), {.backend = &f.b})));
}

TEST(Run_Instance, ARelaunchReachesTheFirst) {
    Fake f;
    f.b.surface_activate = [](platform::Backend&, platform::Surface, std::string_view token) {
        activations.emplace_back(token);
    };
    auto first = app();
    first.start = [](S&) { return job<M>(second_start, nullptr, {}); };
    std::vector<std::string> own{"/usr/bin/instance-test"};
    EXPECT_EQ(run(first, {.backend = &f.b, .args = own}), Error::None);
    EXPECT_EQ(child_status, int(Error::Already_Running));
    std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(relaunched,
              (std::vector<std::string>{exe, "--gtest_filter=Run_Instance.SecondStart", "--", "", "a file.txt"}));
    EXPECT_EQ(activations, (std::vector<std::string>{"token-of-the-second-start"}))
        << "the window is raised with the token the second start was given";
    EXPECT_FALSE(std::filesystem::exists(instance_socket_path("Instance Test"))) << "the socket goes with the run";
}

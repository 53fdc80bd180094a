// tanvo-update's window end to end on the project's compositor, with stand-ins for apt-get's
// preview, the privileged helper and notify-send: the packages the upgrade changes are
// listed, apt's progress moves the bar and marks them, the window stays while apt works and
// closes once it is done.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

void script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
}

TEST(Update_End_To_End, TheWindowListsWhatChangesAndFollowsApt) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path bin = s->dir.path / "bin", go = s->dir.path / "go", notified = s->dir.path / "notified",
                   started = s->dir.path / "started";
    fs::create_directories(bin);
    script(bin / "apt-get",
           "echo 'Inst hello [1.0] (2.0 Debian:forky [amd64])'\necho 'Inst libnew1 (1.0 Debian:forky [amd64])'\n"
           "echo 'Remv oldtool [0.9]'");
    script(bin / "helper", "touch '" + started.string() +
                               "'\necho 'dlstatus:1:50:Retrieving file 1 of 2'\n"
                               "echo 'pmstatus:hello:40:Preparing hello'\n"
                               "while [ ! -e '" +
                               go.string() +
                               "' ]; do sleep 0.05; done\n"
                               "echo 'pmstatus:hello:70:Installed hello'\necho 'pmstatus:oldtool:90:Removed oldtool'");
    script(bin / "notify-send", "printf '%s\\n' \"$*\" >> '" + notified.string() + "'");
    ASSERT_TRUE(
        run_app(*s, {TANVO_UPDATE},
                {"PATH=" + bin.string() + ":/usr/bin:/bin", "TANVO_STORE_APT_HELPER=" + (bin / "helper").string(),
                 "XDG_CONFIG_HOME=" + s->comp->config.string()},
                error))
        << error;
    auto win = wait_window(*s, "tanvo-update");
    ASSERT_TRUE(win) << s->log();
    // Under way: the list and the bar, the helper waiting to be let go.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(started); }, std::chrono::seconds(20))) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto working = capture_window(*s, win->id);
    ASSERT_TRUE(working);
    const std::string kept = keep(*working, "update-working.png");
    EXPECT_EQ(working->w, 480) << kept;
    // Escape while apt works leaves the window (the captures below are of it).
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused escape"));

    write_file(go, "");
    // Done: the heading says so and Close is offered (its button, bottom right, lights up).
    auto done = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            return p.w == working->w && p.h == working->h &&
                   count_changed(*working, p, p.w - 100, p.h - 60, 100, 60) > 200 &&
                   count_changed(*working, p, 0, 0, p.w, 50) > 100;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(done) << kept;
    const std::string kept_done = keep(*done, "update-done.png");
    ASSERT_TRUE(testkit::wait_for([&] {
        return file_text(notified).find("All updates are installed.") != std::string::npos;
    })) << file_text(notified);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused escape"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log() << kept_done;
}

}  // namespace

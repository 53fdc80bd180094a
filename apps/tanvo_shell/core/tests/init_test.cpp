/*
 * Checks the State that init() builds from the environment and the settings folder, and the jobs
 * that start() hands out for it. The tests point environment variables at temporary folders
 * through Env objects before they call init(), which reads them during that call. The jobs of
 * start() are compared by order, tag and work function but not run here. Channels are tried on
 * their own for their limit and their wake-up count, and a last test runs init() twice on one
 * folder to show that old panel settings are turned into bars a single time.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"
#include "apps/tanvo_shell/cc/display.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/shell.hpp"
#include "apps/tanvo_shell/overview/tiling.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using shelltest::Env;

TEST(ShellInit, FoldersFromTheEnvironment) {
    std::string home = std::getenv("HOME");
    {
        Env config("XDG_CONFIG_HOME", "relative/cfg");
        Env runtime("XDG_RUNTIME_DIR", nullptr);
        // Set but empty counts as off: debug_msgs is false below, while the value 1 in the second
        // block turns it on.
        Env msgs("TANVO_SHELL_DEBUG_MSGS", "");
        State s = init();
        EXPECT_EQ(s.conf_dir, home + "/.config/tanvo");  // a relative value is ignored
        EXPECT_EQ(s.focus_conf, home + "/.config/tanvo/focus.conf");
        EXPECT_EQ(s.appearance_conf, home + "/.config/tanvo/appearance.conf");
        EXPECT_EQ(s.remote_session_file, "");  // no runtime folder: no guess in /tmp
        // The backup tool's own folder in the temporary one; the file is believed only
        // when it is ours and no link.
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR gives the same path as an unset one. With no TMPDIR and user id 1000
        // this is /tmp/tanvo-backup-1000/tanvo-backup.json.
        EXPECT_EQ(s.backup_progress_file, std::string(tmp && *tmp ? tmp : "/tmp") + "/tanvo-backup-" +
                                              std::to_string(::getuid()) + "/tanvo-backup.json");
        EXPECT_FALSE(s.debug_msgs);
        EXPECT_TRUE(std::filesystem::is_directory(s.clip_dir));
    }
    {
        testkit::Temp_Dir cfg, run;
        Env config("XDG_CONFIG_HOME", cfg.path.c_str());
        Env runtime("XDG_RUNTIME_DIR", run.path.c_str());
        Env msgs("TANVO_SHELL_DEBUG_MSGS", "1");
        State s = init();
        EXPECT_EQ(s.conf_dir, cfg.path.string() + "/tanvo");
        EXPECT_EQ(s.panels_conf, cfg.path.string() + "/tanvo/panels.conf");
        EXPECT_EQ(s.remote_session_file, run.path.string() + "/tanvo-remote.session");
        EXPECT_TRUE(s.debug_msgs);
        EXPECT_TRUE(s.tray_chan);
        EXPECT_TRUE(s.services_chan);
    }
}

TEST(ShellInit, TheFirstCommandStartsTheWorkers) {
    State s;
    s.bars = {shelltest::bar("b", "autohide = overlap\n")};
    Cmd c = start(s);
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Batch);
    std::vector<std::uint64_t> tags;
    // The jobs are inspected and not run, so the display job's data is released by hand; its tag
    // and its place in the batch stay.
    auto drop_display_jobs = [](Cmd& c) {
        for (auto& k : c.core.cmds)
            if (k.tag == job_display) k.data.reset();
    };
    for (auto& k : c.core.cmds) {
        EXPECT_EQ(k.kind, veska::Cmd_Kind::Job);
        tags.push_back(k.tag);
    }
    // The last are the tiling applet's first reload and the clipboard history's first read.
    drop_display_jobs(c);
    // The two closing zeros can't be told apart by tag, so the work functions are compared next,
    // popping from the back: clip_work first, then tiling_work.
    EXPECT_EQ(tags, (std::vector<std::uint64_t>{0, job_apps, job_ipc_events, job_hide, job_display, 0, 0}));
    ASSERT_EQ(c.core.cmds.back().work, clip_work);
    c.core.cmds.pop_back();
    ASSERT_EQ(c.core.cmds.back().work, tiling_work);
    EXPECT_TRUE(s.clip_busy);
    EXPECT_TRUE(s.apps_scanning);
    EXPECT_TRUE(s.hide_watch);

    // With its channel the services thread starts too, holding the channel.
    s.services_chan = channel_make<Service_Request>(services_capacity);
    // The seven jobs from before plus the services job make 8. With the last two popped, the
    // services job is at the back, so its place is right after the display job.
    c = start(s);
    drop_display_jobs(c);
    ASSERT_EQ(c.core.cmds.size(), 8u);
    c.core.cmds.pop_back();
    c.core.cmds.pop_back();
    EXPECT_EQ(c.core.cmds.back().tag, job_services);
    auto* link = veska::job_peek<std::shared_ptr<Channel<Service_Request>>>(c.core.cmds.back().data);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->get(), s.services_chan.get());
}

TEST(ShellInit, ChannelsAreBounded) {
    auto c = channel_make<Tray_Request>(2);
    ASSERT_TRUE(c);
    EXPECT_TRUE(channel_send(*c, Tray_Request{.kind = 1}));
    EXPECT_TRUE(channel_send(*c, Tray_Request{.kind = 2}));
    EXPECT_FALSE(channel_send(*c, Tray_Request{.kind = 3}));
    std::uint64_t woken = 0;
    // The descriptor counts accepted sends: two went in, so one read gives 2, and the refused
    // third added nothing. A full channel keeps its old entries and turns the new one away.
    ASSERT_EQ(read(c->fd, &woken, sizeof woken), ssize_t(sizeof woken));
    EXPECT_EQ(woken, 2u);
    EXPECT_EQ(channel_take(*c)->kind, 1);
    EXPECT_EQ(channel_take(*c)->kind, 2);
    EXPECT_FALSE(channel_take(*c));
}

}  // namespace

namespace {

TEST(ShellInit, TheClassicPanelsSettingsBecomeBarsOnce) {
    testkit::Temp_Dir cfg;
    std::filesystem::create_directories(cfg.path / "tanvo");
    std::ofstream(cfg.path / "tanvo/panel.conf") << "height = 36\nright = clock\n";
    std::ofstream(cfg.path / "tanvo/config.json") << R"({"dnd": true})";
    Env config("XDG_CONFIG_HOME", cfg.path.c_str());
    testing::internal::CaptureStderr();
    {
        State s = init();
        ASSERT_EQ(s.bars.size(), 2u);
        EXPECT_EQ(s.bars[0].name, "panel");
        EXPECT_EQ(s.bars[0].size, 36);
        EXPECT_EQ(s.bars[1].name, "dock");
        EXPECT_TRUE(s.dnd_handoff);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tanvo-shell: wrote panels.conf: order panel, dock\n"), std::string::npos) << err;
    testing::internal::CaptureStderr();
    {
        // The same folder again, now holding the panels.conf that the first init() wrote. The bars
        // are still two, but nothing is converted or handed over a second time.
        State again = init();
        EXPECT_EQ(again.bars.size(), 2u);
        EXPECT_FALSE(again.dnd_handoff) << "the hand-over is once";
    }
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("wrote"), std::string::npos) << "a second start migrates nothing: " << err;
}

}  // namespace

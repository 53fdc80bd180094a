// The diagnostic modes of tanvo-panel on the software compositor: the self-test's frames and
// its click (and its exit status when the click cannot arrive), the window list as parsed,
// and the application list.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "apps/morrin_panel/loop/loop.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;

namespace {

std::string panel_bin() {
    return (bin_dir() / "tanvo-panel").string();
}

// Runs `tanvo-panel ARG` on a fresh compositor; its exit status and output.
struct Ran {
    // A raw wait status, not an exit code; -1 stands for a run that gave none, such as a session
    // that did not start.
    int status = -1;
    std::string log;
};
// Failures are recorded with EXPECT because gtest's ASSERT macros cannot return from a function
// with a result; a session that fails to start gives a default Ran, which `exited` rejects for
// every code. The log is copied out before the session goes at the end of the function.
Ran run_mode(const std::string& arg, std::vector<std::string> env = {}) {
    std::string error;
    auto s = start_session(error);
    EXPECT_TRUE(s) << error;
    if (!s) return {};
    env.push_back("TANVOSOCK=" + comptest::ipc_path(*s->comp).string());
    EXPECT_TRUE(run_app(*s, {panel_bin(), arg}, env, error)) << error;
    int status = wait_exit(*s, std::chrono::seconds(60));
    return {status, s->log()};
}

// A panel killed by a signal fails here whatever code is asked for, since WIFEXITED is checked
// before the code is read.
bool exited(const Ran& r, int code) {
    return r.status != -1 && WIFEXITED(r.status) && WEXITSTATUS(r.status) == code;
}

TEST(Panel_End_To_End, SelftestSixFramesOneClick) {
    Ran r = run_mode("selftest");
    EXPECT_TRUE(exited(r, 0)) << r.status << "\n" << r.log;
    for (int n = 0; n < 6; ++n) {
        // Only frame 4 carries the click's message; the other five must report msgs=0.
        std::string line = "selftest frame " + std::to_string(n) + ": frame_begin=true msgs=" + (n == 4 ? "1" : "0");
        // The newline ends the match, so "msgs=1" is not found in a line saying "msgs=12".
        EXPECT_NE(r.log.find(line + "\n"), std::string::npos) << line << "\n" << r.log;
    }
    EXPECT_NE(r.log.find("selftest RESULT: clicks=1 (expected 1)"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("tanvo-panel: exiting"), std::string::npos) << "no exit line";
}

TEST(Panel_End_To_End, SelftestWithoutItsClickFails) {
    // On an output narrower than 640 the self-test's point is off the surface: no click.
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    // Set before the panel starts, which is why this test does not go through `run_mode`: that
    // starts the session and the panel in one go.
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 600x400"));
    ASSERT_TRUE(run_app(*s, {panel_bin(), "selftest"}, {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string()}, error))
        << error;
    int status = wait_exit(*s, std::chrono::seconds(60));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << s->log();
    // Exit status 1 also means a failed start-up; this line shows that the self-test ran to its
    // result.
    EXPECT_TRUE(s->log_has("selftest RESULT: clicks=0 (expected 1)")) << s->log();
}

TEST(Panel_End_To_End, TreetestWithNoWindowsPrintsItsHeader) {
    Ran r = run_mode("treetest");
    EXPECT_TRUE(exited(r, 0)) << r.log;
    EXPECT_NE(r.log.find(", 0 windows\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("treetest: ipc_fd="), std::string::npos) << r.log;
    // Needs the check before it: on an empty log this one alone would pass.
    EXPECT_EQ(r.log.find("treetest: ipc_fd=-1"), std::string::npos) << "connected: " << r.log;
    EXPECT_EQ(r.log.find("  id="), std::string::npos) << r.log;

    Ran w = run_mode("ipctest");
    EXPECT_TRUE(exited(w, 0)) << w.log;
    EXPECT_NE(w.log.find("ipctest: ipc_fd="), std::string::npos) << w.log;
    // Workspace 1 is listed, focused and visible, though no window was opened.
    EXPECT_NE(w.log.find("  num=1 name=\"1\" focused=true visible=true"), std::string::npos) << w.log;
}

TEST(Panel_End_To_End, AppsListsEachOnceInNameOrder) {
    testkit::Temp_Dir data;
    std::filesystem::create_directories(data.path / "applications");
    // Written before Abc, so creation order differs from the name order expected below. The %U
    // must be gone from the listed command.
    write_file(data.path / "applications/zed.desktop", "[Desktop Entry]\nType=Application\nName=Zed\nExec=zed %U\n");
    write_file(data.path / "applications/abc.desktop", "[Desktop Entry]\nType=Application\nName=Abc\nExec=abc\n");
    // HOME names a directory that is never created and XDG_DATA_DIRS holds just the fixture, so
    // that the count of 2 does not depend on the machine's own applications.
    testkit::Run_Result r = testkit::run(
        {panel_bin(), "apps"}, {"HOME=" + (data.path / "home").string(), "XDG_DATA_DIRS=" + data.path.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    std::size_t abc = r.output.find("  Abc                          icon=(monogram)           abc\n"),
                zed = r.output.find("  Zed                          icon=(monogram)           zed\n");
    EXPECT_NE(abc, std::string::npos) << r.output;
    // Must be checked apart from the order: a missing Zed gives npos, the largest value, and `abc
    // < zed` would still hold.
    EXPECT_NE(zed, std::string::npos) << r.output;
    EXPECT_LT(abc, zed) << "in name order";
    EXPECT_NE(r.output.find("apps: 2 entries, 0 with resolved icons\n"), std::string::npos) << r.output;
    // `abc` points at the row's two leading spaces, so +3 starts just past the capital A; the
    // lower-case command in the same row does not match.
    EXPECT_EQ(r.output.find("Abc", abc + 3), std::string::npos) << "once";
}

TEST(Panel_End_To_End, ClipSelftestListsTheHistoryPinnedFirst) {
    testkit::Temp_Dir data;
    std::filesystem::path dir = data.path / "tanvo/clipboard";
    std::filesystem::create_directories(dir / "items");
    write_file(dir / "items/a1", "first\tline\nsecond");
    write_file(dir / "items/b2", "pinned one");
    // The index has a1 first; b2 leads the output only because `pins` names it.
    write_file(dir / "index", "a1\ttext\t18\nb2\ttext\t10\n");
    write_file(dir / "pins", "b2\n");
    // No display at all: the mode comes before any connection.
    testkit::Run_Result r = testkit::run({panel_bin(), "clip-selftest"},
                                         {"XDG_DATA_HOME=" + data.path.string(), "WAYLAND_DISPLAY=none"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The tab and newline inside a1 come out as spaces, which keeps each entry to one line of
    // three tab-separated columns. Comparing the whole output also rules out stray messages.
    EXPECT_EQ(r.output, "PIN\tb2\tpinned one\n   \ta1\tfirst line second\n");

    // The whole directory goes, so the index, pins and items are missing rather than empty.
    std::filesystem::remove_all(dir);
    r = testkit::run({panel_bin(), "clip-selftest"}, {"XDG_DATA_HOME=" + data.path.string(), "WAYLAND_DISPLAY=none"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "") << "an empty history prints nothing";
}

TEST(PanelDiagnostics, Quoted) {
    // The control character 0x01 has no short escape here and becomes \x01, while the newline
    // becomes \n.
    EXPECT_EQ(morrin_panel::in_quotes("a \"b\"\\\n\x01"), "\"a \\\"b\\\"\\\\\\n\\x01\"");
    EXPECT_EQ(morrin_panel::in_quotes(""), "\"\"");
}

}  // namespace

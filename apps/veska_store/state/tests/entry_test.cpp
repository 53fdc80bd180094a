// How the program runs for each first argument, and a window that can't be opened ending
// the program with a failure status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_store/state/state.hpp"
#include "apps/veska_store/testing/env.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace veska_store {
namespace {

namespace fs = std::filesystem;

TEST(StoreEntry, TheFirstArgumentChoosesTheMode) {
    testkit::Temp_Dir dir;
    // These two files exist and the other names in the cases don't, which separates a path made
    // whole from one kept as typed.
    std::ofstream(dir.path / "Hello.DEB") << "x";
    std::ofstream(dir.path / "-x") << "x";
    const fs::path was = fs::current_path();
    // Relative names resolve against the working directory, which the whole process shares.
    fs::current_path(dir.path);
    // Symbolic links are resolved, so the expected paths hold even when the temporary directory
    // lies behind one.
    const std::string here = fs::canonical(dir.path).string();
    struct Case {
        std::vector<std::string_view> args;
        Start_Mode mode;
        std::string first;
    };
    // Only the first argument picks the mode, so "--dump" after "--updates" changes nothing. The
    // decoder also needs a count: three arguments in all give `Cli`, four or more `Decoder`. A
    // single dash is no option, so "-x" is treated as a path.
    const Case cases[] = {
        {{}, Start_Mode::Window, ""},
        {{""}, Start_Mode::Window, ""},
        {{"--updates"}, Start_Mode::Window, "--updates"},
        {{"--updates", "--dump"}, Start_Mode::Window, "--updates"},
        {{"Hello.DEB"}, Start_Mode::Window, here + "/Hello.DEB"},  // made whole, its case kept
        {{"missing.deb"}, Start_Mode::Window, "missing.deb"},       // kept as typed
        {{"-x"}, Start_Mode::Window, here + "/-x"},
        {{"-y"}, Start_Mode::Window, "-y"},
        {{"--decode-picture", "a", "b"}, Start_Mode::Cli, ""},
        {{"--decode-picture", "a", "b", "c"}, Start_Mode::Decoder, ""},
        {{"--decode-picture", "a", "b", "c", "d"}, Start_Mode::Decoder, ""},
        {{"--dump"}, Start_Mode::Cli, ""},
        {{"--"}, Start_Mode::Cli, ""},
        {{"--update"}, Start_Mode::Cli, ""},
    };
    for (const Case& c : cases) {
        const Start_Args got = start_args(c.args);
        EXPECT_EQ(got.mode, c.mode) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(got.first, c.first) << (c.args.empty() ? "(none)" : c.args[0]);
    }
    // Put back before `dir` is destroyed, so later tests don't start inside it.
    fs::current_path(was);
}

TEST(StoreEntry, AWindowThatCantOpenIsAFailure) {
    testkit::Temp_Dir dir;
    // No compositor, no session bus: the hand-over finds no store and the window no display.
    spawn::Options o{
        .argv = {store_test::store_program()},
        .env = spawn::env_with(std::vector<std::string>{
            "WAYLAND_DISPLAY=tanvo-store-none", "TANVOSOCK=", "XDG_RUNTIME_DIR=" + dir.path.string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir.path / "none").string(), "HOME=" + dir.path.string(),
            "TANVO_STORE_FLATHUB=" + dir.path.string(), "TANVO_STORE_CATALOG=" + (dir.path / "none.yml").string()}),
        .out = spawn::Output::Capture,
        .err = spawn::Output::Capture};
    // The time limit keeps a program that waits for a display from hanging the test.
    auto r = spawn::run(o, std::chrono::seconds(60));
    ASSERT_TRUE(r);
    // An exit code means something only when the program ended by itself, not by a signal.
    EXPECT_TRUE(r->exit.exited);
    EXPECT_NE(r->exit.code, 0) << r->err;
    // The prefix shows that the program reported the failure in its own words.
    EXPECT_NE(r->err.find("tanvo-store: "), std::string::npos) << r->err;
}

}  // namespace
}  // namespace veska_store

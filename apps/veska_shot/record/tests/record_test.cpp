// Recording an area: its whole-unit size, and Debian's wf-recorder on the software
// compositor started by the detached command line, refused a second time while it runs,
// retried on the processor when the graphics card can't encode, outliving its starter, and
// a file that ffprobe reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_shot/record/record.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace record_test {

namespace {

using namespace veska_shot;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Shot_Record, TheAreaIsInWholeUnitsWithEvenSides) {
    struct Case {
        Rect sel;
        Area area;
    };
    for (Case c : {Case{{10.5f, 3.2f, 3.4f, 7.6f}, {11, 3, 2, 8}}, Case{{0, 0, 0.4f, 1}, {0, 0, 2, 2}},
                   Case{{-20.6f, 5, 101, 100}, {-20, 5, 100, 100}}, Case{{0, 0, 640, 359.5f}, {0, 0, 640, 360}}})
        EXPECT_EQ(record_area(c.sel), c.area) << c.sel.x << " " << c.sel.w;
}

// The compositor, a private home with notices written to a file, and the environment the
// detached command line inherits from the test.
struct Recording : ::testing::Test {
    std::unique_ptr<comptest::Comp> comp;
    testkit::Temp_Dir dir{"shot-rec"};
    fs::path home = dir.path / "home", bin = dir.path / "bin", notes = dir.path / "notes";
    fs::path cache = home / ".cache/tanvo";
    testkit::Env_Guard env;
    std::atomic<bool> done_moving = false;
    std::thread mover;

    void SetUp() override {
        comp = comptest::start_comp({.outputs = 1});
        ASSERT_TRUE(comp);
        fs::create_directories(home);
        fs::create_directories(bin);
        std::ofstream(bin / "notify-send") << "#!/bin/sh\necho \"$@\" >> '" << notes.string() << "'\n";
        fs::permissions(bin / "notify-send", fs::perms::owner_all);
        env.set("HOME", home.string());
        env.set("XDG_CONFIG_HOME", (home / ".config").string());
        env.set("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        env.set("WAYLAND_DISPLAY", comp->display);
        env.set("XDG_RUNTIME_DIR", comp->runtime.string());
        env.set("TANVOSOCK", comptest::ipc_path(*comp).string());
        // wf-recorder takes a frame when the screen changes: the pointer keeps moving.
        mover = std::thread([this] {
            auto c = compipc::connect();
            for (int i = 0; c && !done_moving; ++i) {
                (void)compipc::command(*c, "seat move " + std::to_string(100 + i % 200) + " 100");
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    void TearDown() override {
        done_moving = true;
        if (mover.joinable()) mover.join();
    }
    std::string log() const { return files::read_small_file((cache / "recording.log").string(), 1 << 20); }
    std::string noted() const { return files::read_small_file(notes.string(), 65536); }
    std::optional<recorder::Rec_Flag> wait_recording() const {
        std::optional<recorder::Rec_Flag> f;
        testkit::wait_for([&] { return (f = recorder::running((cache / "recording.pid").string())).has_value(); }, 20s);
        return f;
    }
    // SIGINT, as the shell's chip stops it; true once it has ended.
    bool stop(int pid) const {
        ::kill(pid, SIGINT);
        return testkit::wait_for([&] { return !recorder::recorder_alive(pid); }, 15s);
    }
    std::string probe(const std::string& file) const {
        auto p = spawn::run({.argv = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=width,height", "-of", "csv=p=0", file},
                             .out = spawn::Output::Capture});
        return p ? p->out : "";
    }
};

TEST_F(Recording, AnAreaIsRecordedDetachedAndASecondRecordingIsRefused) {
    fs::create_directories(home / ".config/tanvo");
    std::ofstream(home / ".config/tanvo/recorder.conf") << "encode = cpu\nfps = 0x3c\nformat = MKV\n";
    ASSERT_TRUE(record({{10, 20, 320, 240}, 0}));
    auto flag = wait_recording();
    ASSERT_TRUE(flag) << log() << noted();
    const std::string pid_text = files::read_small_file((cache / "recording.pid").string(), 4096);
    EXPECT_EQ(pid_text, std::to_string(flag->pid) + "\n" + flag->file + "\n") << "two lines: the pid and the file";
    EXPECT_TRUE(flag->file.starts_with((home / "Videos/Recording-").string()) && flag->file.ends_with(".mkv"))
        << flag->file;
    EXPECT_NE(::getsid(flag->pid), ::getsid(0)) << "the recorder runs in a session of its own";

    // A second recording while this one runs is refused and says so; the pid file stays.
    EXPECT_EQ(record({{0, 0, 100, 100}, 0}), std::unexpected(recorder::Start_Error::Already_Recording));
    EXPECT_NE(noted().find(recorder::already_recording), std::string::npos) << noted();
    EXPECT_EQ(files::read_small_file((cache / "recording.pid").string(), 4096), pid_text);

    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(stop(flag->pid)) << log();
    EXPECT_EQ(probe(flag->file), "320,240\n") << log();
}

TEST_F(Recording, AGraphicsCardThatCannotEncodeFallsBackToTheProcessorWithOneNotice) {
    // No render node here: the card's start fails within 1.2 s.
    ASSERT_FALSE(fs::exists(recorder::render_node));
    recorder::Settings s;
    s.folder = (home / "Videos").string();
    s.gpu = true;
    ASSERT_TRUE(recorder::start(s, recorder::area_target(0, 0, 200, 100), (cache / "recording.pid").string()));
    auto flag = wait_recording();
    ASSERT_TRUE(flag) << log() << noted();
    EXPECT_NE(log().find("-- again, on the processor"), std::string::npos) << log();
    ASSERT_TRUE(testkit::wait_for([&] { return !noted().empty(); }, 5s));
    const std::string n = noted();
    EXPECT_NE(n.find("Recording on the processor"), std::string::npos) << n;
    EXPECT_EQ(std::count(n.begin(), n.end(), '\n'), 1) << "one notice: " << n;
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(stop(flag->pid)) << log();
    EXPECT_EQ(probe(flag->file), "200,100\n") << log();
}

}  // namespace

}  // namespace record_test

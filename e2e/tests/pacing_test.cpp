// Frame pacing on the compositor: a redraw of a window already shown costs one commit (its
// picture carries the frame callback that paces the next), an animation runs at the
// screen's rate, and a window that keeps wanting frames that change nothing neither spins
// nor stops showing what does change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace pacing_test {

using namespace e2e;
using namespace std::chrono_literals;
using compipc::Picture;
using comptest::Json;
using comptest::num;

namespace {

const char* app_id = "org.tanvo.PaceSample";

// The label's band at the window's top left.
constexpr int label_x = 16, label_y = 16, label_w = 200, label_h = 40;

std::int64_t mono_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frames the program's frame log shows for its window: drawn (presented) and skipped.
struct Frames_Seen {
    int drawn = 0, skipped = 0;
};
Frames_Seen frames_seen(const Session& s) {
    Frames_Seen f;
    std::istringstream in(s.log());
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("veska/events: surface 1 frame ")) continue;
        if (line.find("frame skipped") != std::string::npos)
            f.skipped++;
        else if (line.find(" cmds, ") != std::string::npos)
            f.drawn++;
    }
    return f;
}

// The program's processor time so far, in milliseconds.
double cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stoll(field);  // utime, stime
    return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The refresh rate of the compositor's screen in Hz (60 when it does not say).
double screen_hz(Session& s) {
    Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    if (!j.doc || yyjson_arr_size(j.root()) == 0) return 60;
    std::int64_t mhz = num(yyjson_obj_get(yyjson_arr_get_first(j.root()), "current_mode"), "refresh");
    return mhz > 1000 ? double(mhz) / 1000.0 : 60;
}

struct Pace {
    std::optional<Session> s;
    Window win;

    std::string start(const std::vector<std::string>& args) {
        std::string error;
        s = start_session(error);
        if (!s) return error;
        std::vector<std::string> argv{(bin_dir() / "pace-sample").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!run_app(*s, argv, {"VESKA_DEBUG_EVENTS=1"}, error)) return error;
        auto w = wait_window(*s, app_id);
        if (!w) return "no window from the sample:\n" + s->log() + "\ncompositor:\n" + s->comp->log();
        win = *w;
        return {};
    }
    std::uint64_t commits() { return wait_window(*s, app_id, 1, 10s).value_or(Window{}).commits; }
    std::optional<Picture> shot() { return capture_window(*s, win.id); }
    // What was seen at one moment.
    struct Mark {
        std::int64_t at_ms = 0;
        std::uint64_t commits = 0;
        Frames_Seen frames;
        double cpu_ms = 0;
    };
    Mark mark() {
        Mark m;
        m.frames = frames_seen(*s);
        m.commits = commits();
        m.cpu_ms = cpu_ms(s->app.pid);
        m.at_ms = mono_ms();
        return m;
    }
    bool wait_drawn(int n, std::chrono::milliseconds deadline = 60s) {
        return testkit::wait_for([&] { return frames_seen(*s).drawn >= n; }, deadline);
    }
    bool wait_ms(std::int64_t from_ms, std::int64_t ms) {
        return testkit::wait_for([&] { return mono_ms() - from_ms >= ms; }, std::chrono::milliseconds(ms + 30000));
    }
};

bool label_differs(const Picture& a, const Picture& b) {
    return a.w == b.w && a.h == b.h && count_changed(a, b, label_x, label_y, label_w, label_h, 30) > 20;
}

TEST(Pacing_End_To_End, EachRedrawCommitsOnceAndShows) {
    Pace p;
    ASSERT_EQ(p.start({"--ticks", "200"}), "");
    ASSERT_TRUE(p.wait_drawn(3)) << p.s->log();
    auto before = p.mark();
    auto shot0 = p.shot();
    ASSERT_TRUE(shot0);
    ASSERT_TRUE(p.wait_drawn(before.frames.drawn + 12)) << p.s->log();
    auto after = p.mark();
    const int drawn = after.frames.drawn - before.frames.drawn;
    const auto commits = std::int64_t(after.commits - before.commits);
    std::printf("a count every 200 ms: %d frames drawn, %lld commits\n", drawn, static_cast<long long>(commits));
    // One commit a frame; a commit on its way to the compositor, or a frame just being logged,
    // may fall on either side of a reading.
    EXPECT_LE(commits, drawn + 2) << commits << " commits for " << drawn << " frames drawn";
    EXPECT_GE(commits, drawn - 2) << commits << " commits for " << drawn << " frames drawn";
    auto shot1 = capture_until(*p.s, p.win.id, [&](const Picture& q) { return label_differs(*shot0, q); }, 10s);
    ASSERT_TRUE(shot1);
    EXPECT_TRUE(label_differs(*shot0, *shot1)) << "the count moves on screen" << keep(*shot1, "pacing-ticks.png");
}

TEST(Pacing_End_To_End, AnAnimationRunsAtTheScreensRateOneCommitAFrame) {
    Pace p;
    ASSERT_EQ(p.start({"--frames"}), "");
    const double hz = screen_hz(*p.s);
    ASSERT_TRUE(p.wait_drawn(10)) << p.s->log();
    auto before = p.mark();
    ASSERT_TRUE(p.wait_ms(before.at_ms, 2000));
    auto after = p.mark();
    const double seconds = double(after.at_ms - before.at_ms) / 1000.0;
    const int drawn = after.frames.drawn - before.frames.drawn;
    const auto commits = std::int64_t(after.commits - before.commits);
    std::printf("a count every frame at %.0f Hz: %d frames drawn, %lld commits in %.2f s\n", hz, drawn,
                static_cast<long long>(commits), seconds);
    EXPECT_LE(commits, drawn + 2) << commits << " commits for " << drawn << " frames drawn";
    // Paced by the screen: never faster than it, and not far behind it on a loaded machine.
    EXPECT_LE(double(drawn) / seconds, hz * 1.25) << drawn << " frames in " << seconds << " s at " << hz << " Hz";
    EXPECT_GE(double(drawn) / seconds, hz / 4) << drawn << " frames in " << seconds << " s at " << hz << " Hz";
}

TEST(Pacing_End_To_End, FramesThatChangeNothingNeitherSpinNorFreezeTheWindow) {
    Pace p;
    ASSERT_EQ(p.start({"--ticks", "250", "--unseen"}), "");
    const double hz = screen_hz(*p.s);
    ASSERT_TRUE(p.wait_drawn(3)) << p.s->log();
    ASSERT_TRUE(testkit::wait_for([&] { return frames_seen(*p.s).skipped > 0; }, 30s))
        << "the unseen spinner wants no frames:\n"
        << p.s->log();
    auto before = p.mark();
    auto shot0 = p.shot();
    ASSERT_TRUE(shot0);
    ASSERT_TRUE(p.wait_ms(before.at_ms, 2000));
    auto after = p.mark();
    const double seconds = double(after.at_ms - before.at_ms) / 1000.0;
    const int skipped = after.frames.skipped - before.frames.skipped;
    std::printf("frames that change nothing: %d skipped, %d drawn, %.0f ms of processor in %.2f s\n", skipped,
                after.frames.drawn - before.frames.drawn, after.cpu_ms - before.cpu_ms, seconds);
    // Each skipped frame either was answered at once or waited for the compositor: about two
    // of them a screen frame (not thousands), and the processor mostly idle.
    EXPECT_LE(double(skipped) / seconds, 3 * hz + 20) << skipped << " frames skipped in " << seconds << " s";
    EXPECT_LT((after.cpu_ms - before.cpu_ms) / seconds, 500.0)
        << after.cpu_ms - before.cpu_ms << " ms of processor in " << seconds << " s";
    // What changes still reaches the screen.
    EXPECT_GE(after.frames.drawn - before.frames.drawn, 4);
    auto shot1 = capture_until(*p.s, p.win.id, [&](const Picture& q) { return label_differs(*shot0, q); }, 10s);
    ASSERT_TRUE(shot1);
    EXPECT_TRUE(label_differs(*shot0, *shot1)) << "the count moves on screen" << keep(*shot1, "pacing-unseen.png");
}

}  // namespace

}  // namespace pacing_test

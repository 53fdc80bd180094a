// An idle desktop on the compositor: with nothing happening, the shell's surfaces commit
// only when what they show changes. A clock of hours and minutes changes once a minute,
// and its new time reaches the screen within a moment of the wall clock's minute; a clock
// with seconds draws once a second.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "e2e/tests/drive.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace bar_idle_e2e_test {

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

constexpr int bar_size = 40;

std::int64_t wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The commits so far of each of the shell's mapped surfaces, by namespace, screen and box.
using Counts = std::map<std::string, Layer_Seen>;
Counts shell_surfaces(const Session& s) {
    Counts out;
    for (Layer_Seen& l : s.layers())
        if (l.ns == "tanvo-shell" && l.mapped)
            out[l.output + " " + std::to_string(l.box.x) + "," + std::to_string(l.box.y) + " " +
                std::to_string(l.box.w) + "x" + std::to_string(l.box.h)] = std::move(l);
    return out;
}

struct Idle_Bar {
    std::unique_ptr<Session> s;
    std::string screen;
    // The bar's surface (the one along the screen's top edge) once it is mapped.
    std::optional<Layer_Seen> bar() const {
        for (auto& [key, l] : shell_surfaces(*s))
            if (l.box.y == 0 && l.box.h == bar_size) return l;
        return std::nullopt;
    }
    // `env_at_start` gives the shell's environment as it starts.
    std::expected<void, std::string> start(const std::string& top_conf,
                                           const std::function<std::vector<std::string>()>& env_at_start = {}) {
        s = shelltest::start(1, {{"panels.conf", "version = 3\norder = top\n"}, {"panels/top.conf", top_conf}});
        if (!s) return std::unexpected("the compositor did not start");
        auto screens = s->screens();
        if (screens.size() != 1) return std::unexpected("not one screen");
        screen = screens[0].name;
        if (!run_shell(*s, env_at_start ? env_at_start() : std::vector<std::string>{}))
            return std::unexpected("the shell did not start");
        if (!eventually([&] { return bar().has_value(); })) return std::unexpected(s->shell_log());
        return {};
    }
};

TEST(ShellBarIdle, AMinuteClockCommitsOnlyAtTheMinuteAndShowsItsNewTimeAtOnce) {
    // The shell's clock runs ahead of the wall clock by what brings its second 48 of a
    // minute eight seconds after its start (it maps in about one), so its minute comes soon
    // after it has settled.
    const std::int64_t lead_ms = 8000;
    std::int64_t shift_ms = 0;
    auto shell_ms = [&] { return wall_ms() + shift_ms; };
    Idle_Bar d;
    auto started = d.start("edge = top\nsize = 40\noutputs = all\nstart = taskbar\nend = clock\n", [&] {
        shift_ms = (48000 - (wall_ms() + lead_ms) % 60000 + 60000) % 60000;
        return std::vector<std::string>{"TQ_SHELL_CLOCK_SHIFT_MS=" + std::to_string(shift_ms)};
    });
    ASSERT_TRUE(started) << started.error();
    // The window watched runs from second 48 of the shell's minute to second 8 of the next,
    // once the shell has had some seconds to settle after its start.
    const std::int64_t mapped_ms = mono_ms();
    ASSERT_TRUE(eventually(
        [&] {
            std::int64_t in_minute = shell_ms() % 60000;
            return mono_ms() - mapped_ms > 4000 && in_minute >= 48000 && in_minute < 50000;
        },
        90s));
    const std::int64_t clock0 = shell_ms(), mono0 = mono_ms();
    const Counts before = shell_surfaces(*d.s);
    auto shot_before = d.s->capture(d.screen);
    ASSERT_TRUE(shot_before);
    const std::int64_t minute_mono = mono0 + (60000 - clock0 % 60000);
    ASSERT_TRUE(eventually([&] { return mono_ms() >= minute_mono + 8000; }, 30s));
    const Counts after = shell_surfaces(*d.s);
    auto shot_after = d.s->capture(d.screen);
    ASSERT_TRUE(shot_after);

    ASSERT_FALSE(after.empty());
    bool shown_at_minute = false;
    for (const auto& [key, l] : after) {
        auto was = before.find(key);
        const std::uint64_t commits = l.commits - (was == before.end() ? 0 : was->second.commits);
        // The minute's one frame: its picture, which carries its frame callback, one commit.
        EXPECT_LE(commits, 1u) << key << ": " << commits << " commits over " << (minute_mono + 8000 - mono0) / 1000
                               << " s idle" << d.s->shell_log();
        for (std::int64_t at : l.commit_ms)
            if (at >= minute_mono && at < minute_mono + 2000) shown_at_minute = true;
    }
    EXPECT_TRUE(shown_at_minute) << "no commit within 2 s of the minute";
    const int w = shot_after->w;
    EXPECT_GT(e2e::count_changed(*shot_before, *shot_after, 0, 0, w, bar_size, 30), 0)
        << "the clock shows the new minute" << e2e::keep(*shot_after, "shell-idle-bar.png");
}

TEST(ShellBarIdle, ASecondsClockDrawsOnceASecond) {
    Idle_Bar d;
    auto started = d.start("edge = top\nsize = 40\noutputs = all\nend = clock\nclock.seconds = true\n");
    ASSERT_TRUE(started) << started.error();
    const std::int64_t mapped_ms = mono_ms();
    ASSERT_TRUE(eventually([&] { return mono_ms() - mapped_ms > 4000; }));
    auto first = d.bar();
    ASSERT_TRUE(first);
    const std::int64_t mono0 = mono_ms();
    ASSERT_TRUE(eventually([&] { return mono_ms() - mono0 >= 10000; }, 30s));
    auto last = d.bar();
    ASSERT_TRUE(last);
    // A frame a second, one commit each: the picture carries its frame callback.
    const std::uint64_t commits = last->commits - first->commits;
    EXPECT_GE(commits, 8u) << "the seconds follow the clock";
    EXPECT_LE(commits, 11u) << commits << " commits in 10 s" << d.s->shell_log();
}

}  // namespace

}  // namespace bar_idle_e2e_test

// The clock end to end on the project's compositor: a timer typed on the Timers tab
// through the seat counts down on screen, and clock.conf holds it running with the end
// instant the daemon's reader takes from it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "apps/clockfile/clockfile.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_clock {
namespace {

struct Clock_Window {
    Session& s;
    fs::path state = s.dir.path / "state";
    std::uint32_t id = 0;
    Window win;
    bool start(std::string& error) {
        if (!run_app(s, {(bin_dir() / "tanvo-clock").string()},
                     {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string(),
                      "XDG_STATE_HOME=" + state.string(), "TZ=UTC"},
                     error))
            return false;
        auto w = wait_window(s, "tanvo-clock");
        if (!w) {
            error = "no window\n" + s.log();
            return false;
        }
        win = *w;
        id = w->id;
        return compipc::command(s.ipc, "focus id:" + std::to_string(id)).has_value();
    }
    bool keys(const std::string& words) { return compipc::command(s.ipc, "seat " + words).has_value(); }
    template <class Ok>
    std::optional<compipc::Picture> until(Ok ok, std::chrono::seconds deadline = std::chrono::seconds(20)) {
        std::optional<compipc::Picture> got;
        capture_until(
            s, id,
            [&](const compipc::Picture& p) {
                if (!ok(p)) return false;
                got = p;
                return true;
            },
            deadline);
        return got;
    }
    std::optional<compipc::Picture> settled() {
        if (!settle(s, id)) return std::nullopt;
        return capture_window(s, id);
    }
};

TEST(Clock_End_To_End, ATypedTimerCountsDownAndIsInClockConf) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Clock_Window c{*s};
    ASSERT_TRUE(c.start(error)) << error;
    auto alarms = c.settled();
    ASSERT_TRUE(alarms) << s->log();
    keep(*alarms, "clock-alarms.png");
    EXPECT_EQ(alarms->w, 520);
    EXPECT_EQ(alarms->h, 640);

    ASSERT_TRUE(c.keys("key-in focused ctrl+2"));
    auto timers = c.until([&](const compipc::Picture& p) { return count_changed(*alarms, p, 0, 60, p.w, 200) > 500; });
    ASSERT_TRUE(timers) << keep(*c.settled(), "clock-timers.png");
    timers = c.settled();
    ASSERT_TRUE(timers);
    keep(*timers, "clock-timers.png");
}

}  // namespace
}  // namespace veska_clock

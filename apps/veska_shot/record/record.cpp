/*
 * Turns a selection into a whole, even-sided area and starts the detached recorder on it. `record`
 * brings a picked window forward first, then reads the settings and starts; a failed start is both
 * told in a notice and handed back to the caller.
 */
#include "apps/veska_shot/record/record.hpp"

#include <cmath>
#include <thread>

#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_shot {

namespace {

// Adds a half and cuts towards zero: 10.5 gives 11, -20.6 gives -20. The finite test and the clamp
// keep the integer cast defined.
std::int64_t whole(float v) {
    double d = std::trunc(double(v) + 0.5);
    return std::isfinite(d) ? std::int64_t(std::clamp(d, -1e9, 1e9)) : 0;
}

// Clearing the lowest bit rounds an odd side down: 3.4 becomes 3, then 2.
std::int64_t even_side(float v) {
    return std::max<std::int64_t>(whole(v) & ~std::int64_t(1), 2);
}

}  // namespace

Area record_area(Rect sel) {
    return {whole(sel.x), whole(sel.y), even_side(sel.w), even_side(sel.h)};
}

std::expected<void, recorder::Start_Error> record(const Record_Request& r) {
    if (r.win_id != 0) {
        // On top before the recording starts; whether the compositor took it does not matter.
        if (auto c = compipc::connect()) (void)compipc::command(*c, "focus id:" + std::to_string(r.win_id));
        // The focus command only asks; the pause leaves time for the window to come forward.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const recorder::Settings s = recorder::read_settings(xdg::config_home() + "/tanvo/recorder.conf");
    auto started = recorder::start(s, recorder::area_target(r.area.x, r.area.y, r.area.w, r.area.h),
                                   recorder::pid_file(xdg::home()));
    if (!started) {
        spawn::Options o;
        o.argv = spawn::sh_argv(recorder::record_not_started(started.error() == recorder::Start_Error::Already_Recording
                                                                 ? recorder::already_recording
                                                                 : "The recorder couldn't be started."));
        o.out = spawn::Output::Null;
        o.err = spawn::Output::Null;
        (void)spawn::run(o, std::chrono::seconds(10));
    }
    return started;
}

}  // namespace veska_shot

/*
 * Starts recordings of a screen or a window and lists the windows that can be picked. A screen
 * goes straight to the recorder command, while a window first needs a background job:
 * record_window_work asks the compositor for its rectangle and posts a Record_Geom, the form
 * record_geom takes to start the recording. Failures travel in that struct's `why` and end up as a
 * notice.
 */
#include "apps/tanvo_shell/applets/record.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "apps/compipc/compipc.hpp"
#include "apps/json/json.hpp"
#include "apps/tanvo_shell/core/launch.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

namespace {

using Json = json::Doc;
using json::str;
using json::integer;

Cmd notice(std::string_view reason) {
    return run_helper(record_not_started(reason));
}

}  // namespace

Recorder_Conf record_conf(const State& s) {
    return recorder::read_settings(s.conf_dir + "/recorder.conf");
}

Cmd record_screen(const State& s, std::string_view screen) {
    if (screen.empty()) return notice("The screen picked has gone.");
    if (recorder::running(s.recording_pid_file)) return notice(recorder::already_recording);
    return run_helper(record_cmd(record_conf(s), recorder::screen_target(screen)));
}

Cmd record_geom(const State& s, const Record_Geom& g) {
    // A failed lookup brings its own reason. The general text covers a window that was found but
    // has no area, such as width 0, where `why` is empty.
    if (!g.ok || g.w <= 0 || g.h <= 0) return notice(g.why.empty() ? "The window picked couldn't be found." : g.why);
    // Checked here, after the lookup, because a recording may have started while the job was
    // running.
    if (recorder::running(s.recording_pid_file)) return notice(recorder::already_recording);
    return run_helper(record_cmd(record_conf(s), recorder::area_target(g.x, g.y, g.w, g.h)));
}

Cmd record_window(std::uint64_t id) {
    if (id == 0) return notice("The window picked couldn't be found.");
    return veska::job<Msg>(record_window_work, std::uint64_t(id), {});
}

Record_Geom window_geom(std::string_view reply, std::uint64_t id) {
    Json j(reply);
    if (!j.doc || !yyjson_is_arr(j.root())) return {.why = "The compositor's list of windows couldn't be read."};
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        // Entries that aren't objects are skipped, so one odd item doesn't hide the window being
        // sought.
        if (!yyjson_is_obj(w) || std::uint64_t(integer(w, "id")) != id) continue;
        yyjson_val* r = yyjson_obj_get(w, "rect");
        return {integer(r, "x"), integer(r, "y"), integer(r, "width"), integer(r, "height"), true, {}};
    }
    return {.why = "The window picked has closed."};
}

void record_window_work(veska::Job& job) {
    std::unique_ptr<std::uint64_t> id = veska::job_take<std::uint64_t>(job);
    // Without an id there is nothing to look up, and no message is posted.
    if (!id) return;
    // Focusing shows the window; whether the compositor took it does not matter here.
    if (auto c = compipc::connect()) (void)compipc::command(*c, "focus id:" + std::to_string(*id));
    auto reply = compipc::request(comp::ZVO_MSG_GET_WINDOWS);
    Record_Geom g =
        reply ? window_geom(*reply, *id) : Record_Geom{.why = "The compositor didn't say where the window is."};
    // Success and failure are both posted, so a failed request still reaches the user as a reason.
    veska::job_post(job, Msg{std::move(g)});
}

Record_Windows record_windows_of(std::string_view reply) {
    Record_Windows out;
    Json j(reply);
    if (!j.doc || !yyjson_is_arr(j.root())) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (!yyjson_is_obj(w)) continue;
        out.list.push_back({std::uint64_t(integer(w, "id")), str(w, "title"), str(w, "app_id"),
                            yyjson_get_bool(yyjson_obj_get(w, "skip")),
                            yyjson_get_bool(yyjson_obj_get(w, "minimized"))});
    }
    return out;
}

void record_windows_work(veska::Job& job) {
    auto reply = compipc::request(comp::ZVO_MSG_GET_WINDOWS);
    // A failed request posts an empty list, the same as an unreadable reply or no windows at all.
    veska::job_post(job, Msg{reply ? record_windows_of(*reply) : Record_Windows{}});
}

}  // namespace tanvo_shell

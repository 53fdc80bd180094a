// How screen changes reach the compositor: output commands built from the screen model,
// the job that sends them, reads the screens back, re-attaches the arrangement and records
// it in displays.conf, the watch of the compositor's output events, and the putting back
// of an unconfirmed change when the window closes.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/screens/profiles.hpp"
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

namespace {

using namespace std::chrono_literals;
using screens::Output;
using screens::Rect;

// The pause between sending commands and reading the screens back.
constexpr auto settle_pause = 400ms;

}  // namespace

// No reply and a reply that can't be parsed both come back as nullopt, which the callers take as a
// compositor that doesn't answer. A list that parsed but is empty still counts as an answer.
std::optional<std::vector<Output>> read_outputs() {
    auto reply = compipc::request(comp::ZVO_MSG_GET_OUTPUTS);
    if (!reply) return std::nullopt;
    auto outs = screens::parse_outputs(*reply);
    if (!outs) return std::nullopt;
    return std::move(*outs);
}

namespace {

// Each its own request; replies are not examined (the read back shows what was done).
void send_all(std::span<const std::string> commands) {
    for (const std::string& c : commands) (void)compipc::request(comp::ZVO_MSG_COMMAND, c);
}

// A screen that is off, mirrors another or has no area takes no part in arranging, so no position
// is asked for it.
bool has_place(const Output& o) {
    return o.active && o.mirror == screens::Mirror_Kind::None && o.rect.w >= 1 && o.rect.h >= 1;
}

// Sends the commands that take the screens back to `placed`; false when the screens
// could not be read.
bool arrange(std::span<const Placed> placed) {
    // The present places are read first because the commands are worked out from the difference
    // between them and `placed`.
    auto outs = read_outputs();
    if (!outs) return false;
    // The empty anchor makes arrange_commands take the stored corners as they are, without
    // settling the screens around one of them.
    send_all(arrange_commands(placed, *outs, {}));
    return true;
}

}  // namespace

std::string displays_conf_path(const State& s) {
    return s.conf_dir + "/displays.conf";
}

// A refresh of zero or less leaves the rate out: 1920, 1080, 0 gives "1920x1080". Otherwise the
// millihertz go through rate_text, so 59940 stays apart from 60000.
std::string mode_arg(std::int64_t width, std::int64_t height, std::int64_t refresh_mhz) {
    std::string m = std::to_string(width) + "x" + std::to_string(height);
    if (refresh_mhz > 0) m += "@" + screens::rate_text(refresh_mhz) + "Hz";
    return m;
}

// Two passes: the primary screen wins wherever it stands in the list, then the first other screen
// showing its own desktop. Screens that mirror are passed over, so a mirror isn't pointed at
// another mirror. Null when nothing is left; otherwise the pointer is into `outs`.
const Output* mirror_target(std::span<const Output> outs, std::string_view name) {
    auto usable = [&](const Output& o) { return o.name != name && o.active && o.mirror == screens::Mirror_Kind::None; };
    for (const Output& o : outs)
        if (usable(o) && o.primary) return &o;
    for (const Output& o : outs)
        if (usable(o)) return &o;
    return nullptr;
}

// Screens without a place keep an entry with an empty rectangle. arrange_commands then knows the
// name but finds no wish for it.
std::vector<Placed> placed_of(std::span<const Output> outs) {
    std::vector<Placed> p;
    p.reserve(outs.size());
    for (const Output& o : outs) {
        const bool place = o.active && o.mirror == screens::Mirror_Kind::None && o.rect.w > 0 && o.rect.h > 0;
        p.push_back({o.name, place ? o.rect : Rect{}});
    }
    return p;
}

// `names`, `wanted` and `current` run in step: one index means the same screen in all three, and
// in `targets` and the moves too.
std::vector<std::string> arrange_commands(std::span<const Placed> placed, std::span<const Output> outs,
                                          std::string_view anchor) {
    std::vector<std::string> names;
    std::vector<Rect> wanted, current;
    auto live = [&](std::string_view name) {
        for (const Output& o : outs)
            if (o.name == name && has_place(o)) return o.rect;
        return Rect{};
    };
    for (const Placed& p : placed) {
        names.push_back(p.name);
        wanted.push_back(p.rect);
        current.push_back(live(p.name));
    }
    // A screen that has a place but isn't in `placed`, such as one plugged in since, joins with an
    // empty wish, so the settling takes it into account.
    for (const Output& o : outs)
        if (has_place(o) && std::find(names.begin(), names.end(), o.name) == names.end()) {
            names.push_back(o.name);
            wanted.push_back({});
            current.push_back(o.rect);
        }
    std::vector<Rect> targets;
    if (!anchor.empty()) {
        auto it = std::find(names.begin(), names.end(), anchor);
        // An anchor that is neither in `placed` nor on the desktop now leaves nothing to settle
        // around, so no commands are made.
        if (it == names.end()) return {};
        targets = screens::settle(wanted, current, std::size_t(it - names.begin()));
    } else {
        // Starting from the present places leaves a screen where it is when either side is empty.
        // Only the corner is taken over, not the size: wanted at 0,0 and now at 500,0 gives a
        // target of 0,0.
        targets = current;
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (current[i].w >= 1 && wanted[i].w >= 1) targets[i].x = wanted[i].x, targets[i].y = wanted[i].y;
    }
    std::vector<std::string> out;
    // The commands keep the order moves() gives, since they are sent one by one.
    for (const screens::Move& m : screens::moves(current, targets))
        out.push_back("output " + names[m.index] + " position " + std::to_string(m.x) + " " + std::to_string(m.y));
    return out;
}

// The job gets its own copies of all it needs, the path included, so it doesn't touch State while
// it runs.
Cmd displays_run(State& s, std::vector<std::string> commands, bool save, bool keep, std::vector<Placed> placed,
                 std::string anchor, bool arrange_first) {
    Displays_Job job{.commands = std::move(commands),
                     .save = save,
                     .keep = keep,
                     .path = displays_conf_path(s),
                     .placed = std::move(placed),
                     .anchor = std::move(anchor),
                     .arrange_first = arrange_first};
    return veska::job<Msg>(displays_job, std::move(job), {});
}

void displays_job(veska::Job& job) {
    std::optional<Displays_Job> j = job_input<Displays_Job>(job);
    if (!j) return;
    // Putting the others back first clears the place a returning screen is about to take. This
    // costs one more read before the commands.
    if (j->arrange_first && !j->placed.empty()) arrange(j->placed);
    send_all(j->commands);
    // A plain read sends no commands and so doesn't wait.
    if (!j->commands.empty()) std::this_thread::sleep_for(settle_pause);
    Displays_Done done{.keep = j->keep};
    Displays_Result result;
    auto outs = read_outputs();
    // The commands may have changed sizes or places, so the wanted arrangement is compared with
    // what was read back. A second pause and read follow only if something had to move.
    if (outs && !j->placed.empty()) {
        std::vector<std::string> again = arrange_commands(j->placed, *outs, j->anchor);
        if (!again.empty()) {
            send_all(again);
            std::this_thread::sleep_for(settle_pause);
            outs = read_outputs();
        }
    }
    if (outs) {
        // What is saved is what the compositor reported, not what was asked for. Without a read
        // the file is left alone.
        if (j->save) {
            std::string text = files::read_small_file(j->path, conf::settings_file_max);
            (void)files::write_atomic(j->path, screens::record_layout(text, *outs));
        }
        done.ok = true;
        result.outs = std::move(*outs);
    }
    // Read after the save, so the new layout is in it, and also when the compositor didn't answer,
    // so the pane can still show the file.
    result.layouts = files::read_small_file(j->path, conf::settings_file_max);
    done.result = carry(std::move(result));
    veska::job_post(job, Msg{done});
}

Cmd displays_command(std::string text) {
    return veska::job<Msg>(displays_command_job, std::move(text), {});
}

void displays_command_job(veska::Job& job) {
    if (std::optional<std::string> text = job_input<std::string>(job))
        (void)compipc::request(comp::ZVO_MSG_COMMAND, *text);
}

Cmd displays_follow(State&) {
    return veska::job<Msg>(displays_follow_job, nullptr, {});
}

// Runs until stopped: connect, subscribe, read frames, and start over when the connection ends.
void displays_follow_job(veska::Job& job) {
    while (!veska::job_stopped(job)) {
        if (auto c = compipc::connect(); c && compipc::subscribe(*c)) {
            while (!veska::job_stopped(job)) {
                pollfd p{c->fd, POLLIN, 0};
                // The 250 ms limit lets a stop be seen while no events come.
                int n = ::poll(&p, 1, 250);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                if (n == 0) continue;
                auto f = compipc::read_frame(*c);
                if (!f) break;
                // Of the events only number 3 is passed on; replies lack the event bit and are
                // dropped.
                if ((f->type & compipc::event_bit) && (f->type & ~compipc::event_bit) == 3)
                    veska::job_post(job, Msg{Displays_Event{}});
            }
        }
        // Gone or not there yet: try again in two seconds, in steps that see the stop.
        for (int i = 0; i < 8 && !veska::job_stopped(job); ++i) std::this_thread::sleep_for(250ms);
    }
}

// Runs in the caller, not as a job, so it has finished before the window goes. The caller waits
// through the pause. The last arrange() sends nothing if the screens already stand where they
// were.
void displays_put_back(Displays_Pane& d) {
    if (d.earlier_arrange_first) arrange(d.earlier_placed);
    send_all(d.earlier_commands);
    std::this_thread::sleep_for(settle_pause);
    arrange(d.earlier_placed);
}

}  // namespace veska_settings

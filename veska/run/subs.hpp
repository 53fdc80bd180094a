// Subscriptions and the scheduler: what an application declares each turn it wants to
// hear about (a period, a file or folder, the outputs, the desktop's toplevels and
// workspaces, every frame), and the live timers, watches and signals kept in line with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/event.hpp"
#include "veska/run/handler.hpp"

namespace platform {
struct Backend;
}

namespace veska {

enum class Sub_Kind : std::uint8_t { None, Every, Watch, Outputs, Toplevels, Workspaces, Frames };

struct File_Change {
    std::string path;  // the subscribed path
    std::string name;  // the entry the backend reported
    platform::Watch_Kind kind{};
};
struct Frame_Time {
    double now_ms = 0, present_ms = 0, refresh_ms = 0;
    bool estimated = false;
};

// One declared subscription; `tag` is the application's identity for it.
struct Sub_Core {
    Sub_Kind kind = Sub_Kind::None;
    std::int64_t every_ms = 0;  // Every
    Msg_Box msg;                // Every, Outputs, Toplevels, Workspaces
    std::string path;           // Watch
    Handler<File_Change> on_change;
    Handler<Frame_Time> on_frame;
    std::uint64_t tag = 0;
};
template <class M>
struct Sub {
    Sub_Core core;
};

template <class M>
Sub<M> every(std::int64_t ms, M msg, std::uint64_t tag = 0) {
    Sub<M> s{{.kind = Sub_Kind::Every, .every_ms = ms}};
    s.core.msg = box_msg(std::move(msg));
    s.core.tag = tag;
    return s;
}
template <class M>
Sub<M> watch_path(std::string path, Handler<File_Change> on_change, std::uint64_t tag = 0) {
    Sub<M> s{{.kind = Sub_Kind::Watch}};
    s.core.path = std::move(path);
    s.core.on_change = std::move(on_change);
    s.core.tag = tag;
    return s;
}
// Outputs, Toplevels or Workspaces: `msg` each time that list changes.
template <class M>
Sub<M> on_change(Sub_Kind kind, M msg, std::uint64_t tag = 0) {
    Sub<M> s{{.kind = kind}};
    s.core.msg = box_msg(std::move(msg));
    s.core.tag = tag;
    return s;
}
template <class M>
Sub<M> on_frames(Handler<Frame_Time> on_frame, std::uint64_t tag = 0) {
    Sub<M> s{{.kind = Sub_Kind::Frames}};
    s.core.on_frame = std::move(on_frame);
    s.core.tag = tag;
    return s;
}

struct Delay_Entry {
    double at_ms = 0;
    Msg_Box msg;
};
struct Timer_Sub {
    std::int64_t every_ms = 0;  // as declared; below 1 ms counts as 1 ms
    std::uint64_t tag = 0;
    Msg_Box msg;
    double next_ms = 0;
    bool kept = false;
};
struct Watch_Sub {
    std::string path;
    std::uint64_t tag = 0;
    std::uint64_t token = 0;  // what the backend reports back
    Handler<File_Change> on_change;
    bool ok = false;  // the backend took it
    bool kept = false;
};
struct Signal_Sub {
    std::uint64_t tag = 0;
    Msg_Box msg;
    bool kept = false;
};
struct Frame_Sub {
    Handler<Frame_Time> on_frame;
    std::uint64_t tag = 0;
    bool kept = false;
};

struct Sched {
    std::vector<Delay_Entry> delays;  // in insertion order
    std::vector<Timer_Sub> timers;
    std::vector<Watch_Sub> watches;
    std::vector<Signal_Sub> outputs, toplevels, workspaces;
    std::vector<Frame_Sub> frames;
    std::uint64_t next_token = 0;  // the last watch token handed out
};

// Brings the scheduler in line with the declared list at loop time `now`. Kept entries
// keep their due time or registration; new watches register before stale ones stop.
void sched_sync(Sched& s, std::vector<Sub_Core>& declared, double now, platform::Backend& b);
// Due delays (in the order queued), then due timers, into out.
void sched_due(Sched& s, double now, Msg_Queue& out);
// The earliest delay or timer, or false when there is none.
bool sched_next(const Sched& s, double& at_ms);
// The message of every entry of a signal list, in order.
void sched_signal(const std::vector<Signal_Sub>& lines, Msg_Queue& out);
// What a backend event means to the subscriptions, queued into out.
void sched_event(Sched& s, const platform::Event& e, double now, Msg_Queue& out);
// At shut-down: stops every watch the backend took and empties the scheduler.
void sched_destroy(Sched& s, platform::Backend& b);

}  // namespace veska

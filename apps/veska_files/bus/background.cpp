// Desktop notifications and the life of the program with its last window closed: it carries
// on while transfers run, says that it does, asks when a transfer waits for an answer, and
// says how the work ended. One notification at a time, replaced in place, sent through the
// toolkit's client, which takes "ActionInvoked" and "NotificationClosed" only from the
// notification service that showed it.
#include <cstdlib>
#include <format>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

// Both notify and notify_close use this tag, so a close reaches whatever notification was last put
// up under it.
constexpr std::uint64_t note_tag = 1;
constexpr std::int32_t brief_ms = 6000;
constexpr std::int64_t linger_ms = 120'000;

// Turns the toolkit's notification events into the program's messages. The number in Notified only
// tells shown (1) from failed (0), and notified reads it that way. Activated and Closed travel as
// Bus_Event and end up in bus_event, with the action's key in the third field.
Msg note_event(const veska::Ev<veska::Notification>& ev) {
    using E = platform::Notify_Event;
    switch (ev.value.event) {
        case E::Shown:
            return Msg(msg::Notified{1, false});
        case E::Failed:
            return Msg(msg::Notified{0, false});
        case E::Activated:
            return Msg(msg::Bus_Event{"action", "", ev.value.action});
        case E::Closed:
            return Msg(msg::Bus_Event{"closed", "", ""});
    }
    return {};
}

std::vector<platform::Notify_Action> show_action() {
    return {{"show", "Show"}};
}

// The word has to fit after "Couldn't" in background_ask, so adding to an archive gives "Couldn't
// add".
std::string_view verb(FS_Op op) {
    switch (op) {
        case FS_Op::Move: return "move";
        case FS_Op::Extract: return "extract";
        case FS_Op::Compress: return "add";
        case FS_Op::Backup: return "restore";
        default: return "copy";
    }
}

std::string_view base_or_dot(std::string_view path) {
    return path.empty() ? std::string_view(".") : base_name(path);
}

// Null when no view has this id. The pointer leads into job_views, so it must not be kept across a
// change to that list.
const Job_View* find_view(const State& s, std::int64_t id) {
    for (const Job_View& v : s.job_views)
        if (v.id == id) return &v;
    return nullptr;
}

}  // namespace

// notify_skip counts "closed" events that belong to a replaced notification. With one confirmed
// and up, a second call makes it 1; the next "closed" takes it back to 0 and leaves notify_shown
// set, and only the one after that counts as the end. A call made while the previous request is
// still unconfirmed (notify_busy) adds nothing. The state changes here at once, while the
// notification itself travels in the returned command.
Cmd notify(State& s, std::string summary, std::string body, std::vector<platform::Notify_Action> actions,
           std::int32_t timeout) {
    if (s.notify_shown && !s.notify_busy) ++s.notify_skip;  // replaced in place
    s.notify_shown = true;
    s.notify_busy = true;
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Notify)};
    c.core.notification = {.tag = note_tag,
                           .title = std::move(summary),
                           .body = std::move(body),
                           .icon = "system-file-manager",
                           .actions = std::move(actions),
                           .urgency = 1,
                           .timeout = timeout};
    c.core.on_notify = veska::handler_fn(note_event);
    return c;
}

// The flags are cleared before the service reports the closing, so a "closed" event arriving
// afterwards stops at the notify_shown check in bus_event.
Cmd notify_close(State& s) {
    if (!s.notify_shown && !s.notify_busy) return {};
    s.notify_shown = false;
    s.notify_busy = false;
    s.notify_skip = 0;
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Notify_Close)};
    c.core.notification.tag = note_tag;
    return c;
}

void notified(State& s, std::int64_t id) {
    s.notify_busy = false;
    if (id == 0) s.notify_shown = false;  // nothing could be shown
}

// "open" and "inhibited" come before the notify_shown check because they have nothing to do with a
// notification; below it, an event counts only while one is up.
Cmd bus_event(State& s, msg::Bus_Event& e) {
    if (e.kind == "open") {
        if (s.desktop_mode) return {};
        const std::string_view path = e.a.empty() ? std::string_view(s.home) : std::string_view(e.a);
        if (s.shown) return win_open(s, path, e.b);
        return reopen(s, path, e.b);
    }
    if (e.kind == "inhibited") {
        inhibited(s, std::strtoll(e.a.c_str(), nullptr, 10));
        return {};
    }
    if (!s.notify_shown) return {};  // no notification of ours is up
    if (e.kind == "action") {
        // Cleared before the action is carried out, so that a "closed" event following the click
        // is ignored.
        s.notify_shown = false;
        s.notify_skip = 0;
        if (e.b == "show") return reopen(s, "", "");
        if (e.b == "skip" && s.err_job >= 0) {
            Cmd c = job_err_answer(s, Err_Decision::Skip);
            // background_ask stays silent for the job it asked about last. Without this reset, a
            // second error in the same job would wait with no notification.
            s.asked_job = -1;
            return c;
        }
        return {};
    }
    if (e.kind == "closed") {
        if (s.notify_skip > 0) {
            --s.notify_skip;
            return {};
        }
        s.notify_shown = false;
        // Closing the notification also ends the lingering that background_ended began after a
        // failure.
        s.lingering = false;
    }
    return {};
}

// "Copying 3 items" becomes "Copied 3 items". A label with none of these beginnings is returned
// unchanged.
std::string past_label(std::string_view label) {
    static constexpr std::pair<std::string_view, std::string_view> tenses[] = {{"Copying ", "Copied "},
                                                                               {"Moving ", "Moved "},
                                                                               {"Deleting ", "Deleted "},
                                                                               {"Extracting ", "Extracted "},
                                                                               {"Compressing ", "Compressed "}};
    for (const auto& [now, past] : tenses)
        if (label.starts_with(now)) return std::string(past) + std::string(label.substr(now.size()));
    return std::string(label);
}

Cmd go_background(State& s) {
    if (s.jobs_running <= 0) return {};
    // The counts start afresh, so that background_ended reports only on jobs that end from here
    // on, and a question already asked may be raised again.
    s.bg_done = s.bg_failed = 0;
    s.asked_job = -1;
    std::int64_t unfinished_n = 0;
    std::string first;
    for (const Job_View& v : s.job_views)
        if (unfinished(v.state) && unfinished_n++ == 0) first = v.label;
    std::string summary = unfinished_n <= 1 ? std::string("Files is finishing a transfer")
                                            : std::format("Files is finishing {} transfers", unfinished_n);
    std::string body = first.empty() ? std::string("It carries on with the window closed.")
                                     : std::format("{} — it carries on with the window closed.", first);
    return notify(s, std::move(summary), std::move(body), show_action(), brief_ms);
}

// A password question goes before an error. The search through all views runs only when pass_job
// leads to none. asked_job keeps repeated calls from raising the same question: once job 4 has
// been asked about, another call for job 4 alone returns nothing.
Cmd background_ask(State& s) {
    if (s.shown) return {};
    const Job_View* pass = s.pass_job >= 0 ? find_view(s, s.pass_job) : nullptr;
    if (!pass)
        for (const Job_View& v : s.job_views)
            if (v.pass_asking) {
                pass = &v;
                break;
            }
    if (pass && pass->pass_asking && pass->id != s.asked_job) {
        s.asked_job = pass->id;
        return notify(s, std::format("“{}” needs its password", base_or_dot(pass->pass_archive)),
                      "Extracting it waits until it's typed in.", show_action(), 0);
    }
    const Job_View* err = s.err_job >= 0 ? find_view(s, s.err_job) : nullptr;
    if (err && err->asking && err->id != s.asked_job) {
        s.asked_job = err->id;
        return notify(s, std::format("Couldn't {} “{}”", verb(err->op), base_or_dot(err->ask_path)),
                      std::format("{}. The transfer is waiting for your answer.", err->ask_error),
                      {{"show", "Show"}, {"skip", "Skip"}}, 0);
    }
    return {};
}

// Counts the ended job, then stays quiet until the last one is through, so jobs_running must
// already be lowered for v when this is called.
Cmd background_ended(State& s, const Job_View& v) {
    if (s.shown) return {};
    if (v.state == Job_State::Failed) ++s.bg_failed;
    if (v.state == Job_State::Done) ++s.bg_done;
    if (s.jobs_running > 0) return {};
    if (s.bg_failed == 0) {
        // Neither a success nor a failure was counted, so there is no result to tell and the
        // standing notification is taken down.
        if (s.bg_done == 0) return notify_close(s);
        std::string summary =
            s.bg_done == 1 ? past_label(v.label) : std::format("{} transfers finished", s.bg_done);
        return notify(s, std::move(summary), "Finished with the window closed.", {}, brief_ms);
    }
    // One failure outweighs any number of successes: two done and one failed gives "A transfer
    // didn't finish". Linger_Done follows after linger_ms, two minutes.
    s.lingering = true;
    std::string summary = s.bg_failed == 1 ? std::string("A transfer didn't finish")
                                           : std::format("{} transfers didn't finish", s.bg_failed);
    // The job that ended last may have succeeded while an earlier one failed, so its message is
    // used only if it failed itself and has one.
    std::string body = v.state == Job_State::Failed && !v.message.empty() ? v.message
                                                                         : std::string("Open Files to see what went wrong.");
    return veska::batch(notify(s, std::move(summary), std::move(body), show_action(), 0),
                        veska::delay(linger_ms, Msg(msg::Linger_Done{})));
}

}  // namespace veska_files

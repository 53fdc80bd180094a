/*
 * Carries out the commands that `update` returns and routes the desktop's later answers back to
 * the handlers that came with them. `run_cmd` either finishes a command in the same turn, putting
 * any answer into `rt.msgs`, or parks its handler in a list on the Runtime under a token or tag.
 * `cmd_event` is the other half: it matches a platform event to the parked entry and delivers from
 * there. Tokens for links, paths, dialogs and activation requests all come from the one counter
 * `rt.next_token`. Handlers and data are moved out of the command as it runs, so a command is
 * meant to run once.
 */
#include "veska/run/cmd.hpp"

#include <algorithm>
#include <optional>

#include <cstdio>
#include <memory_resource>

#include "veska/picture/image.hpp"
#include "veska/paint/picture.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/surface.hpp"

namespace veska {

namespace {

// `on_done` is passed on without a move because it is needed again when no job comes back: the
// command is then answered at once with the same `Job_Done{true}` that a cancelled parked job
// gets.
void job_begin(Runtime& rt, Cmd_Core& c, std::string token) {
    auto j = job_start(rt.mailbox, c.work, std::move(c.data), c.on_done, c.tag, std::move(token));
    if (j)
        rt.jobs.push_back(std::move(j));
    else
        handler_deliver(c.on_done, Job_Done{true}, c.tag, rt.msgs);
}

// `rt.lock_state` is 0 with no lock, 1 once asked for, 2 once locked and 3 when the desktop ended
// a held lock that the application has not yet unlocked. An ask in any state but 0 is dropped
// without any of its messages being queued.
void lock_start(Runtime& rt, Cmd_Core& c) {
    platform::Backend& b = *rt.backend;
    if (rt.lock_state != 0) {
        std::fputs("veska: lock_session: the lock asked for earlier is still live; this one is ignored\n", stderr);
        return;
    }
    if (b.caps.has(platform::Cap::Session_Lock) && b.session_lock && b.session_lock(b)) {
        rt.lock_state = 1;
        rt.lock = {std::move(c.on_locked), std::move(c.on_finished), std::move(c.on_shown)};
        return;
    }
    std::fputs("veska: lock_session: this desktop cannot lock the session\n", stderr);
    // A refusal is reported as a finished lock, and `lock_state` stays 0, so the application may
    // ask again.
    if (!c.on_finished.empty()) rt.msgs.push_back(std::move(c.on_finished));
}

// Every open lock surface closes, from the last to the first.
void lock_surfaces_close(Runtime& rt) {
    // Counting down keeps the indexes still to be visited valid when a close takes its entry out
    // of the list. The test comes before the decrement takes effect in the body, so three surfaces
    // are visited as 2, 1, 0 and an empty list ends at once.
    for (std::size_t i = rt.surfaces.size(); i-- > 0;)
        if (rt.surfaces[i]->platform_kind == platform::Surface_Kind::Lock) surface_close(rt, i);
}

// `on_url` gets exactly one answer from here or later: a link that fails the check or that the
// backend turns down is answered in this turn, while an accepted one waits in `rt.url_opens` for
// the Ev_Url with its token.
void url_open_start(Runtime& rt, Cmd_Core& c) {
    platform::Backend& b = *rt.backend;
    if (!url_openable(c.url) || !b.open_url) {
        handler_deliver(c.on_url, Url_Opened{c.url, false}, 0, rt.msgs);
        return;
    }
    std::uint64_t token = ++rt.next_token;
    if (b.open_url(b, c.url, token))
        rt.url_opens.push_back({token, std::move(c.on_url), {}, std::move(c.url)});
    else
        handler_deliver(c.on_url, Url_Opened{c.url, false}, 0, rt.msgs);
}

// Works like `url_open_start`, but the backend gets the absolute `target` while the answer carries
// the path as the application wrote it, so the handler can compare it with what it asked for.
void path_open_start(Runtime& rt, Cmd_Core& c) {
    platform::Backend& b = *rt.backend;
    // Made absolute first: a relative path starting with "-" must not read as an option.
    std::string target = path_for_opener(c.path);
    if (target.empty() || !path_openable(target) || !b.open_path) {
        handler_deliver(c.on_path, Path_Opened{c.path, false}, 0, rt.msgs);
        return;
    }
    std::uint64_t token = ++rt.next_token;
    if (b.open_path(b, target, c.kind == Cmd_Kind::Reveal_Path, token))
        rt.path_opens.push_back({token, {}, std::move(c.on_path), std::move(c.path)});
    else
        handler_deliver(c.on_path, Path_Opened{c.path, false}, 0, rt.msgs);
}

void notify_deliver(Runtime& rt, const platform::Ev_Notify& e) {
    auto it = std::ranges::find_if(rt.notifications, [&](const Notify_Wait& w) { return w.tag == e.tag; });
    if (it == rt.notifications.end()) return;
    // Copied out before the erase, which destroys the entry that `it` points to. Failed and Closed
    // end the wait; any other event leaves the entry in place, so one notification can be answered
    // several times.
    Handler<Notification> h = it->on_notify;
    if (e.event == platform::Notify_Event::Failed || e.event == platform::Notify_Event::Closed) rt.notifications.erase(it);
    handler_deliver(h, Notification{e.tag, e.event, std::string(e.action), e.reason, std::string(e.error)}, e.tag,
                    rt.msgs);
}

// The picture is read and decoded on a job thread, which posts it back; with no
// picture on offer the op goes back at once, answering ok false.
void picture_paste_start(Runtime& rt, Cmd_Core& c) {
    platform::Backend& b = *rt.backend;
    auto op = std::make_shared<Picture_Op>();
    op->on_image = std::move(c.on_image);
    op->mailbox = rt.mailbox;
    if (b.clipboard_types) {
        std::vector<std::string> offered;
        for (const auto& t : b.clipboard_types(b, &rt.scratch)) offered.emplace_back(t);
        op->mime = picture_form(offered);
    }
    if (op->mime.empty()) {
        mailbox_post(*rt.mailbox, Mail{.item = op});
        return;
    }
    // Two ways to get the bytes: a reader that the job drains later, or, without one, the whole
    // data fetched here on the loop thread. The second is copied out of the scratch memory into
    // the op, because the job goes on after this call.
    if (b.clipboard_read)
        op->reading = b.clipboard_read(b, op->mime, &op->reader);
    else if (b.clipboard_get_data) {
        auto got = b.clipboard_get_data(b, op->mime, &rt.scratch);
        op->data.assign(got.bytes.begin(), got.bytes.end());
    }
    // The work is a plain function pointer and so can capture nothing; the op reaches it through
    // the job's data.
    auto work = [](Job& j) {
        if (auto* held = job_peek<std::shared_ptr<Picture_Op>>(j.data)) picture_op_run(*held);
    };
    // `op` is still held here after the job data is made from it, so if no thread starts, the same
    // op runs on the loop thread and the paste is still answered.
    if (auto j = job_start(rt.mailbox, work, job_data(op), {}, 0))
        rt.jobs.push_back(std::move(j));
    else
        picture_op_run(op);
}

// Takes the entry out of the list as it is found, so a second event with the same token finds
// nothing and its handler is not called twice.
template <class W>
std::optional<W> take_token(std::vector<W>& list, std::uint64_t token) {
    auto it = std::ranges::find_if(list, [&](const W& w) { return w.token == token; });
    if (it == list.end()) return std::nullopt;
    W w = std::move(*it);
    list.erase(it);
    return w;
}

}  // namespace

Cmd_Core::Cmd_Core() noexcept = default;
Cmd_Core::Cmd_Core(Cmd_Kind k, void (*job_work)(Job& job)) : kind(k), work(job_work) {}
Cmd_Core::Cmd_Core(const Cmd_Core&) = default;
// Every `update` hands its command back through here, most often None, which runs
// nothing: its fields are left behind rather than moved one by one.
Cmd_Core::Cmd_Core(Cmd_Core&& o) noexcept {
    // The members already hold their default values at this point, so skipping the assignment
    // leaves a complete None command. Anything set on a command whose kind is None is therefore
    // lost when it is moved.
    if (o.kind != Cmd_Kind::None) *this = std::move(o);
}
Cmd_Core& Cmd_Core::operator=(const Cmd_Core&) = default;
Cmd_Core& Cmd_Core::operator=(Cmd_Core&&) noexcept = default;
Cmd_Core::~Cmd_Core() = default;

std::string_view name(Cmd_Kind k) {
    // Made from the same list as the enum, so the order matches by construction; the assertion
    // below makes a new kind fail to compile until `cmd_kind_count` is raised too.
    static constexpr std::string_view names[] = {
#define TANVO_X(k) #k,
        TANVO_CMD_KINDS(TANVO_X)
#undef TANVO_X
    };
    static_assert(std::size(names) == cmd_kind_count);
    auto i = static_cast<std::size_t>(k);
    return i < std::size(names) ? names[i] : "?";
}

bool run_cmd(Runtime& rt, Cmd_Core& c) {
    platform::Backend& b = *rt.backend;
    switch (c.kind) {
        case Cmd_Kind::None: return true;
        case Cmd_Kind::Quit: return false;
        case Cmd_Kind::Job: {
            // The whole command is parked under the request number until Ev_Activation_Token
            // brings the token. If the backend has no such call or turns it down, the job starts
            // right away with an empty token.
            if (c.token_first && b.activation_token) {
                const std::uint64_t request = ++rt.next_token;
                if (b.activation_token(b, request)) {
                    c.token_first = false;
                    rt.token_jobs.emplace_back(request, std::move(c));
                    return true;
                }
            }
            job_begin(rt, c, {});
            return true;
        }
        case Cmd_Kind::Cancel:
            // Jobs already started are cancelled through `rt.jobs`. Those still waiting for an
            // activation token have no thread yet, so the loop below answers each one with this
            // tag and removes it; a token arriving later then matches nothing. Tag 0 is the
            // default, so cancelling 0 takes every untagged waiting job.
            jobs_cancel(rt.jobs, c.tag);
            for (auto it = rt.token_jobs.begin(); it != rt.token_jobs.end();) {
                if (it->second.tag != c.tag) {
                    ++it;
                    continue;
                }
                handler_deliver(it->second.on_done, Job_Done{true}, c.tag, rt.msgs);
                it = rt.token_jobs.erase(it);
            }
            return true;
        case Cmd_Kind::Batch:
            // A Quit stops the batch where it stands: of Delay, Quit, Copy_Text the delay is
            // queued and the text is never copied.
            for (Cmd_Core& sub : c.cmds)
                if (!run_cmd(rt, sub)) return false;
            return true;
        case Cmd_Kind::Delay:
            // Stored as an absolute time: 250 ms asked for at loop time 1000 is due at 1250. A
            // negative delay counts as 0 and is due at once.
            rt.sched.delays.push_back({loop_now(rt) + double(std::max<std::int64_t>(c.delay_ms, 0)), std::move(c.msg)});
            return true;
        case Cmd_Kind::Toplevel:
            if (b.toplevel_request) b.toplevel_request(b, c.id, c.toplevel_action);
            return true;
        case Cmd_Kind::Workspace:
            if (b.workspace_request) b.workspace_request(b, c.id, c.workspace_action, c.output);
            return true;
        case Cmd_Kind::Read_File:
        case Cmd_Kind::Write_File: {
            bool write = c.kind == Cmd_Kind::Write_File;
            auto op = file_op_make(write, std::move(c.path), std::move(c.bytes), rt.mailbox, c.tag);
            // Both handlers go in before `file_op_start`, which takes the op over.
            op->on_read = std::move(c.on_read);
            op->on_write = std::move(c.on_write);
            file_op_start(rt.io, rt.jobs, std::move(op));
            return true;
        }
        case Cmd_Kind::Open_Files:
        case Cmd_Kind::Save_File: {
            // The token goes into the dialog before the backend sees it, since Ev_Files brings it
            // back to find the entry. `save` follows the command's kind, whatever the field held
            // before.
            c.dialog.token = ++rt.next_token;
            c.dialog.save = c.kind == Cmd_Kind::Save_File;
            if (b.file_dialog && b.file_dialog(b, &c.dialog))
                rt.dialogs.push_back({c.dialog.token, std::move(c.on_files), c.tag});
            else
                handler_deliver(c.on_files, Files{{}, false, platform::Files_Why::Not_Shown, {}}, c.tag, rt.msgs);
            return true;
        }
        case Cmd_Kind::Gpu_Open:
            // Before the host is made, the canvas step answers: in this turn, or the first turn
            // the renderer is ready in.
            if (rt.canvas_host)
                handler_deliver(c.on_gpu, Gpu{rt.canvas_host.get()}, 0, rt.msgs);
            else
                rt.gpu_waiting.push_back(std::move(c.on_gpu));
            return true;
        case Cmd_Kind::Canvas_Read:
            // The pointer comes from the application and may be out of date, so it is compared
            // with the current host before it is followed.
            if (c.host && c.host == rt.canvas_host.get())
                canvas_read_ask(*c.host, c.canvas, c.x, c.y, c.w, c.h, c.on_canvas_read, c.tag);
            else  // no such host: the read fails in the same turn
                handler_deliver(c.on_canvas_read, Canvas_Read{c.canvas, c.x, c.y, c.w, c.h, 0, {}, false}, c.tag,
                                rt.msgs);
            return true;
        case Cmd_Kind::Activate:
            rt.activations.push_back({c.tag, std::move(c.token)});
            activations_run(rt);
            return true;
        case Cmd_Kind::Lock: lock_start(rt, c); return true;
        case Cmd_Kind::Unlock:
            // Clears the lock from any live state, including 3, and queues none of its messages. A
            // Finished event arriving afterwards finds state 0 and does nothing.
            if (rt.lock_state == 0) return true;
            if (b.session_unlock) b.session_unlock(b);
            rt.lock_state = 0;
            rt.lock = {};
            lock_surfaces_close(rt);
            return true;
        case Cmd_Kind::Open_Url: url_open_start(rt, c); return true;
        case Cmd_Kind::Open_Path:
        case Cmd_Kind::Reveal_Path: path_open_start(rt, c); return true;
        case Cmd_Kind::Secret_Get:
        case Cmd_Kind::Secret_Set:
        case Cmd_Kind::Secret_Delete: secret_queue(rt, c); return true;
        case Cmd_Kind::Notify: {
            std::uint64_t tag = c.notification.tag;
            // The wait is recorded before the backend is called, because the failure path below
            // goes through `notify_deliver`, which finds the handler by tag and then drops the
            // entry. Showing a tag that is already waiting replaces its handler instead of adding
            // a second one.
            auto it = std::ranges::find_if(rt.notifications, [&](const Notify_Wait& w) { return w.tag == tag; });
            if (it != rt.notifications.end())
                it->on_notify = std::move(c.on_notify);
            else
                rt.notifications.push_back({tag, std::move(c.on_notify)});
            if (!(b.notify && b.notify(b, &c.notification)))
                notify_deliver(rt, {tag, platform::Notify_Event::Failed, {}, platform::Notify_Close_Reason::Expired,
                                    "this desktop has no notifications"});
            return true;
        }
        case Cmd_Kind::Notify_Close:
            if (b.notify_close) b.notify_close(b, c.notification.tag);
            return true;
        case Cmd_Kind::Focus:
            // The command names no surface, so each one records the ask and starts its count of
            // tries afresh.
            for (auto& sc : rt.surfaces) {
                sc->focus_asked = c.tag;
                sc->focus_tries = 0;
            }
            return true;
        case Cmd_Kind::Copy_Text:
            if (c.primary) {
                if (b.primary_set) b.primary_set(b, c.text);
            } else if (b.clipboard_set) {
                b.clipboard_set(b, c.text);
            }
            return true;
        case Cmd_Kind::Copy_Files:
            if (b.clipboard_set_data) {
                auto items = clip_files_items(c.paths, c.cut);
                b.clipboard_set_data(b, items);
            } else if (b.clipboard_set) {
                std::string joined;
                // Plain text fallback, one path per line with no newline at the end: "/a" and "/b"
                // become "/a\n/b". Whether the files were cut is not carried in this form.
                for (std::size_t i = 0; i < c.paths.size(); ++i) joined += (i ? "\n" : "") + c.paths[i];
                b.clipboard_set(b, joined);
            }
            return true;
        case Cmd_Kind::Copy_Html: {
            auto items = clip_html_items(c.html, c.text);
            if (items.empty()) return true;  // nothing to offer: the clipboard stays
            if (b.clipboard_set_data)
                b.clipboard_set_data(b, items);
            else if (b.clipboard_set && !c.text.empty())
                b.clipboard_set(b, c.text);
            return true;
        }
        case Cmd_Kind::Paste: {
            std::pmr::memory_resource& scratch = rt.scratch;
            platform::Text_Result text;
            // Indexed like `mimes` below. The forms stay empty for the primary selection, or where
            // the backend offers only text, and `paste_outcome` then gets empty views for them.
            std::pmr::vector<std::uint8_t> forms[3];
            if (c.primary) {
                if (b.primary_get) text = b.primary_get(b, &scratch);
            } else {
                if (b.clipboard_get) text = b.clipboard_get(b, &scratch);
                static constexpr std::string_view mimes[] = {"text/uri-list", "x-special/gnome-copied-files",
                                                             "application/x-kde-cutselection"};
                if (b.clipboard_get_data)
                    for (int i = 0; i < 3; ++i) forms[i] = b.clipboard_get_data(b, mimes[i], &scratch).bytes;
            }
            auto view = [](const std::pmr::vector<std::uint8_t>& v) {
                return std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
            };
            handler_deliver(c.on_paste, paste_outcome(text.text, view(forms[0]), view(forms[1]), view(forms[2])), 0,
                            rt.msgs);
            return true;
        }
        case Cmd_Kind::Copy_Image:
            if (!c.later) return true;
            if (b.clipboard_set_data) {
                platform::Clip_Item item{"image/png", {}, c.later};
                b.clipboard_set_data(b, std::span(&item, 1));
            }
            // Dropped even where the backend takes no data items, since the command owns this
            // reference. Setting the field to null makes a second run stop at the check above.
            platform::clip_later_drop(std::exchange(c.later, nullptr));  // the backend holds its own
            return true;
        case Cmd_Kind::Paste_Image: picture_paste_start(rt, c); return true;
        case Cmd_Kind::Reveal:
            for (auto& sc : rt.surfaces) {
                // Without a surface tag the ask goes to every surface.
                if (c.surface && *c.surface != sc->desc.tag) continue;
                auto& asks = sc->ui->reveal_asks;
                // One ask is kept per key and `for_grid`, so a newer one overwrites an ask still
                // in the list.
                auto same = std::ranges::find_if(asks, [&](const Reveal_Ask& a) {
                    return a.key == c.reveal.key && a.for_grid == c.reveal.for_grid;
                });
                if (same != asks.end())
                    *same = c.reveal;
                else
                    asks.push_back(c.reveal);
            }
            return true;
        case Cmd_Kind::Hold:
            for (auto& sc : rt.surfaces) {
                if (c.surface && *c.surface != sc->desc.tag) continue;
                auto& holds = sc->ui->holds;
                // Same rule as for Reveal: the latest hold for a key and `for_grid` replaces the
                // earlier one.
                auto same = std::ranges::find_if(
                    holds, [&](const Hold_Ask& h) { return h.key == c.hold.key && h.for_grid == c.hold.for_grid; });
                if (same != holds.end())
                    *same = c.hold;
                else
                    holds.push_back(c.hold);
            }
            return true;
        case Cmd_Kind::Forget_Image: {
            if (!c.image) return true;
            // The trees let go of the image before its contents are reset, so none keeps using
            // pixels that are gone. Secret pixels are zeroed while the buffer is still there,
            // ahead of the reset. The Image object itself is only emptied, not deleted.
            for (auto& sc : rt.surfaces) image_forget(sc->ui->tree, c.image);
            if (c.image->secret) std::ranges::fill(c.image->pixels, std::uint8_t{0});
            *c.image = Image{};
            return true;
        }
        case Cmd_Kind::Poster: {
            // The same box goes into `rt.posters` and into the Poster handed out; its mailbox is
            // how posts from other threads reach this loop.
            auto box = std::make_shared<Poster_Box>();
            box->mailbox = rt.mailbox;
            rt.posters.push_back(box);
            handler_deliver(c.on_poster, Poster{box}, 0, rt.msgs);
            return true;
        }
        // Every kind in the list has a case above. Because of this default, a compiler's usual
        // switch warning won't point out a new kind left without one; it would do nothing.
        default: return true;
    }
}

void cmd_event(Runtime& rt, const platform::Event& e) {
    // Ev_Url answers both links and paths. The tokens share one counter, so at most one of the two
    // lists can match.
    if (auto* u = std::get_if<platform::Ev_Url>(&e)) {
        if (auto w = take_token(rt.path_opens, u->token))
            handler_deliver(w->on_path, Path_Opened{std::move(w->text), u->ok}, 0, rt.msgs);
        else if (auto w = take_token(rt.url_opens, u->token))
            handler_deliver(w->on_url, Url_Opened{std::move(w->text), u->ok}, 0, rt.msgs);
    } else if (auto* f = std::get_if<platform::Ev_Files>(&e)) {
        auto w = take_token(rt.dialogs, f->token);
        // An answer to a dialog that is no longer waiting is dropped.
        if (!w) return;
        Files files{{}, f->ok, f->why, {}};
        for (auto p : f->paths) files.paths.emplace_back(p);
        for (auto u : f->uris) files.uris.emplace_back(u);
        handler_deliver(w->on_files, files, w->tag, rt.msgs);
    } else if (auto* l = std::get_if<platform::Ev_Lock>(&e)) {
        if (rt.debug_events)
            std::fprintf(stderr, "veska/events: session lock: %s\n",
                         l->event == platform::Lock_Event::Locked  ? "Locked"
                         : l->event == platform::Lock_Event::Shown ? "Shown"
                                                                   : "Finished");
        Session_Lock_Ask& k = rt.lock;
        std::uint8_t& state = rt.lock_state;
        // Messages are copied, not moved, so `on_shown` can be queued again if Shown comes more
        // than once. One that was left empty is skipped.
        auto queue = [&](const Msg_Box& m) {
            if (!m.empty()) rt.msgs.push_back(m);
        };
        if (l->event == platform::Lock_Event::Locked && state == 1) {
            state = 2;
            queue(k.on_locked);
        } else if (l->event == platform::Lock_Event::Shown && state == 2) {
            queue(k.on_shown);
        } else if (l->event == platform::Lock_Event::Finished && state == 2) {
            // A held lock that the desktop ends keeps its surfaces and goes to 3, where new locks
            // are ignored until the application sends Unlock.
            state = 3;
            queue(k.on_finished);
        } else if (l->event == platform::Lock_Event::Finished && state == 1) {
            // The lock was never granted, so everything is undone here without an Unlock. The
            // message is queued first, since `k = {}` clears it.
            queue(k.on_finished);
            state = 0;
            k = {};
            lock_surfaces_close(rt);
        }
    } else if (auto* n = std::get_if<platform::Ev_Notify>(&e)) {
        notify_deliver(rt, *n);
    } else if (auto* t = std::get_if<platform::Ev_Activation_Token>(&e)) {
        for (auto it = rt.token_jobs.begin(); it != rt.token_jobs.end(); ++it) {
            if (it->first != t->request) continue;
            // Moved out before the erase destroys the entry; the loop must then stop, as `it` is
            // no longer valid.
            Cmd_Core c = std::move(it->second);
            rt.token_jobs.erase(it);
            job_begin(rt, c, std::string(t->token));
            break;
        }
    }
}

}  // namespace veska

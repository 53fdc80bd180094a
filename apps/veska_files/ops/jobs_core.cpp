// The core's side of transfers: starting a job, its report at the end, the panel's tick,
// the panel's buttons and the answers to questions.
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/ops/bk_restore.hpp"
#include "apps/veska_files/ops/take_out.hpp"
#include "apps/veska_files/ops/transfer.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

// Runs transfers as background jobs and keeps the State's picture of them current.
// start_transfer_with enters a job in the table, counts it and hands its arguments to
// transfer_work, which posts a tick at each report and Transfer_Done at the end. jobs_tick copies
// the table into job_views and picks the job whose question is shown; the answer functions reply
// to that job and clear the choice, so a later tick can pick another. jobs_running must rise and
// fall once per job, because the inhibit hold depends on it.
void transfer_work(veska::Job& job) {
    std::unique_ptr<Transfer_Args> a = veska::job_take<Transfer_Args>(job);
    if (!a) return;
    // Each report makes the window read the table at once, rather than at its next tick.
    _job_reporter(a->id, [&job] { veska::job_post(job, Msg(msg::Jobs_Tick{})); });
    std::vector<std::string> no_bin = run_transfer(*a);
    // The reporter holds a reference to job, so it is taken away before this function can return.
    _job_reporter(a->id, {});
    const std::int64_t id = a->id, win = a->win;
    a.reset();
    veska::job_post(job, Msg(msg::Transfer_Done{id, std::move(no_bin), win}));
}

// Gives null for an unknown id. The pointer leads into job_views, so it is good only until the
// next snapshot replaces that list.
const Job_View* view_of(const State& s, std::int64_t id) {
    for (const Job_View& v : s.job_views)
        if (v.id == id) return &v;
    return nullptr;
}

}  // namespace

Cmd start_transfer(State& s, FS_Op op, const std::vector<std::string>& srcs, const std::string& dst,
                   Conflict_Policy policy, std::string label) {
    return start_transfer_with(s, op, srcs, dst, policy, std::move(label), {});
}

Cmd start_transfer_with(State& s, FS_Op op, const std::vector<std::string>& srcs, const std::string& dst,
                        Conflict_Policy policy, std::string label, Transfer_Extra extra) {
    // Leaving before the count goes up matters: no job runs here, so no Transfer_Done would bring
    // it down again.
    if (srcs.empty()) return {};
    const std::int64_t id = ++s.next_job_id;
    if (label.empty()) label = transfer_label(op, srcs, folder_label(dst, s.home, s.bin_files));
    job_insert(id, op, std::move(label));
    // Only the step from 0 to 1 takes the hold; a second transfer makes the count 2 and adds an
    // empty command.
    Cmd hold = ++s.jobs_running == 1 ? inhibit_take(s) : Cmd{};
    auto a = std::make_unique<Transfer_Args>();
    a->id = id;
    a->op = op;
    a->srcs = srcs;
    a->dst = dst;
    a->policy = policy;
    a->win = s.win ? s.win->id : 0;
    s.job_windows[id] = a->win;
    a->extra = std::move(extra);
    s.jobs_present = true;
    s.jobs_panel = true;
    return veska::batch(std::move(hold), veska::job<Msg>(transfer_work, veska::job_data(std::move(a)), {}));
}

Cmd transfer_done(State& s, msg::Transfer_Done& m) {
    job_promote_next();
    s.job_windows.erase(m.id);
    if (--s.jobs_running <= 0) inhibit_release(s);
    // Taken afresh before the lookups below, which would otherwise see the state of the last tick
    // instead of how the job ended.
    s.job_views = jobs_snapshot();
    if (const Job_View* v = view_of(s, m.id); v && v->state == Job_State::Failed) s.jobs_panel = true;
    if (!m.no_bin.empty() && s.win) ask_no_bin(s, std::move(m.no_bin));
    Cmd said;
    if (const Job_View* v = view_of(s, m.id)) said = background_ended(s, *v);
    // view_of gives null if the job's row has already gone, and that null is passed on as it is.
    bk_put_done(s, m.id, view_of(s, m.id));
    Cmd opened = peek_done(s, m.id, view_of(s, m.id));
    drives_usage_refresh(s);
    return veska::batch(std::move(said), std::move(opened), load_all(s));
}

Cmd jobs_tick(State& s) {
    s.job_views = jobs_snapshot();
    track_rates(s.job_rates, s.job_views, raw_now_ns());
    // Failed jobs are not cleared by time, so they stay until dismissed. A finished one at 2.5 is
    // still kept, at 2.6 it goes.
    for (const Job_View& v : s.job_views)
        if ((v.state == Job_State::Done || v.state == Job_State::Stopped) && v.since_end > 2.5) job_remove(v.id);
    const Job_View* shown = s.err_job >= 0 ? view_of(s, s.err_job) : nullptr;
    if (!shown || !shown->asking) {
        s.err_job = -1;
        for (const Job_View& v : s.job_views)
            if (v.asking) {
                s.err_job = v.id;
                break;
            }
    }
    // the password question: the job on screen while it still asks, else the first asking
    const Job_View* pass = s.pass_job >= 0 ? view_of(s, s.pass_job) : nullptr;
    if (s.pass_job >= 0 && (!pass || !pass->pass_asking)) {
        s.pass_job = -1;
        // Wiped with its question, so that what was typed for one job isn't there when the next
        // one asks.
        veska::text_wipe(s.arc_password);
    }
    if (s.pass_job < 0)
        for (const Job_View& v : s.job_views)
            if (v.pass_asking) {
                s.pass_job = v.id;
                break;
            }
    if (!jobs_any_present()) {
        s.job_views.clear();
        s.jobs_present = false;
        s.job_rates.clear();
    }
    return background_ask(s);
}

Cmd job_act(State& s, std::int64_t id, Job_Action act) {
    switch (act) {
        case Job_Action::Pause: job_pause(id, true); break;
        case Job_Action::Resume: job_pause(id, false); break;
        case Job_Action::Start: job_release(id); break;
        case Job_Action::Cancel: job_cancel(id); break;
        case Job_Action::Dismiss: job_remove(id); break;
    }
    s.jobs_present = true;
    return {};
}

Cmd job_err_answer(State& s, Err_Decision d) {
    if (s.err_job >= 0) job_answer_error(s.err_job, d);
    s.err_job = -1;
    return {};
}

Cmd arc_pass_answer(State& s, bool ok) {
    if (ok && veska::text_view(s.arc_password).empty()) return {};  // the question stays
    if (s.pass_job >= 0) job_answer_password(s.pass_job, ok, ok ? veska::text_view(s.arc_password) : "");
    // Only now, since the answer above reads the password straight from this field.
    veska::text_wipe(s.arc_password);
    s.pass_job = -1;
    s.asked_job = -1;  // a later question is noticed again
    return {};
}

void conflict_clear(Window& w) {
    w.conflict_open = false;
    w.conflict_srcs.clear();
    w.conflict_dst.clear();
    w.conflict_first.clear();
    w.conflict_n = 0;
}

Cmd conflict_resolve(State& s, Conflict_Policy policy) {
    Window& w = *s.win;
    // The first answer closes the question, so a second press finds it closed and starts nothing.
    if (!w.conflict_open) return {};
    Cmd c = start_transfer(s, w.conflict_op, w.conflict_srcs, w.conflict_dst, policy);
    // Has to follow start_transfer, which reads the lists by reference from the window.
    conflict_clear(w);
    return c;
}

}  // namespace veska_files

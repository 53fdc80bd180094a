/*
 * Puts the store's operation ids and message types around the `apthelper` calls, which do the
 * parsing, running and previewing. The two job functions take their data out of the job, call the
 * helper library and post the results as messages; a job without data ends with nothing posted.
 */
#include "apps/veska_store/apt/apt_op.hpp"

#include <memory>

#include "apps/apthelper/apthelper.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

std::optional<msg::Op_Progress> apt_line(Apt_Stream& s, std::string_view line) {
    auto p = apthelper::read_line(s.read, line);
    if (!p) return std::nullopt;
    return msg::Op_Progress{.id = s.id, .percent = p->percent, .what = std::move(p->what)};
}

msg::Op_Done apt_done(const Apt_Stream& s, std::optional<int> status) {
    apthelper::Outcome o = apthelper::outcome(s.read, status);
    return msg::Op_Done{.id = s.id, .ok = o.ok, .cancelled = o.cancelled, .msg = std::move(o.msg)};
}

Apt_Plan apt_simulate(const Op& op) {
    Apt_Plan plan;
    // Refused arguments return before the preview, with `err` set and the three lists empty.
    if (!apthelper::args_ok(op.args)) {
        plan.err = "That package can't be handed to apt.";
        return plan;
    }
    apthelper::Preview p = apthelper::preview(op.args);
    plan.install = std::move(p.install);
    plan.upgrade = std::move(p.upgrade);
    plan.remove = std::move(p.remove);
    plan.err = std::move(p.err);
    return plan;
}

void sim_work(veska::Job& job) {
    std::unique_ptr<Op> op = veska::job_take<Op>(job);
    if (!op) return;
    Apt_Plan plan = apt_simulate(*op);
    // `op` is moved away here, so the plan has to be finished before this statement.
    veska::job_post(job, Msg{msg::Planned{.op = std::move(*op), .plan = std::move(plan)}});
}

void apt_op_work(veska::Job& job) {
    std::unique_ptr<Apt_Req> req = veska::job_take<Apt_Req>(job);
    if (!req) return;
    const std::int64_t id = req->id;
    apthelper::Outcome o = apthelper::run(req->args, false, [&](std::string_view, const auto& moved) {
        // Output that comes with no `moved` value posts nothing.
        if (moved) veska::job_post(job, Msg{msg::Op_Progress{.id = id, .percent = moved->percent, .what = moved->what}});
    });
    veska::job_post(job, Msg{msg::Op_Done{.id = id, .ok = o.ok, .cancelled = o.cancelled, .msg = std::move(o.msg)}});
}

}  // namespace veska_store

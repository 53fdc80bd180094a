/*
 * Runs one queued Flatpak operation as a job and turns its callbacks into messages. The request
 * doubles as the callback's state, holding the job to post to and the last percentage sent.
 */
#include "apps/veska_store/flatpak/flat_op.hpp"

#include "apps/veska_store/catalog/catalog.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace {

void progress(void* data, int percent, const char* text) {
    auto* req = static_cast<Flat_Req*>(data);
    // A repeated percentage is dropped even when the ref has changed.
    if (percent == req->last) return;
    req->last = percent;
    veska::job_post(*req->job, Msg{msg::Op_Progress{req->id, percent, std::string(flatpak_id(text))}});
}

}  // namespace

void flat_op_work(veska::Job& job) {
    // Owned here until the run is over, because the callback gets a raw pointer to it.
    std::unique_ptr<Flat_Req> req = veska::job_take<Flat_Req>(job);
    if (!req) return;
    req->job = &job;
    req->last = -1;
    Fp_Outcome r = flatpak_run(req->kind, req->ref, req->user, progress, req.get());
    msg::Op_Done done{.id = req->id};
    done.ok = r.result == Fp_Result::Done;
    done.cancelled = r.result == Fp_Result::Cancelled;
    if (!done.ok && !done.cancelled) done.msg = std::move(r.msg);
    veska::job_post(job, Msg{std::move(done)});
}

}  // namespace veska_store

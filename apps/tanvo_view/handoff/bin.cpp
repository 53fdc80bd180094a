/*
 * Runs binning and restoring as jobs: each takes its input, calls its half and posts one message,
 * with a failure carried as ok false and a reason.
 */
#include "apps/tanvo_view/handoff/bin.hpp"

#include "apps/trash/trash.hpp"

namespace tanvo_view {

msg::Binned bin_now(const std::string& path) {
    trash::Gio_Move m = trash::gio_move(path, std::chrono::seconds(bin_seconds));
    return {.path = path, .record = std::move(m.record), .reason = std::move(m.reason), .ok = m.ok};
}

msg::Unbinned unbin_now(const Undo& undo) {
    // One path can have been binned several times, so the record picks which copy returns.
    const trash::Restore_Error e = trash::restore(undo.record, undo.path);
    return {.path = undo.path, .reason = std::string(trash::reason(e)), .ok = e == trash::Restore_Error::None};
}

void bin_work(veska::Job& job) {
    std::unique_ptr<Bin_Job> in = veska::job_take<Bin_Job>(job);
    if (!in) return;
    veska::job_post(job, Msg{bin_now(in->path)});
}

void unbin_work(veska::Job& job) {
    std::unique_ptr<Undo> in = veska::job_take<Undo>(job);
    if (!in) return;
    veska::job_post(job, Msg{unbin_now(*in)});
}

}  // namespace tanvo_view

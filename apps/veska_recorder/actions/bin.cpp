// The Rubbish Bin: a recording is never deleted but moved to the desktop's bin with gio,
// and the bin's record of it kept in the toast, so that Undo can bring it back to its place
// without replacing anything that took its name since.
#include <chrono>
#include <format>

#include "apps/trash/trash.hpp"
#include "apps/veska_recorder/core/state.hpp"

namespace veska_recorder {

namespace {

constexpr auto gio_deadline = std::chrono::seconds(12);

void bin_work(veska::Job& job) {
    std::unique_ptr<std::string> path = veska::job_take<std::string>(job);
    if (!path) return;
    Bin_Move m = bin_move(*path);
    const bool ok = m.reason.empty();
    veska::job_post(job, Msg{msg::Binned{*path, std::move(m.record), std::move(m.reason), ok}});
}

void unbin_work(veska::Job& job) {
    std::unique_ptr<Undo> u = veska::job_take<Undo>(job);
    if (!u) return;
    if (u->trimmed) {
        // The trimmed file holds the name now: it goes to the bin first, so nothing is lost.
        if (Bin_Move aside = bin_move(u->path); !aside.reason.empty())
            return veska::job_post(
                job, Msg{msg::Unbinned{
                         u->path, std::format("the trimmed one couldn't be moved aside ({})", aside.reason), false}});
    }
    std::string why = bin_restore(u->record, u->path);
    const bool ok = why.empty();
    veska::job_post(job, Msg{msg::Unbinned{u->path, std::move(why), ok}});
}

}  // namespace

Bin_Move bin_move(const std::string& path) {
    trash::Gio_Move m = trash::gio_move(path, gio_deadline);
    return {.record = std::move(m.record), .reason = m.ok ? std::string() : std::move(m.reason)};
}

std::string bin_restore(const std::string& record, const std::string& path) {
    return std::string(trash::reason(trash::restore(record, path)));
}

Cmd bin_start(std::string path) {
    return veska::job<Msg>(bin_work, std::move(path), {}, bin_tag);
}

Cmd unbin_start(Undo undo) {
    return veska::job<Msg>(unbin_work, std::move(undo), {}, bin_tag);
}

}  // namespace veska_recorder

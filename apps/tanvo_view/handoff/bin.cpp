#include "apps/tanvo_view/handoff/bin.hpp"

#include <algorithm>

#include "apps/trash/trash.hpp"
#include "sys/spawn/spawn.hpp"

namespace tanvo_view {

std::string gio_reason(std::string_view output) {
    std::string reason = "gio couldn't move it";
    while (!output.empty()) {
        const std::size_t nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        const std::size_t at = line.rfind(": ");
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.substr(at + 2);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        reason = rest;
    }
    return reason;
}

msg::Binned bin_now(const std::string& path) {
    const std::vector<std::string> bins = trash::bins_for(path);
    const std::vector<std::string> before = trash::records_from(path, bins);
    auto r = spawn::run({.argv = {"gio", "trash", "--", path},
                         .out = spawn::Output::Capture,
                         .err = spawn::Output::Capture},
                        std::chrono::seconds(bin_seconds));
    if (!r || !r->exit.exited || r->exit.code != 0)
        return {.path = path, .reason = r ? gio_reason(r->out + r->err) : "gio couldn't move it", .ok = false};
    std::string record;
    for (const std::string& e : trash::records_from(path, bins))
        if (std::ranges::find(before, e) == before.end()) {
            record = e;
            break;
        }
    return {.path = path, .record = record, .ok = true};
}

msg::Unbinned unbin_now(const Undo& undo) {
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

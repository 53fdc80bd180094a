/*
 * Gets window thumbnails from the compositor and files them for the popup. taskbar_thumbs_fetch
 * starts a job for each window, and thumb_work posts the picture that thumb_fetch returned.
 * taskbar_thumb_take then moves it into the popup's map under the window id.
 */
#include "apps/tanvo_shell/taskbar/taskbar_thumbs.hpp"

#include <memory>
#include <string>

#include "apps/compipc/compipc.hpp"

namespace tanvo_shell {

std::optional<veska::Image> thumb_fetch(std::uint32_t handle) {
    if (handle == 0) return std::nullopt;
    auto c = compipc::connect();
    if (!c) return std::nullopt;
    auto pic = compipc::capture(*c, "h" + std::to_string(handle), comp::ZVO_MSG_GET_THUMBNAIL, thumb_max_bytes);
    if (!pic) return std::nullopt;
    return veska::image_from_rgba(pic->w, pic->h, pic->px);
}

void thumb_work(veska::Job& job) {
    std::unique_ptr<Thumb_Job> j = veska::job_take<Thumb_Job>(job);
    if (!j) return;
    if (!j) return;
    auto img = thumb_fetch(j->handle);
    if (!img || veska::job_stopped(job)) return;
    veska::job_post(job, Msg{Taskbar_Thumb{j->window, std::make_shared<veska::Image>(std::move(*img))}});
}

veska::Cmd<Msg> taskbar_thumbs_fetch(const Taskbar_Group& g) {
    veska::Cmd<Msg> all{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (const veska::Toplevel_Info& w : g.windows)
        all.core.cmds.push_back(
            veska::job<Msg>(thumb_work, Thumb_Job{.window = w.id, .handle = w.handle}, {}).core);
    // A lone command goes back bare, not as a batch of one.
    if (all.core.cmds.size() == 1) return {std::move(all.core.cmds.front())};
    if (all.core.cmds.empty()) return {};
    return all;
}

void taskbar_thumb_take(Taskbar_Popup& p, Taskbar_Thumb& m) {
    if (!m.img) return;
    if (p.menu != Taskbar_Menu::Windows) {
        veska::image_destroy(m.img.get());
        return;
    }
    auto [at, fresh] = p.thumbs.try_emplace(m.window);
    // A second picture for the same window finds the old entry, whose image must be destroyed
    // before the move overwrites it.
    if (!fresh) veska::image_destroy(&at->second);
    at->second = std::move(*m.img);
}

}  // namespace tanvo_shell

// What the file manager listens to: its settings files, the shown folders, the timers of
// transfers and the zoom, and the devices. A pure function of the state: a subscription
// ends as soon as what asked for it is gone.
#include <sys/stat.h>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

bool is_dir(const char* p) {
    struct stat st{};
    return ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

veska::Sub<Msg> watch(std::string path, Msg m, std::uint64_t key) {
    return veska::watch_path<Msg>(std::move(path), veska::handler_msg<veska::File_Change>(std::move(m)), key);
}

}  // namespace

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(watch(s.appearance_conf, Msg(msg::Appearance_Changed{}), 2));
    out.push_back(watch(s.compositor_conf, Msg(msg::Appearance_Changed{}), 40));
    out.push_back(watch(s.gtk_settings, Msg(msg::Icons_Stale{}), 41));
    if (!s.user_icons.empty()) out.push_back(watch(s.user_icons, Msg(msg::Icons_Stale{}), 42));
    if (s.jobs_present) out.push_back(veska::every<Msg>(200, Msg(msg::Jobs_Tick{}), 3));
    if (s.zoom_anim) out.push_back(veska::every<Msg>(16, Msg(msg::Zoom_Frame{}), 5));
    if (s.desktop_mode) {
        out.push_back(veska::on_change<Msg>(veska::Sub_Kind::Outputs, Msg(msg::Screens_Changed{}), 0));
        out.push_back(veska::every<Msg>(30'000, Msg(msg::Update_Check{}), 47));
    }
    if (!s.shown && !s.desktop_mode) return;
    for (const auto& w : s.windows) {
        const std::uint64_t key = (std::uint64_t(w->id) << 32) + 1;
        if (w->path == "recent://")
            out.push_back(watch(s.recent_list, Msg(msg::Fs_Changed{w->id}), key));
        else if (w->path.starts_with("backup://") && !s.bk_root.empty())
            // A backup made, or one deleted, while the backups are shown.
            out.push_back(watch(s.bk_root + "/snapshots", Msg(msg::Fs_Changed{w->id}), key));
        else if (!w->path.empty() && !is_virtual(w->path))
            out.push_back(watch(w->path, Msg(msg::Fs_Changed{w->id}), key));
    }
    out.push_back(veska::every<Msg>(60'000, Msg(msg::Devices_Tick{}), 4));
    out.push_back(veska::every<Msg>(21'600'000, Msg(msg::Thumbs_Prune_Tick{}), 46));
    if (is_dir("/dev/disk/by-id")) out.push_back(watch("/dev/disk/by-id", Msg(msg::Devices_Changed{}), 43));
    if (is_dir("/dev/mapper")) out.push_back(watch("/dev/mapper", Msg(msg::Devices_Changed{}), 44));
    if (!s.media_dir.empty()) out.push_back(watch(s.media_dir, Msg(msg::Devices_Changed{}), 45));
}

}  // namespace veska_files

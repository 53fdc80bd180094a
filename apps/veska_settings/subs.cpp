// What the window follows: the settings files other programs change (each watched through
// its folder, so a file replaced by a rename is still followed), the backup tool's files
// while the Backups pane is shown, the timers of running work, and the desktop's windows.
#include <cstdlib>

#include "apps/veska_settings/settings.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

void watch(std::vector<veska::Sub<Msg>>& out, std::string path, Msg msg, std::uint64_t key) {
    out.push_back(veska::watch_path<Msg>(std::move(path), veska::handler_msg<veska::File_Change>(std::move(msg)), key));
}

Msg first_frame(const veska::Ev<veska::Frame_Time>&) {
    return Msg{First_Frame{}};
}

}  // namespace

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    if (!s.shown) out.push_back(veska::on_frames<Msg>(veska::handler_fn(first_frame), 23));
    if (updates_installing(s)) out.push_back(veska::every<Msg>(2000, Msg{Upd_Poll{}}, 17));
    if (s.pane == Pane::Backups) {
        if (backups_running(s))
            out.push_back(veska::every<Msg>(1000, Msg{Bk_Poll{}}, 18));
        else if (backups_set_up(s))
            out.push_back(veska::every<Msg>(3000, Msg{Bk_Poll{}}, 24));
        watch(out, bk_state_path(), Msg{Bk_Poll{}}, 19);
        watch(out, bk_conf_path(), Msg{Bk_Poll{}}, 20);
        // Only in the user's own runtime folder: a shared folder such as /tmp would let
        // another user write the status this pane shows.
        if (std::string run = xdg::runtime_dir(); !run.empty())
            watch(out, run + "/tanvo-backup.json", Msg{Bk_Poll{}}, 21);
        if (backups_copying(s)) out.push_back(veska::every<Msg>(500, Msg{Bk_Copy_Tick{}}, 22));
    }
    watch(out, s.appearance_conf, Msg{Appearance_Changed{}}, 1);
    watch(out, s.compositor_conf, Msg{Compositor_Changed{}}, 5);
    watch(out, s.recorder_conf, Msg{Conf_Changed{}}, 2);
    watch(out, s.panels_dir, Msg{Panels_Changed{}}, 3);
    watch(out, s.panels_conf, Msg{Panels_Changed{}}, 4);
    watch(out, s.conf_dir + "/displays.conf", Msg{Layouts_Changed{}}, 6);
    watch(out, s.conf_dir + "/power.conf", Msg{Power_Changed{}}, 7);
    watch(out, s.conf_dir + "/workspaces.conf", Msg{Windows_Changed{}}, 8);
    watch(out, s.conf_dir + "/rules.conf", Msg{Rules_Changed{}}, 9);
    watch(out, s.conf_dir + "/keybinds.conf", Msg{Sc_Changed{}}, 11);
    watch(out, s.conf_dir + "/notifications.conf", Msg{Notif_Changed{}}, 12);
    watch(out, s.conf_dir + "/input.conf", Msg{Dev_Changed{}}, 13);
    watch(out, s.conf_dir + "/autostart.conf", Msg{Apps_Changed{}}, 15);
    watch(out, s.conf_dir + "/clipboard.conf", Msg{Priv_Changed{}}, 16);
    if (std::string run = xdg::runtime_dir(); !run.empty())
        watch(out, run + "/tanvo-inputs", Msg{Dev_Inputs_Changed{}}, 14);
    out.push_back(veska::on_change<Msg>(veska::Sub_Kind::Toplevels, Msg{Rules_Apps{}}, 10));
    if (s.appearance.look.demo_phase == 1)
        out.push_back(
            veska::on_change<Msg>(veska::Sub_Kind::Toplevels, Msg{Look_Try{.kind = Look_Try_Kind::Windows}}, 17));
}

}  // namespace veska_settings

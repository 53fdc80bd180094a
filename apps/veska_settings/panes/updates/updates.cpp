// The Updates pane's reads, jobs and messages.
#include "apps/veska_settings/panes/updates/updates.hpp"

#include <sys/stat.h>

#include <format>
#include <fstream>
#include <sstream>

#include "apps/veska_settings/settings.hpp"
#include "sys/prefix/prefix.hpp"

namespace veska_settings {

// "off", a text without the marker and an empty text all end at 0. The apt settings themselves
// aren't looked at.
int auto_mode_of(std::string_view conf) {
    if (conf.find("tanvo-mode: all") != std::string_view::npos) return 2;
    if (conf.find("tanvo-mode: security") != std::string_view::npos) return 1;
    return 0;
}

// The path is copied into a string because `stat` needs a terminated one. The seconds are widened
// before they are multiplied: 2 s and 5 ns give 2000000005.
std::int64_t file_stamp(std::string_view path) {
    struct stat st{};
    if (::stat(std::string(path).c_str(), &st) != 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string auto_updates_command(int mode) {
    return std::format("pkexec {} {}", prefix::libexec(prefix::auto_updates), mode);
}

std::string upgrade_line(const Upgrade& u) {
    return u.from.empty() ? std::format("{}  {}", u.name, u.to) : std::format("{}  {} → {}", u.name, u.from, u.to);
}

void updates_load(veska::Job& job) {
    std::vector<Upgrade> list = pkgnames::apt_upgradable(capture("apt list --upgradable 2>/dev/null"));
    std::ifstream in{std::string(auto_updates_conf)};
    std::stringstream conf;
    // If the file can't be opened nothing is copied, `conf.str()` is empty and the mode reads as
    // 0.
    conf << in.rdbuf();
    veska::job_post(job, Msg{Upd_Loaded{carry(std::move(list)), auto_mode_of(conf.str()), file_stamp(dpkg_status_path)}});
}

void updates_refresh(veska::Job& job) {
    veska::job_post(job, Msg{Upd_Checked{run_wait("pkexec apt-get update")}});
}

void auto_upd_work(veska::Job& job) {
    // The mode was packed into the job by `Upd_Auto` and goes back with the result, so the pane
    // needn't remember what was asked for.
    int mode = job_gen(job);
    veska::job_post(job, Msg{Upd_Auto_Done{run_wait(auto_updates_command(mode)), mode}});
}

bool updates_installing(const State& s) {
    return s.updates.upd_installing;
}

// A check passes through two jobs: `Upd_Check` starts the refresh, a good `Upd_Checked` starts the
// load, and `Upd_Loaded` stores the result. `upd_checking` is held until that load arrives or the
// refresh fails.
Cmd updates_update(State& s, Msg& m) {
    Updates_Pane& p = s.updates;
    switch (m.kind()) {
        case Msg_Kind::Upd_Loaded: {
            const Upd_Loaded& l = std::get<Upd_Loaded>(m);
            // If nothing can be taken from the carrier, the list becomes empty.
            p.upd_list = take_carried<std::vector<Upgrade>>(l.list).value_or(std::vector<Upgrade>{});
            p.upd_auto = l.mode;
            p.upd_stamp = l.stamp;
            p.upd_loaded = true;
            p.upd_checking = false;
            return {};
        }
        case Msg_Kind::Upd_Check:
            if (p.upd_checking) return {};
            p.upd_checking = true;
            p.upd_note.clear();
            return veska::job<Msg>(updates_refresh, nullptr, {});
        case Msg_Kind::Upd_Checked:
            if (std::get<Upd_Checked>(m).ok) return veska::job<Msg>(updates_load, nullptr, {});
            p.upd_checking = false;
            p.upd_note = "Couldn't refresh the list of updates.";
            return {};
        case Msg_Kind::Upd_Install:
            p.upd_installing = true;
            p.upd_note = "The upgrade is running in a terminal. This list will catch up on its own.";
            return run("tanvo-update");
        case Msg_Kind::Upd_Poll:
            // Compared with the stamp of the last load. The reload started below stores the new
            // one.
            if (file_stamp(dpkg_status_path) == p.upd_stamp) return {};
            p.upd_installing = false;
            p.upd_note.clear();
            return veska::job<Msg>(updates_load, nullptr, {});
        case Msg_Kind::Upd_Auto: {
            int mode = std::get<Upd_Auto>(m).mode;
            // Asking for the mode in force would only bring up a needless password prompt, and the
            // range check keeps other numbers from reaching the helper.
            if (p.upd_asking || mode == p.upd_auto || mode < 0 || mode > 2) return {};
            p.upd_asking = true;
            return veska::job<Msg>(auto_upd_work, gen_data(mode), {});
        }
        case Msg_Kind::Upd_Auto_Done: {
            const Upd_Auto_Done& d = std::get<Upd_Auto_Done>(m);
            p.upd_asking = false;
            // `upd_auto` changes only here and on a load, so until the helper succeeds the pane
            // goes on showing the old mode.
            if (d.ok)
                p.upd_auto = d.mode;
            else
                p.upd_note = "Couldn't change what happens automatically.";
            return {};
        }
        default:
            return {};
    }
}

void updates_flush(State&) {}

}  // namespace veska_settings

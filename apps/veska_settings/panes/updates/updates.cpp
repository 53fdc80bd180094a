// The Updates pane's reads, jobs and messages.
#include "apps/veska_settings/panes/updates/updates.hpp"

#include <sys/stat.h>

#include <format>
#include <fstream>
#include <sstream>

#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_settings {

using ostel::ucd::trim_white_space;

std::vector<Upgrade> upgrades_of_apt(std::string_view listing) {
    // "firefox/jammy-updates 121.0+build1 amd64 [upgradable from: 120.0+build2]"
    std::vector<Upgrade> out;
    while (!listing.empty()) {
        std::size_t nl = listing.find('\n');
        std::string_view line = listing.substr(0, nl);
        listing = nl == std::string_view::npos ? std::string_view{} : listing.substr(nl + 1);
        std::size_t slash = line.find('/');
        if (slash == std::string_view::npos || slash == 0) continue;  // "Listing...", blank lines
        std::string_view name = trim_white_space(line.substr(0, slash));
        if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) continue;
        std::vector<std::string_view> fields;
        std::string_view rest = line.substr(slash + 1);
        while (true) {
            std::size_t a = rest.find_first_not_of(" \t\r");
            if (a == std::string_view::npos) break;
            std::size_t b = rest.find_first_of(" \t\r", a);
            fields.push_back(rest.substr(a, b == std::string_view::npos ? b : b - a));
            if (b == std::string_view::npos) break;
            rest = rest.substr(b);
        }
        if (fields.size() < 2) continue;
        Upgrade u{.name = std::string(name), .to = std::string(fields[1])};
        constexpr std::string_view from = "upgradable from: ";
        if (std::size_t f = line.find(from); f != std::string_view::npos) {
            std::string_view v = trim_white_space(line.substr(f + from.size()));
            if (v.ends_with(']')) v.remove_suffix(1);
            u.from = std::string(trim_white_space(v));
        }
        out.push_back(std::move(u));
    }
    return out;
}

int auto_mode_of(std::string_view conf) {
    if (conf.find("tanvo-mode: all") != std::string_view::npos) return 2;
    if (conf.find("tanvo-mode: security") != std::string_view::npos) return 1;
    return 0;
}

std::int64_t file_stamp(std::string_view path) {
    struct stat st{};
    if (::stat(std::string(path).c_str(), &st) != 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string auto_updates_command(int mode) {
    return std::format("pkexec {} {}", auto_updates_helper, mode);
}

std::string upgrade_line(const Upgrade& u) {
    return u.from.empty() ? std::format("{}  {}", u.name, u.to) : std::format("{}  {} → {}", u.name, u.from, u.to);
}

void updates_load(veska::Job& job) {
    std::vector<Upgrade> list = upgrades_of_apt(capture("apt list --upgradable 2>/dev/null"));
    std::ifstream in{std::string(auto_updates_conf)};
    std::stringstream conf;
    conf << in.rdbuf();
    veska::job_post(job, Msg{Upd_Loaded{carry(std::move(list)), auto_mode_of(conf.str()), file_stamp(dpkg_status_path)}});
}

void updates_refresh(veska::Job& job) {
    veska::job_post(job, Msg{Upd_Checked{run_wait("pkexec apt-get update")}});
}

void auto_upd_work(veska::Job& job) {
    int mode = job_gen(job);
    veska::job_post(job, Msg{Upd_Auto_Done{run_wait(auto_updates_command(mode)), mode}});
}

bool updates_installing(const State& s) {
    return s.updates.upd_installing;
}

Cmd updates_update(State& s, Msg& m) {
    Updates_Pane& p = s.updates;
    switch (m.kind()) {
        case Msg_Kind::Upd_Loaded: {
            const Upd_Loaded& l = std::get<Upd_Loaded>(m);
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
            if (file_stamp(dpkg_status_path) == p.upd_stamp) return {};
            p.upd_installing = false;
            p.upd_note.clear();
            return veska::job<Msg>(updates_load, nullptr, {});
        case Msg_Kind::Upd_Auto: {
            int mode = std::get<Upd_Auto>(m).mode;
            if (p.upd_asking || mode == p.upd_auto || mode < 0 || mode > 2) return {};
            p.upd_asking = true;
            return veska::job<Msg>(auto_upd_work, gen_data(mode), {});
        }
        case Msg_Kind::Upd_Auto_Done: {
            const Upd_Auto_Done& d = std::get<Upd_Auto_Done>(m);
            p.upd_asking = false;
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

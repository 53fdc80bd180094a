// What the core asks of the places (drives, shares, backups) as far as it needs it now:
// whether a folder lies on a network mount, and the mounted drives and shares the sidebar
// lists with their usage.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

namespace {
void devices_work(veska::Job& job) {
    msg::Devices_Loaded out;
    for (const backupdest::Mount& m : backupdest::read_mounts()) {
        const Mount_Shown kind = mount_shown(m.point, m.fstype);
        if (kind == Mount_Shown::No) continue;
        Side_Entry e = usage_of(m.point);
        e.label = std::string(base_name(m.point));
        (kind == Mount_Shown::Share ? out.network : out.devices).push_back(std::move(e));
    }
    if (!job.stop) veska::job_post(job, Msg(std::move(out)));
}
}  // namespace

std::vector<Side_Entry> build_network() {
    std::vector<Side_Entry> out;
    for (const backupdest::Mount& m : backupdest::read_mounts())
        if (mount_shown(m.point, m.fstype) == Mount_Shown::Share)
            out.push_back({.label = std::string(base_name(m.point)), .path = m.point});
    return out;
}

std::vector<std::string> local_mount_points() {
    struct stat home{};
    const char* h = std::getenv("HOME");
    const bool home_known = h && ::stat(h, &home) == 0;
    std::vector<std::string> out;
    for (const backupdest::Mount& m : backupdest::read_mounts()) {
        if (is_remote_fstype(m.fstype) || m.source.size() < 5 || !m.source.starts_with("/dev/")) continue;
        struct stat st{};
        if (::stat(m.point.c_str(), &st) != 0 || (home_known && st.st_dev == home.st_dev)) continue;
        out.push_back(m.point);
    }
    return out;
}

Mount_Shown mount_shown(std::string_view point, std::string_view fstype) {
    auto under = [&](std::string_view root) {
        return point.size() > root.size() && point.starts_with(root) && point[root.size()] == '/';
    };
    if (!under("/media") && !under("/run/media") && !under("/mnt")) return Mount_Shown::No;
    return is_remote_fstype(fstype) ? Mount_Shown::Share : Mount_Shown::Drive;
}

Side_Entry usage_of(const std::string& point) {
    Side_Entry e;
    e.path = point;
    struct statvfs v{};
    if (::statvfs(point.c_str(), &v) != 0 || v.f_blocks == 0) return e;
    const auto unit = std::int64_t(v.f_frsize ? v.f_frsize : v.f_bsize);
    e.total_bytes = std::int64_t(v.f_blocks) * unit;
    e.free_bytes = std::int64_t(v.f_bavail) * unit;
    const double used = double(v.f_blocks - v.f_bfree), room = used + double(v.f_bavail);
    e.used_frac = room > 0 ? float(used / room) : 0;
    e.has_usage = true;
    return e;
}

Cmd devices_refresh(State&) {
    return veska::job<Msg>(devices_work, veska::Job_Data{}, {}, 0xDE71CE5ull);
}

std::string bk_away(const State& s) {
    switch (s.bk_kind) {
        case Bk_Kind::Share:
            return "Connect to " + s.bk_name;
        case Bk_Kind::Folder:
            return "Connect the disk " + s.bk_name + " is on";
        default:
            return "Plug in " + s.bk_name;
    }
}

Cmd bk_want_key(State&) {
    return {};
}

std::optional<std::string> remote_address(std::string_view typed) {
    const std::string_view t = ostel::ucd::trim_white_space(typed);
    if (t.find("://") != std::string_view::npos) return std::string(t);
    if (!t.starts_with("//") && !t.starts_with("\\\\")) return std::nullopt;
    std::string out = "smb://";
    std::string_view rest = t.substr(2);
    bool first = true;
    while (!rest.empty()) {
        const std::size_t cut = rest.find_first_of("/\\");
        const std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty()) continue;
        if (!first) out += '/';
        out += uri::percent_encode(part);
        first = false;
    }
    if (first) return std::nullopt;  // no host
    return out;
}

Cmd open_uri(State& s, std::string_view address) {
    if (address.starts_with("file://")) {
        std::string p = uri_to_path(address);
        if (p.empty()) return {};
        return go_to(s, p);
    }
    return go_to(s, "uri:" + std::string(address));
}

}  // namespace veska_files

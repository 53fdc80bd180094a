// The backup destination looked for off the UI thread: backup.conf read as the backup tool
// reads it, the destination found where it is mounted today, and the repository there
// opened once for its id. One Bk_Probed answers.
#include "apps/backupcore/backupcore.hpp"
#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/places/bk_probe.hpp"
#include "veska/run/job.hpp"

namespace veska_files {

msg::Bk_Probed bk_probe(const backuptool::Settings& st) {
    msg::Bk_Probed out;
    if (!st.enabled || (st.drive.empty() && st.path.empty())) return out;
    const backupdest::Destination d{.drive = st.drive, .path = st.path, .uri = st.uri, .name = st.name,
                                    .folder = st.folder.empty() ? std::string("Tanvo Backups") : st.folder};
    out.set_up = true;
    switch (backupdest::kind(d)) {
        case backupdest::Kind::Drive: out.kind = Bk_Kind::Drive; break;
        case backupdest::Kind::Folder: out.kind = Bk_Kind::Folder; break;
        case backupdest::Kind::Share: out.kind = Bk_Kind::Share; break;
        case backupdest::Kind::None: out.kind = Bk_Kind::None; break;
    }
    out.name = !st.name.empty()                 ? st.name
               : out.kind == Bk_Kind::Drive    ? "the drive"
               : out.kind == Bk_Kind::Folder   ? "the folder"
               : out.kind == Bk_Kind::Share    ? "the network share"
                                               : "the backup drive";
    out.mount = backupdest::locate(d);
    if (out.mount.empty()) return out;
    const std::string candidate = (out.mount == "/" ? "" : out.mount) + "/" + d.folder;
    if (auto repo = backupcore::open(candidate)) {
        out.root = candidate;
        out.repo_id = (*repo)->config.id;
        backupcore::repo_close(*repo);
    }
    return out;
}

void bk_probe_work(veska::Job& job) {
    veska::job_post(job, Msg(bk_probe(backuptool::read_settings())));
}

Cmd bk_probe_start() {
    return veska::job<Msg>(bk_probe_work, veska::Job_Data{}, {});
}

}  // namespace veska_files

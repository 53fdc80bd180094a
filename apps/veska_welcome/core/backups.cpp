// Unlocking the backups of a found place with its password or recovery key, listing them
// newest first and counting what the picked one holds in apps and network connections.
// Both run as jobs; the typed secret's copies are wiped when they have been used.
#include <sys/statvfs.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>

#include "apps/json/write.hpp"
#include "apps/tanvo-backup/restore_all.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "sys/secret/secret.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_welcome {

namespace {

struct Unlock_Job {
    std::string root;
    backupcore::Secret typed;
};

struct Count_Job {
    Shared_Repo repo;
    std::string name, manifest, networks, root;
};

}  // namespace

Shared_Repo share_repo(backupcore::Repo_Ptr repo) {
    return Shared_Repo(repo.release(), [](backupcore::Repo* r) {
        backupcore::Repo_Ptr owned(r);
        backupcore::repo_close(owned);
    });
}

Cmd unlock(State& s) {
    if (s.unlocking || s.counting || s.password.len == 0 || s.drive < 0 || s.drive >= int(s.drives.size())) return {};
    Unlock_Job job{s.drives[std::size_t(s.drive)].root, {}};
    job.typed.assign(s.password.data, s.password.data + s.password.len);
    s.unlocking = true;
    s.unlock_why.clear();
    return veska::job<Msg>(unlock_work, std::move(job), {});
}

msg::Unlocked unlock_backups(const std::string& root, backupcore::Byte_View typed) {
    msg::Unlocked out{.root = root};
    auto opened = backupcore::open(root);
    if (!opened) {
        out.why = opened.error() == backupcore::Error::Newer_Format
                      ? "These backups were made by a newer Tanvo. Update this computer first, then try again."
                      : "The backups on this drive can't be read. Is it still plugged in?";
        return out;
    }
    backupcore::Repo_Ptr repo = std::move(*opened);
    if (backupcore::unlock_typed(*repo, typed) != backupcore::Error::None) {
        backupcore::repo_close(repo);
        out.why = "That isn't the password or the recovery key for these backups.";
        return out;
    }
    backupcore::load_index(*repo);
    auto records = backupcore::snapshots(*repo);  // oldest first
    if (records.empty()) {
        backupcore::repo_close(repo);
        out.why = "There are no backups on this drive yet.";
        return out;
    }
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        out.snaps.push_back(Snap{.name = std::move(it->name),
                                 .unix_time = it->unix_time,
                                 .host = std::move(it->host),
                                 .files = it->stats.files,
                                 .bytes = it->stats.bytes,
                                 .manifest = std::move(it->manifest),
                                 .secrets = !it->secrets.empty(),
                                 .networks = std::move(it->networks),
                                 .root = std::move(it->root)});
    out.repo = share_repo(std::move(repo));
    return out;
}

void unlock_work(veska::Job& job) {
    auto data = veska::job_take<Unlock_Job>(job);
    if (!data) return;
    msg::Unlocked out = unlock_backups(data->root, data->typed);
    secret::wipe(data->typed);  // before the post: the loop may end the program at once
    veska::job_post(job, Msg{std::move(out)});
}

int default_backup(const std::vector<Snap>& snaps, std::string_view host) {
    for (std::size_t i = 0; i < snaps.size(); ++i)
        if (snaps[i].host == host) return int(i);
    return 0;
}

Cmd count_apps(State& s) {
    if (!s.repo || s.counting || s.snap < 0 || s.snap >= int(s.snaps.size())) return {};
    const Snap& picked = s.snaps[std::size_t(s.snap)];
    if (s.counted_for == picked.name) return {};
    s.counting = true;
    s.apps = {};
    s.nets = {};
    return veska::job<Msg>(count_apps_work,
                           Count_Job{s.repo, picked.name, picked.manifest, picked.networks, picked.root}, {});
}

Apps apps_of(std::string_view manifest_json) {
    Apps a{.read = true};
    auto m = backuptool::parse_manifest(manifest_json);
    if (!m) {
        a.broken = true;
        return a;
    }
    a.apt = int(m->apt.size());
    a.sources = int(m->sources.size());
    a.keyed_sources = backuptool::sources_with_own_keys(backuptool::make_plan(*m, ""));
    a.flatpaks = int(m->flatpaks.size());
    a.system = int(std::ranges::count_if(m->flatpaks, [](const auto& f) { return f.installation == "system"; }));
    return a;
}

Nets nets_of(backupcore::Secret& networks_json) {
    Nets n{.read = true};
    // Only each connection's type and missing list are read; the document, which holds
    // the connections' secrets too, lives in memory that is zeroed when it is freed.
    yyjson_doc* doc = yyjson_read_opts(reinterpret_cast<char*>(networks_json.data()), networks_json.size(),
                                       YYJSON_READ_JSON5, json::wiping_alc(), nullptr);
    yyjson_val* list = yyjson_obj_get(yyjson_doc_get_root(doc), "connections");
    if (!doc || !yyjson_is_arr(list)) {
        n.broken = true;
    } else {
        std::size_t i, count;
        yyjson_val* c;
        yyjson_arr_foreach(list, i, count, c) {
            if (!yyjson_is_obj(c)) continue;
            yyjson_val* type = yyjson_obj_get(c, "type");
            const std::string_view t =
                yyjson_is_str(type) ? std::string_view(yyjson_get_str(type), yyjson_get_len(type)) : std::string_view();
            if (t == "vpn" || t == "wireguard")
                ++n.vpn;
            else if (t == "802-11-wireless")
                ++n.wifi;
            else
                ++n.wired;
            yyjson_val* missing = yyjson_obj_get(c, "missing");
            if (yyjson_is_arr(missing) && yyjson_arr_size(missing) > 0) ++n.missing;
        }
        n.none = n.vpn + n.wifi + n.wired == 0;
    }
    yyjson_doc_free(doc);
    secret::wipe(networks_json);
    return n;
}

msg::Apps_Counted count_backup(backupcore::Repo& repo, const std::string& name, const std::string& manifest,
                               const std::string& networks, const std::string& root) {
    msg::Apps_Counted out{.name = name};
    backupcore::Reader reader(repo);
    if (auto id = backupcore::parse_id(manifest); !id) {
        out.apps = {.read = true, .none = true};
    } else if (auto bytes = backupcore::read_object(reader, *id); !bytes) {
        out.apps = {.read = true, .broken = true};
    } else {
        out.apps = apps_of(backupcore::as_text(*bytes));
        // Set against this computer as the restore will: what is here, what is to install.
        if (auto m = backuptool::parse_manifest(backupcore::as_text(*bytes))) {
            backuptool::Apps_Wanted w = backuptool::apps_wanted(*m);
            out.apps.looked = true;
            out.apps.here = std::int64_t(w.here);
            out.apps.to_install = std::move(w.names);
            out.apps.admin = std::int64_t(w.plan.packages.size() + w.plan.flatpaks.size());
            out.apps.asks = out.apps.admin > 0;
            out.apps.as_root = ::geteuid() == 0;
            // Sources come back only with the apps installed from them.
            out.apps.keyed_sources =
                out.apps.asks ? backuptool::sources_with_own_keys(w.plan) : std::vector<std::string>{};
        }
    }
    if (auto id = backupcore::parse_id(networks); !id) {
        out.nets = {.read = true, .none = true};
    } else if (auto bytes = backupcore::read_object(reader, *id); !bytes) {
        out.nets = {.read = true, .broken = true};
    } else {
        backupcore::Secret text(bytes->begin(), bytes->end());
        secret::wipe(bytes->data(), bytes->size());
        out.nets = nets_of(text);
    }
    backupcore::reader_destroy(reader);
    // The room the restore has on the home's disk, as an ordinary user may fill it, and the
    // room the backup's files take there: each fills the disk's blocks whole, so many small
    // files take far more than their bytes.
    if (struct statvfs v{}; ::statvfs(xdg::home().c_str(), &v) == 0)
        out.room_free = std::int64_t(v.f_bavail) * std::int64_t(v.f_frsize);
    if (!root.empty()) {
        backupcore::Snapshot snap;
        snap.root = root;
        out.room_taken = backuptool::held_below(repo, snap, {""}, backupcore::room_block(xdg::home())).room;
    }
    return out;
}

void count_apps_work(veska::Job& job) {
    auto data = veska::job_take<Count_Job>(job);
    if (!data) return;
    msg::Apps_Counted out = count_backup(*data->repo, data->name, data->manifest, data->networks, data->root);
    data.reset();  // the job's hold on the repository ends before the loop hears of it
    veska::job_post(job, Msg{std::move(out)});
}

void forget_backup(State& s) {
    s.repo.reset();  // a running count holds its own share until it ends
    s.snaps.clear();
    s.repo_root.clear();
    s.counted_for.clear();
    s.unlock_why.clear();
    if (s.password.data) secret::wipe(s.password.data, std::size_t(s.password.cap));
    s.password.len = 0;
    s.password.secret = true;
}

void scrub_secret(State& s) {
    secret::wipe(s.kept_secret);
}

}  // namespace veska_welcome

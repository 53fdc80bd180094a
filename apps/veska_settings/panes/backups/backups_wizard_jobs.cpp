// The set-up wizard's jobs: finding the drives, checking a chosen folder or a connected
// share, making or joining the backups at the place, unlocking the keyring, tidying this
// computer's older keys, measuring the home folder and copying the history. Each runs on
// a thread of its own with its own copies and posts at most one message.
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "apps/backupcore/backupcore.hpp"
#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/place.hpp"
#include "apps/tanvo-backup/timer.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

constexpr std::string_view cant_write = "Couldn't write there. Is it full, or read-only?";

std::string last_element(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Turns the escaped blanks of a label link back into real ones: "My\x20Disk" becomes "My Disk".
// Each replacement removes one escape and adds none, so the loop ends. Other escapes stay as they
// are.
std::string undo_x20(std::string s) {
    for (std::size_t at; (at = s.find("\\x20")) != std::string::npos;) s.replace(at, 4, " ");
    return s;
}

// Device name → link name in one of /dev/disk's folders.
std::map<std::string, std::string> links_by_device(std::string_view by) {
    std::map<std::string, std::string> out;
    const std::string folder = backupdest::system_root() + "/dev/disk/" + std::string(by);
    for (const std::string& entry : backupcore::list_names(folder)) {
        std::string device = backupdest::real_name(folder + "/" + entry);
        if (!device.empty()) out[device] = entry;
    }
    return out;
}

struct Join_Input {
    Bk_Drive drive;
    backupcore::Secret typed;
    bool has = false;
};

struct Copy_Input {
    std::string from, to;
    backupcore::Key32 key;
    std::shared_ptr<backupcore::Progress> progress;
};

struct Measure_Input {
    int gen = 0;
    std::string home;
    std::vector<std::string> excludes;
};

// Fills the whole span or returns false. A read may return fewer bytes than asked for, so it goes
// on from got: if 20 of 32 came, the next read asks for 12. An interrupted read is repeated; end
// of file or another error gives up.
bool random_key(std::span<std::uint8_t> out) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    for (std::size_t got = 0; got < out.size();) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        got += std::size_t(n);
    }
    ::close(fd);
    return true;
}

// A recovery key passed along tells the wizard that new backups were made all the same; without
// one, joined goes back to the password.
Bk_Join_Result failed(std::string_view why, backupcore::Secret recovery = {}) {
    Bk_Join_Result r;
    r.why = std::string(why);
    r.recovery = std::move(recovery);
    return r;
}

// Opens the backups there with the typed recovery key or password.
std::expected<backupcore::Repo_Ptr, std::string_view> open_theirs(const std::string& folder, std::string_view typed) {
    auto repo = backupcore::open(folder);
    if (!repo) return std::unexpected(std::string_view("The backups there can't be read."));
    if (backupcore::unlock_typed(**repo, backupcore::as_bytes(typed)) != backupcore::Error::None) {
        backupcore::repo_close(*repo);
        return std::unexpected(std::string_view("That password doesn't open the backups there."));
    }
    backupcore::load_index(**repo);
    return std::move(*repo);
}

// New backups: the folders, the password's and the recovery key's key files, then the
// config (a folder without one is no repository yet) and the read-me.
std::expected<backupcore::Repo_Ptr, std::string_view> make_new(const std::string& folder, std::string_view typed,
                                                               backupcore::Secret& recovery) {
    // An existing config means there is already a repository, so nothing is written over it. The
    // folder may have gained one since the place was looked at.
    if (::access(backupcore::join(folder, "config").c_str(), F_OK) == 0) return std::unexpected(cant_write);
    auto made = backupcore::new_repo(folder);
    if (!made) return std::unexpected(cant_write);
    backupcore::Repo_Ptr repo = std::move(*made);
    // Key files of an attempt that doesn't finish go with it, so that a retry leaves
    // only its own.
    std::vector<std::string> written;
    // Removes only the key files this attempt added, by the names collected in written, then
    // closes the repository. The config is written last, so nothing here has to undo one.
    auto give_up = [&] {
        for (const std::string& name : written)
            backupcore::remove_file(backupcore::join(backupcore::join(folder, "keys"), name));
        backupcore::repo_close(repo);
        return std::unexpected(cant_write);
    };
    auto add = [&](backupcore::Key_Kind kind, backupcore::Byte_View secret) {
        auto name = backupcore::add_key_file(*repo, kind, secret);
        if (name) written.push_back(std::move(*name));
        return name.has_value();
    };
    if (!add(backupcore::Key_Kind::Password, backupcore::as_bytes(typed))) return give_up();
    backupcore::Secret random(15);
    backupcore::random_bytes(random);
    // The 15 random bytes become the text the user writes down, and are wiped once it exists. The
    // key file is made from the normalized form of that text, so a recovery key typed later has to
    // match after the same normalizing.
    recovery = backuptool::recovery_key_text(std::span<const std::uint8_t, 15>(random.data(), 15));
    secret::wipe(random.data(), random.size());
    auto normal = backupcore::recovery_normalize(backupcore::as_text(recovery));
    if (!normal || !add(backupcore::Key_Kind::Recovery, *normal)) {
        // Wiped on failure because the caller reads a filled recovery key as a sign that the new
        // backups exist.
        bk_scrub(recovery);
        return give_up();
    }
    if (!backupcore::write_config(*repo)) {
        bk_scrub(recovery);
        return give_up();
    }
    // Written after the config, with its result left unread: the backups work without the read-me,
    // so a failure here doesn't undo them.
    backupcore::write_atomic(backupcore::join(folder, "README.txt"), backupcore::as_bytes(backuptool::readme_text));
    return repo;
}

}  // namespace

// ---- places ----

Bk_Look bk_look(std::string_view path, std::string_view home) {
    backuptool::Place w = backuptool::look_place(path, home);
    Bk_Look out;
    if (!w.why.empty()) {
        out.why = std::move(w.why);
        return out;
    }
    out.drive = {.mount = std::move(w.mount),
                 .name = std::move(w.name),
                 .uuid = std::move(w.drive),
                 .path = std::move(w.path),
                 .uri = std::move(w.uri),
                 .folder = std::move(w.folder),
                 .free = 0,
                 .has = w.has};
    return out;
}

// Lists what is mounted below /media/ or /run/media/ and has a UUID. The UUID is what the settings
// keep for a drive, so a mount without one is passed over. The name is the label if there is one,
// else the last part of the mount point.
std::vector<Bk_Drive> bk_drives() {
    const auto uuids = links_by_device("by-uuid");
    const auto labels = links_by_device("by-label");
    std::vector<Bk_Drive> out;
    for (const backupdest::Mount& m : backupdest::read_mounts()) {
        const bool media = (m.point.size() >= 7 && m.point.starts_with("/media/")) ||
                           (m.point.size() >= 11 && m.point.starts_with("/run/media/"));
        if (!media || m.device.empty()) continue;
        auto uuid = uuids.find(m.device);
        if (uuid == uuids.end()) continue;
        Bk_Drive d;
        d.mount = m.point;
        auto label = labels.find(m.device);
        d.name = label != labels.end() ? undo_x20(label->second) : last_element(m.point);
        d.uuid = uuid->second;
        struct statfs fs{};
        // Blocks open to ordinary users times the block size: 4096 bytes and 1000 blocks give
        // 4096000. A failed statfs gives -1, which can't be mistaken for a full drive's 0.
        d.free = ::statfs(m.point.c_str(), &fs) == 0 ? std::int64_t(fs.f_bsize) * std::int64_t(fs.f_bavail) : -1;
        d.has = backupcore::is_backup(backupcore::join(m.point, bk_default_folder));
        if (d.name.find_first_of("\r\n") != std::string::npos || d.mount.find_first_of("\r\n") != std::string::npos)
            continue;  // such a name can't be kept in backup.conf
        out.push_back(std::move(d));
    }
    return out;
}

void bk_drives_job(veska::Job& job) {
    veska::job_post(job, Msg{Bk_Drives{carry(bk_drives())}});
}

Cmd bk_find_drives() {
    return veska::job<Msg>(bk_drives_job, nullptr, {});
}

void bk_place_look_job(veska::Job& job) {
    // Without its input the job ends and posts nothing.
    auto path = job_input<std::string>(job);
    if (!path) return;
    veska::job_post(job, Msg{Bk_Placed{carry(bk_look(*path, xdg::env("HOME")))}});
}

Cmd bk_place_look(std::string path) {
    return veska::job<Msg>(bk_place_look_job, std::move(path), {});
}

std::string bk_share_name(std::string_view address) {
    backupdest::Parsed_Uri u = backupdest::parse_uri(address);
    if (!u.ok) return std::string(address);
    std::string host = u.uri.host;
    // The suffix .local is six characters long, so nas.local, with nine, keeps its first three.
    if (host.size() > 5 && host.ends_with(".local")) host.resize(host.size() - 6);
    std::string out = host;
    for (const std::string& part : u.uri.path) out += " \xe2\x80\xba " + part;
    return out;
}

void bk_place_connect_job(veska::Job& job) {
    auto address = job_input<std::string>(job);
    if (!address) return;
    // The address is quoted because it goes through a shell. The command prints the path where the
    // share is mounted, which is then looked at like a chosen folder.
    std::string out = capture("tanvo-backup connect " + sh_quote(*address));
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    std::size_t lead = 0;
    while (lead < out.size() && std::isspace(static_cast<unsigned char>(out[lead]))) ++lead;
    out.erase(0, lead);
    Bk_Look look;
    // Only a single line that begins with a slash counts as a path. Empty output, a message or
    // several lines all lead to the hint about connecting in Files.
    if (!out.empty() && out.front() == '/' && out.find('\n') == std::string::npos) {
        look = bk_look(out, xdg::env("HOME"));
    } else {
        look.why = "Couldn't connect to " + bk_share_name(*address) +
                   " without asking for its password. Open Files and connect to it there \xe2\x80\x94 it "
                   "asks for the password and can remember it \xe2\x80\x94 then choose its folder here.";
    }
    veska::job_post(job, Msg{Bk_Placed{carry(std::move(look))}});
}

Cmd bk_place_connect(std::string address) {
    return veska::job<Msg>(bk_place_connect_job, std::move(address), {});
}

// ---- making or joining ----

Bk_Join_Result bk_join_at(const Bk_Drive& d, std::string_view typed, bool has) {
    const std::string folder = backupcore::join(d.mount, d.folder.empty() ? bk_default_folder : d.folder);
    backupcore::Secret recovery;
    auto repo = has ? open_theirs(folder, typed) : make_new(folder, typed, recovery);
    if (!repo) return failed(repo.error());
    // This computer's own key, with which scheduled backups open the repository.
    backupcore::Key32 key;
    std::optional<std::string> name;
    if (random_key(key.b)) name = backupcore::add_key_file(**repo, backupcore::Key_Kind::Machine, key.b);
    Bk_Join_Result r;
    if (!name) {
        r = failed(cant_write, std::move(recovery));
    } else {
        r.ok = true;
        r.recovery = std::move(recovery);
        r.repo_id = (*repo)->config.id;
        // The plain string is only a step on the way to key_hex and is wiped once copied; the raw
        // key follows below, whether or not adding it worked.
        std::string hex = backupcore::hex_bytes(key.b);
        r.key_hex = backupcore::secret_of(hex);
        secret::wipe(hex.data(), hex.size());
        r.key_file = std::move(*name);
    }
    secret::wipe(key.b.data(), key.b.size());
    backupcore::repo_close(*repo);
    // Set last, since the failure branch replaces r as a whole and would lose it. It is the drive
    // as it was when the job started, even if the list has changed since.
    r.drive = d;
    return r;
}

void bk_join_job(veska::Job& job) {
    auto in = job_input<Join_Input>(job);
    if (!in) return;
    Bk_Join_Result r = bk_join_at(in->drive, backupcore::as_text(in->typed), in->has);
    veska::job_post(job, Msg{Bk_Joined{carry(std::move(r))}});
}

// Copies the drive and the password into the job's input, because both arguments refer to the
// pane's own data, which may change while the job runs.
Cmd bk_join(const Bk_Drive& d, std::string_view typed) {
    Join_Input in{.drive = d, .typed = backupcore::secret_of(typed), .has = d.has};
    return veska::job<Msg>(bk_join_job, std::move(in), {});
}

// ---- the keyring ----

void bk_unlock_keyring_job(veska::Job& job) {
    (void)capture(
        "S='org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service'; "
        "c=$(busctl --user call $S ReadAlias s default 2>/dev/null | cut -d '\"' -f 2); "
        "if [ -n \"$c\" ] && [ \"$c\" != / ]; then busctl --user call $S Unlock ao 1 \"$c\" >/dev/null "
        "2>&1; fi; true");
    veska::job_post(job, Msg{Bk_Unlocked{}});
}

Cmd bk_unlock_keyring() {
    return veska::job<Msg>(bk_unlock_keyring_job, nullptr, {});
}

// Takes away machine keys that earlier set-ups left in the repository. Password and recovery keys
// have another kind and stay, as does keep, the file of the key now in the keyring. A key file
// that can't be read is left alone.
void bk_forget_old_keys_at(const std::string& folder, const std::string& keep) {
    auto repo = backupcore::open(folder);
    if (!repo) return;
    const std::string host = backupcore::host_name();
    const std::string keys = backupcore::join(folder, "keys");
    for (const std::string& name : backupcore::list_names(keys)) {
        if (name == keep) continue;
        auto k = backupcore::read_key_file(**repo, name);
        if (k && k->kind == "machine" && (host.empty() || k->host == host))
            backupcore::remove_file(backupcore::join(keys, name));
    }
    backupcore::repo_close(*repo);
}

void bk_forget_old_keys_job(veska::Job& job) {
    auto in = job_input<std::pair<std::string, std::string>>(job);
    if (in) bk_forget_old_keys_at(in->first, in->second);
}

Cmd bk_forget_old_keys(const std::string& repo, const std::string& keep) {
    // Both are needed: without the name to keep, the key just stored would be removed along with
    // the older ones.
    if (repo.empty() || keep.empty()) return {};
    return veska::job<Msg>(bk_forget_old_keys_job, std::pair<std::string, std::string>(repo, keep), {});
}

// ---- the timer ----

void bk_start_timer_job(veska::Job& job) {
    // An empty text means the timer started, and the message then carries nothing; otherwise it
    // carries the reason.
    std::string why = backuptool::start_timer();
    veska::job_post(job, Msg{Bk_Timer{why.empty() ? Carried{0} : carry(std::move(why))}});
}

Cmd bk_start_timer() {
    return veska::job<Msg>(bk_start_timer_job, nullptr, {});
}

// ---- measuring ----

void bk_measure_job(veska::Job& job) {
    auto in = job_input<Measure_Input>(job);
    if (!in) return;
    Bk_Measured out{.gen = in->gen};
    std::vector<std::string> patterns = backupcore::builtin_excludes();
    patterns.insert(patterns.end(), in->excludes.begin(), in->excludes.end());
    // Opened only to learn whether the home folder can be read as a directory. If it can't, ok
    // stays false, so the pane can tell a failed measurement from an empty home.
    const int fd = in->home.empty() ? -1 : ::open(in->home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        out.size = backupcore::measure_home(in->home, patterns);
        out.ok = true;
    }
    veska::job_post(job, Msg{out});
}

Cmd bk_measure_home(int gen, std::vector<std::string> excludes) {
    Measure_Input in{.gen = gen, .home = xdg::env("HOME"), .excludes = std::move(excludes)};
    return veska::job<Msg>(bk_measure_job, std::move(in), {});
}

// ---- bringing the history along ----

std::string bk_copy_why(backupcore::Error e) {
    using E = backupcore::Error;
    switch (e) {
        case E::None:
            return {};
        case E::Locked:
            return "A backup is running. Try again when it's finished.";
        case E::Write_Failed:
            return "It couldn't be copied there. Is there room, and is it still plugged in?";
        case E::Read_Failed:
            return "Your backups couldn't be read all through. Is the drive still plugged in?";
        case E::Cancelled:
            return "Stopped. Nothing was left behind there.";
        case E::Already_There:
            return "There are backups there already. Choose it again to use those, or choose somewhere else.";
        default:
            return "Your backups couldn't be copied.";
    }
}

// Opens the old repository with this computer's key and copies its history to the new place. Each
// step runs only if the one before succeeded, so e holds the first error. The repository is closed
// on each path that opened it.
void bk_copy_job(veska::Job& job) {
    auto in = job_input<Copy_Input>(job);
    if (!in) return;
    using E = backupcore::Error;
    E e = E::None;
    auto repo = backupcore::open(in->from);
    if (!repo)
        e = repo.error();
    else
        e = backupcore::unlock_machine(**repo, in->key);
    // Done before copying, which may take long: once the repository is unlocked, or has refused
    // the key, this copy of it has no further use.
    secret::wipe(in->key.b.data(), in->key.b.size());
    if (e == E::None) e = backupcore::copy_history(**repo, in->to, *in->progress);
    if (repo) backupcore::repo_close(*repo);
    std::string why = bk_copy_why(e);
    veska::job_post(job, Msg{Bk_Brought{why.empty() ? Carried{0} : carry(std::move(why))}});
}

// The key is copied into the job's input, while progress stays shared with the pane; that is how a
// stop asked for there reaches the running copy.
Cmd bk_copy(std::string from, std::string to, const backupcore::Key32& key,
            std::shared_ptr<backupcore::Progress> progress) {
    Copy_Input in{.from = std::move(from), .to = std::move(to), .key = key, .progress = std::move(progress)};
    return veska::job<Msg>(bk_copy_job, std::move(in), {});
}

}  // namespace veska_settings

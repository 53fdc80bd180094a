// remember: this computer backs up to a repository by itself from now on.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/schedule.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string last_element(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parent_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        if (slash > start) out.emplace_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::string without_local(std::string host) {
    if (host.ends_with(".local")) host.resize(host.size() - 6);
    return host;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
    return out;
}

// The path below a mount point, without the leading "/".
std::string below(std::string_view path, std::string_view point) {
    if (point == "/") return std::string(path.substr(1));
    return path.size() > point.size() ? std::string(path.substr(point.size() + 1)) : std::string();
}

int refuse(std::string_view reason) {
    say_err("Couldn't carry on backing up there automatically. " + std::string(reason));
    return 1;
}

constexpr std::string_view system_disk =
    "That's on the disk this computer runs from: if the disk fails, the backup goes with it. Choose a drive, "
    "another disk, or a network share.";

struct Where {
    std::string drive, path, uri, name, folder;
};

std::string schedule_words(std::int64_t every, std::string_view suffix) {
    std::string s(suffix);
    if (every == 0) return "when you ask it to";
    if (every == 60) return "every hour" + s;
    if (every == 1440) return "once a day" + s;
    if (every == 10080) return "once a week" + s;
    if (every % 60 == 0) return format("every %d hours", int(every / 60)) + s;
    return format("every %lld minutes", static_cast<long long>(every)) + s;
}

}  // namespace

std::string remember_sentence(const Settings& s) {
    std::string prefix, suffix;
    const bool share =
        !s.path.empty() && (!s.uri.empty() || backupdest::gvfs_split(s.path, backupdest::runtime_dir()).ok);
    if (!s.drive.empty()) {
        suffix = " while it's plugged in";
    } else if (share) {
        prefix = "the network share ";
        suffix = " while it can be reached";
    } else {
        prefix = "the folder ";
    }
    return "This computer now backs up to " + prefix + s.name + " " + schedule_words(s.every, suffix) + ".";
}

int cmd_remember(Repo& repo, Args args) {
    std::int64_t every = 60;
    bool every_given = false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--every") continue;
        const std::string& v = args[i + 1];
        char* end = nullptr;
        errno = 0;
        long long n = std::strtoll(v.c_str(), &end, 10);
        if (!v.empty() && *end == 0 && errno == 0 && n >= 0 && v[0] != '+' && v[0] != ' ') {
            every = n;
            every_given = true;
        }
    }
    const std::string home = env("HOME");
    const std::string repo_path = clean_path(repo.path);
    std::string backups_name = "Tanvo Backups";
    std::string dest = repo_path;
    if (backupcore::is_backup(repo_path)) {
        backups_name = last_element(repo_path);
        dest = parent_of(repo_path);
    }
    if (dest.empty() || dest.front() != '/' || !is_dir(dest)) return refuse("That folder isn't there any more.");
    dest = clean_path(dest);

    const auto mounts = backupdest::read_mounts();
    const backupdest::Mount* dest_mount = backupdest::mount_of(mounts, dest);
    const std::string home_clean = home.empty() ? std::string() : clean_path(home);
    if (!home.empty() && home.front() == '/' && home_clean != "/" && backupdest::inside_or_is(dest, home_clean)) {
        const backupdest::Mount* home_mount = backupdest::mount_of(mounts, home_clean);
        if (dest_mount && home_mount && dest_mount->point == home_mount->point)
            return refuse(
                "That's inside your Home, which is what's being backed up. Choose a drive, another disk, "
                "or a network share.");
    }
    if (dest_mount && dest_mount->point == "/") return refuse(system_disk);
    if (dest_mount && !dest_mount->device.empty()) {
        const auto disks = backupdest::whole_disks(dest_mount->device);
        std::vector<std::string> others = {"/"};
        if (!home.empty()) others.push_back(home);
        for (const auto& other : others) {
            const backupdest::Mount* m = backupdest::mount_of(mounts, other);
            if (!m || m->device.empty()) continue;
            for (const auto& d : backupdest::whole_disks(m->device))
                for (const auto& mine : disks)
                    if (d == mine) return refuse(system_disk);
        }
    }

    Where w;
    const std::string runtime = backupdest::runtime_dir();
    if (auto split = backupdest::gvfs_split(dest, runtime); split.ok) {
        auto g = backupdest::gvfs_fields(split.name);
        w.path = dest;
        std::vector<std::string> parts;
        if (!g.host.empty()) parts.push_back(without_local(g.host));
        if (!g.share.empty()) parts.push_back(g.share);
        for (auto& p : pieces(split.inner)) parts.push_back(p);
        w.name = parts.empty() ? last_element(dest) : joined(parts, " › ");
        static constexpr std::string_view kinds[] = {"smb", "sftp", "ftp", "afp", "dav"};
        bool known = false;
        for (auto k : kinds) known = known || g.kind == k;
        if (!g.host.empty() && known) {
            std::string uri = (g.kind == "dav" && g.ssl ? std::string("davs") : g.kind) + "://";
            if (!g.domain.empty() && !g.user.empty()) uri += backupdest::percent_encode(g.domain) + ";";
            if (!g.user.empty()) uri += backupdest::percent_encode(g.user) + "@";
            uri += g.host;
            if (!g.port.empty()) uri += ":" + g.port;
            std::string_view prefix = g.prefix;
            while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
            while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
            for (auto& p : pieces(prefix)) uri += "/" + backupdest::percent_encode(p);
            if (!g.share.empty()) uri += "/" + backupdest::percent_encode(g.share);
            for (auto& p : pieces(split.inner)) uri += "/" + backupdest::percent_encode(p);
            w.uri = uri;
        }
    } else {
        bool placed = false;
        if (dest_mount && !dest_mount->device.empty() &&
            (dest_mount->point.starts_with("/media/") || dest_mount->point.starts_with("/run/media/"))) {
            const std::string disk = backupdest::system_root() + "/dev/disk/";
            std::string uuid, label;
            for (const char* by : {"by-uuid", "by-label"}) {
                const std::string folder = disk + by;
                for (const auto& entry : backupcore::list_names(folder))
                    if (backupdest::real_name(folder + "/" + entry) == dest_mount->device)
                        (std::string_view(by) == "by-uuid" ? uuid : label) = entry;
            }
            if (!uuid.empty()) {
                for (std::size_t at; (at = label.find("\\x20")) != std::string::npos;) label.replace(at, 4, " ");
                w.drive = uuid;
                w.name = label.empty() ? last_element(dest_mount->point) : label;
                std::string rel = below(dest, dest_mount->point);
                w.folder = rel.empty() ? backups_name : rel + "/" + backups_name;
                placed = true;
            }
        }
        if (!placed && dest_mount && (dest_mount->fstype == "cifs" || dest_mount->fstype == "smb3")) {
            w.path = dest;
            std::string_view source = dest_mount->source;
            if (source.starts_with("//")) source.remove_prefix(2);
            auto parts = pieces(source);
            for (auto& p : pieces(below(dest, dest_mount->point))) parts.push_back(p);
            if (parts.size() >= 2) {
                w.uri = "smb://" + parts[0];
                for (std::size_t i = 1; i < parts.size(); ++i) w.uri += "/" + backupdest::percent_encode(parts[i]);
                parts[0] = without_local(parts[0]);
                w.name = joined(parts, " › ");
            } else {
                w.name = std::string(source);
            }
            placed = true;
        }
        if (!placed) {
            w.path = dest;
            w.name = last_element(dest);
        }
    }
    if (w.folder.empty()) w.folder = backups_name;

    // This computer's own key: a key file in the repository, the key in the keyring.
    Secret key(32);
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        say_err("no /dev/urandom");
        return 1;
    }
    for (std::size_t got = 0; got < key.size();) {
        ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            say_err("reading /dev/urandom");
            return 1;
        }
        got += std::size_t(n);
    }
    ::close(fd);
    auto key_name = backupcore::add_key_file(repo, backupcore::Key_Kind::Machine, key);
    if (!key_name) {
        say_err("Couldn't add this computer's key to the backups.");
        return 1;
    }
    Secret hex = backupcore::secret_of(backupcore::hex_bytes(key));
    if (!keep_machine_key(repo.config.id, hex)) {
        backupcore::remove_file(backupcore::join(backupcore::join(repo.path, "keys"), *key_name));
        say_err("Couldn't keep this computer's key in the login keyring (is it unlocked?).");
        return 1;
    }
    // The key this computer recorded before goes; other computers' keys stay, whatever
    // their names.
    Settings old = read_settings();
    const std::string keys = backupcore::join(repo.path, "keys");
    if (!old.machine_key.empty() && old.machine_key != *key_name) {
        if (auto k = backupcore::read_key_file(repo, old.machine_key); k && k->kind == "machine")
            backupcore::remove_file(backupcore::join(keys, old.machine_key));
    }

    const bool old_read = settings_file_used();
    Settings next;
    next.enabled = true;
    next.drive = w.drive;
    next.path = w.drive.empty() ? w.path : std::string();
    next.uri = w.drive.empty() ? w.uri : std::string();
    next.name = w.name;
    next.folder = w.folder.empty() ? "Tanvo Backups" : w.folder;
    next.every = old_read && !every_given ? old.every : every;
    next.networks = old.networks;
    next.exclude = old.exclude;
    next.machine_key = *key_name;
    if (!write_fresh_settings(next)) {
        say_err("Couldn't write the settings.");
        return 1;
    }
    say_out(remember_sentence(next));
    return 0;
}

}  // namespace backuptool

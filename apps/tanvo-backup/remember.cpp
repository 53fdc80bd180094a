// remember: this computer backs up to a repository by itself from now on.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/place.hpp"
#include "apps/tanvo-backup/schedule.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace backuptool {

namespace {

int refuse(std::string_view reason) {
    say_err("Couldn't carry on backing up there automatically. " + std::string(reason));
    return 1;
}

std::string schedule_words(std::int64_t every, std::string_view suffix) {
    std::string s(suffix);
    if (every == 0) return "when you ask it to";
    if (every == 60) return "every hour" + s;
    if (every == 1440) return "once a day" + s;
    if (every == 10080) return "once a week" + s;
    if (every % 60 == 0) return format("every %d hours", int(every / 60)) + s;
    return format("every %lld minutes", static_cast<long long>(every)) + s;
}

// The machine key files of the repository that `hex`, a key this computer's keyring held,
// opens: the ones this computer made. Only this computer has its key (a backup never keeps
// it), so a backup.conf brought back from another computer, naming that one's key file, never
// makes this computer take it away.
std::vector<std::string> key_files_opened_by(const Repo& repo, const Secret& hex) {
    std::vector<std::string> out;
    auto id = hex.size() == 64 ? backupcore::parse_id(backupcore::as_text(hex)) : std::nullopt;
    if (!id) return out;
    backupcore::Key32 key;
    key.b = *id;
    secret::wipe(id->data(), id->size());
    for (const std::string& name : backupcore::list_names(backupcore::join(repo.path, "keys"))) {
        auto k = backupcore::read_key_file(repo, name);
        if (!k || k->kind != "machine") continue;
        auto wrapped = backupcore::unb64(k->wrapped);
        if (!wrapped) continue;
        if (auto master = backupcore::unwrap_keys(key, backupcore::key_aad(repo, name), *wrapped)) {
            secret::wipe(master->data(), master->size());
            out.push_back(name);
        }
    }
    return out;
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
    const Place w = look_place(repo.path, xdg::env("HOME"));
    if (!w.why.empty()) return refuse(w.why);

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
    // The key this computer kept before, which the new one replaces in the keyring.
    const std::optional<Secret> before = machine_key(repo.config.id);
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
    // The key files this computer made before go; other computers' keys stay, whatever
    // their names and whatever backup.conf says.
    if (before)
        for (const std::string& name : key_files_opened_by(repo, *before))
            if (name != *key_name) backupcore::remove_file(backupcore::join(backupcore::join(repo.path, "keys"), name));
    Settings old = read_settings();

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

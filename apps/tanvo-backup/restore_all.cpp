// restore-all: a whole computer back from one backup — files, saved secrets, network
// connections and apps — printing the lines the welcome program reads as it goes.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "apps/conf/conf.hpp"
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/networks.hpp"
#include "apps/tanvo-backup/restore_all.hpp"
#include "apps/tanvo-backup/schedule.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/timer.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace backuptool {

namespace {

void line(const std::string& text) {
    say_out(text);
}

void full_second() {
    struct timespec left{1, 0};
    // When a signal cuts the sleep short, nanosleep puts the time that remains back into `left`,
    // so the next turn sleeps only the rest of the second. A failure other than EINTR ends the
    // loop.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// A malformed ID and an object that can't be read both give nullopt. Callers that must tell
// "nothing was kept" from "can't be read" try parse_id on the ID first.
std::optional<Secret> read_secret_object(backupcore::Reader& reader, const std::string& hex) {
    auto id = backupcore::parse_id(hex);
    if (!id) return std::nullopt;
    auto bytes = backupcore::read_object(reader, *id);
    if (!bytes) return std::nullopt;
    Secret out(bytes->begin(), bytes->end());
    // The object's bytes were copied into `out`, so the first buffer is overwritten before it is
    // freed and no second readable copy stays in memory.
    secret::wipe(bytes->data(), bytes->size());
    return out;
}

// ---- step 2: saved passwords and sign-ins ---------------------------------------

// A new installation has no keyring yet: the login keyring is made (the user choosing its
// password) the first time a step needs one, and said under that step.
struct Keyring_Step {
    // One Keyring_Step serves both the remember step and step 2. This flag lets the question come
    // up once at most: whichever step runs first asks, and the other finds the answer in
    // `cancelled`.
    bool looked = false;
    bool cancelled = false;  // the question for the new keyring's password was cancelled
    void ready() {
        if (looked) return;
        looked = true;
        switch (make_login_keyring(5 * 60 * 1000)) {
            case Keyring_Ready::Made:
                line("   There was no keyring here yet, so your login keyring was made, with the password you chose.");
                break;
            case Keyring_Ready::Cancelled:
                cancelled = true;
                break;
            case Keyring_Ready::Ready:
            // Nothing is said for a keyring that is locked or can't be reached: the step that
            // called goes on, and its own use of the keyring reports what fails.
            case Keyring_Ready::Locked:
            case Keyring_Ready::Unreachable:
                break;
        }
    }
};

constexpr const char* keyring_not_made = "your login keyring wasn't made, because choosing its password was cancelled";

void restore_secrets(backupcore::Reader& reader, const backupcore::Snapshot& snap, Keyring_Step& keyring) {
    line("2. Your saved passwords and sign-ins…");
    // An empty ID and one that doesn't parse both count as nothing kept, so this ends the step
    // before the user is asked to make a keyring that no item would go into.
    if (!backupcore::parse_id(snap.secrets)) {
        line("   This backup didn't keep any.");
        return;
    }
    keyring.ready();
    if (keyring.cancelled) return line(format("   They weren't put back: %s.", keyring_not_made));
    const char* unreachable = "   Couldn't reach your keyring — sign-ins may need doing again.";
    auto text = read_secret_object(reader, snap.secrets);
    auto items = text ? parse_keyring_items(backupcore::as_text(*text)) : std::nullopt;
    if (!items) return line(unreachable);
    auto s = open_secret_session();
    if (!s) return line(unreachable);
    const std::string collection = write_collection(*s->bus);
    if (collection.empty()) {
        close_secret_session(*s);
        return line(unreachable);
    }
    // Programs that ask for the "default" collection should find the restored items. If they went
    // into the login keyring while the alias still names the one called Default_5fkeyring, the
    // alias is moved to login. An alias that names another collection stays as it is, and a failed
    // call here doesn't stop the items being written.
    if (collection.ends_with("/collection/login")) {
        dbus::Message m =
            dbus::method_call(std::string(secrets_name), std::string(secrets_path), "org.freedesktop.Secret.Service",
                              "ReadAlias", {dbus::Value(std::string("default"))});
        auto r = dbus::call(*s->bus, m, 10000);
        if (r.error == dbus::Error::None && !r.reply.body.empty())
            if (auto alias = dbus::as_object_path(r.reply.body[0]);
                alias && alias->ends_with("/collection/Default_5fkeyring")) {
                dbus::Message set = dbus::method_call(
                    std::string(secrets_name), std::string(secrets_path), "org.freedesktop.Secret.Service", "SetAlias",
                    {dbus::Value(std::string("default")), dbus::object_path(collection)});
                (void)dbus::call(*s->bus, set, 10000);
            }
    }
    int written = 0;
    for (const Keyring_Item& item : *items) {
        // Items marked as not decoding are passed over and not counted, so the number printed at
        // the end covers only items that create_item accepted.
        if (!item.decodes) continue;
        if (create_item(*s, collection, item.label, item.attributes, item.secret,
                        item.content_type.empty() ? std::string_view("text/plain") : item.content_type))
            ++written;
    }
    close_secret_session(*s);
    // An empty list is a success and prints 0. If some items went in and others failed, the count
    // of those that went in is printed; the failure line is for a list with items of which none
    // was written.
    if (written > 0 || items->empty())
        line(format("   %d back in your keyring.", written));
    else
        line(unreachable);
}

// ---- step 3: Wi-Fi and VPN connections ------------------------------------------

struct Known {
    // Just what match() compares, copied out as plain strings. No secrets are kept here, so the
    // list can outlive the settings it was made from.
    std::string uuid, id, type, ssid;
};

// NetworkManager gives an SSID as bytes, not as text, and they are kept raw, since an SSID need
// not be valid UTF-8. The result is empty for connections that aren't Wi-Fi.
std::string ssid_of(const Net_Settings& s) {
    const dbus::Value* v = net_get(s, "802-11-wireless", "ssid");
    if (!v) return {};
    auto b = dbus::as_bytes(*v);
    return b ? std::string(b->begin(), b->end()) : std::string();
}

Known known_of(const Net_Settings& s) {
    return {net_string(s, "connection", "uuid"), net_string(s, "connection", "id"), net_string(s, "connection", "type"),
            ssid_of(s)};
}

// Looks for the UUID through the whole list before trying anything looser, so an exact match
// further down wins over a similar one near the top. The pointer returned points into `known` and
// is good only until something is added to that vector.
const Known* match(const std::vector<Known>& known, const Net_Connection& c) {
    if (!c.uuid.empty())
        for (const Known& k : known)
            if (k.uuid == c.uuid) return &k;
    const std::string ssid = ssid_of(c.settings);
    for (const Known& k : known) {
        // Wi-Fi is matched by network, not by name: a record "Home" for SSID "attic" matches a
        // saved "Upstairs" for "attic", but not a saved "Home" for another SSID. A record without
        // an SSID matches by UUID alone. Other kinds need both the same type and the same name.
        if (c.type == "802-11-wireless") {
            if (k.type == "802-11-wireless" && !ssid.empty() && k.ssid == ssid) return &k;
        } else if (k.type == c.type && k.id == c.id) {
            return &k;
        }
    }
    return nullptr;
}

// A value that isn't a string becomes the empty string, so callers can compare keys without
// checking types first.
std::string key_text(const dbus::Value& v) {
    return std::string(dbus::as_string(v).value_or(""));
}

// The record's secrets put into its settings, ready for AddConnection.
Net_Settings merged(const Net_Connection& c) {
    // Works on a copy, so the record's own settings stay without secrets. The result holds them in
    // clear, and the caller has to wipe it.
    Net_Settings out = c.settings;
    for (const auto& [name, keys] : c.secrets) {
        for (const auto& [key, value] : keys) {
            // Points at the value already in `out`, or stays null. It is used only before
            // `out[name][key]` is assigned, because that assignment replaces the value it points
            // to.
            dbus::Value* have = nullptr;
            if (auto it = out.find(name); it != out.end())
                if (auto kt = it->second.find(key); kt != it->second.end()) have = &kt->second;
            // The VPN secrets are a dictionary inside one setting, so plain assignment would lose
            // entries that only the settings have. The backup's entries go first and win: settings
            // {user: a, pin: 1} with secrets {pin: 2} give {pin: 2, user: a}.
            if (name == "vpn" && key == "secrets") {
                const auto* v = dbus::as<dbus::Dict>(value);
                if (!v) continue;
                const auto* theirs = have ? dbus::as<dbus::Dict>(*have) : nullptr;
                if (!theirs) {
                    out[name][key] = value;
                    continue;
                }
                dbus::Dict d{.key_sig = v->key_sig, .value_sig = v->value_sig, .entries = v->entries};
                for (const auto& e : theirs->entries)
                    if (!dict_value(*v, key_text(e.key))) d.entries.push_back(e);
                out[name][key] = dbus::Value(std::move(d));
                continue;
            }
            // The peers are a list of dictionaries, and the secrets' list may carry only part of
            // each peer. The settings' list decides which peers there are and in what order; a
            // peer found only among the secrets isn't added.
            if (name == "wireguard" && key == "peers") {
                const auto* v = dbus::as<dbus::Array>(value);
                if (!v) continue;
                const auto* theirs = have ? dbus::as<dbus::Array>(*have) : nullptr;
                if (!theirs) {
                    out[name][key] = value;
                    continue;
                }
                // Built apart from `out` and moved in once complete, since `theirs` still points
                // into the value that will be replaced.
                dbus::Array a{.sig = theirs->sig, .items = {}};
                for (const auto& peer : theirs->items) {
                    const auto* pd = dbus::as<dbus::Dict>(peer);
                    if (!pd) {
                        a.items.push_back(peer);
                        continue;
                    }
                    const dbus::Value* pk = dict_value(*pd, "public-key");
                    const std::string own_key = pk ? key_text(*pk) : std::string();
                    // Peers are paired by public key, not by position, so the two lists may be in
                    // different orders. There is no early exit: if several entries have the same
                    // key, the last one is used.
                    const dbus::Dict* backed = nullptr;
                    for (const auto& bp : v->items)
                        if (const auto* bd = dbus::as<dbus::Dict>(bp)) {
                            const dbus::Value* bk = dict_value(*bd, "public-key");
                            if ((bk ? key_text(*bk) : std::string()) == own_key) backed = bd;
                        }
                    if (!backed) {
                        a.items.push_back(peer);
                        continue;
                    }
                    dbus::Dict m{.key_sig = pd->key_sig, .value_sig = pd->value_sig, .entries = {}};
                    // Joins the two halves of one peer: the backup's value wins for a key both
                    // have, and the keys only the secrets have follow. {public-key: K, endpoint:
                    // E} with {public-key: K, preshared-key: P} gives one peer with all three
                    // entries.
                    for (const auto& e : pd->entries) {
                        const dbus::Value* b = dict_value(*backed, key_text(e.key));
                        m.entries.push_back({e.key, b ? *b : e.value});
                    }
                    for (const auto& e : backed->entries)
                        if (!dict_value(*pd, key_text(e.key))) m.entries.push_back(e);
                    a.items.emplace_back(std::move(m));
                }
                out[name][key] = dbus::Value(std::move(a));
                continue;
            }
            // Any other secret is a single value: it replaces what the settings had, and the
            // section is created if they had none by that name.
            out[name][key] = value;
        }
    }
    // These keys tie a profile to one computer's network card or to access points it has seen, and
    // would keep it from being used on other hardware. Other types keep their interface name; for
    // WireGuard it names the virtual interface to be created.
    if (c.type == "802-11-wireless" || c.type == "802-3-ethernet") {
        net_drop(out, "connection", "interface-name");
        net_drop(out, "802-11-wireless", "mac-address");
        net_drop(out, "802-11-wireless", "seen-bssids");
        net_drop(out, "802-3-ethernet", "mac-address");
    }
    return out;
}

// The values are overwritten before clear() frees them, because clearing the map alone would leave
// their bytes in memory.
void wipe_settings(Net_Settings& s) {
    for (auto& [name, keys] : s)
        for (auto& [key, value] : keys) dbus::wipe_value(value);
    s.clear();
}

void restore_networks(backupcore::Reader& reader, const backupcore::Snapshot& snap) {
    line("3. Your Wi-Fi and VPN connections…");
    if (!backupcore::parse_id(snap.networks)) return line("   This backup didn't keep any.");
    auto text = read_secret_object(reader, snap.networks);
    if (!text) return line("   The list of them in this backup can't be read.");
    auto records = net_parse(backupcore::as_text(*text));
    if (!records) return line("   The list of them in this backup can't be read.");
    if (records->empty()) return line("   This backup didn't keep any.");
    // The parsed records hold passwords and keys, so each way out from here on has to call this,
    // the early returns included.
    auto wipe_all = [&] {
        for (auto& r : *records) {
            wipe_secrets(r);
            wipe_settings(r.settings);
        }
    };
    auto bus = dbus::connect_address(system_bus_address(), 10000);
    if (!bus || !*bus) {
        wipe_all();
        return line("   Couldn't reach NetworkManager, so they weren't added.");
    }
    // The list of saved connections is needed before anything is added: without it there is no
    // telling which records are here already, so the step stops if it can't be had.
    auto saved = nm_list_ok(**bus);
    if (!saved) {
        dbus::disconnect(*bus);
        wipe_all();
        return line("   Couldn't reach NetworkManager, so they weren't added.");
    }
    std::vector<Known> known;
    for (const std::string& path : *saved) {
        dbus::Message m = dbus::method_call("org.freedesktop.NetworkManager", path,
                                            "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings");
        auto r = dbus::call(**bus, m, 20000);
        if (r.error != dbus::Error::None || r.reply.body.empty()) continue;
        if (auto s = net_settings_of(r.reply.body[0])) known.push_back(known_of(*s));
        dbus::wipe_values(r.reply.body);
    }
    int added = 0, here = 0, refused = 0;
    for (Net_Connection& c : *records) {
        const std::string label =
            (c.id.empty() ? std::string("a connection without a name") : "“" + shown(c.id) + "”") + " (" +
            net_kind_words(c.type) + ")";
        if (c.unreadable) {
            line(format("   Couldn't add %s: it doesn't read in this backup.", label.c_str()));
            ++refused;
            continue;
        }
        // A match leaves the user's own connection untouched, even if its password differs from
        // the backup's. This comes before merged(), so no secrets are copied for a record that
        // won't be added.
        if (const Known* k = match(known, c)) {
            if (k->id.empty() || k->id == c.id)
                line(format("   %s is here already — left as it is.", label.c_str()));
            else
                line(format("   %s is here already, as “%s” — left as it is.", label.c_str(), shown(k->id).c_str()));
            ++here;
            continue;
        }
        const Known added_one = known_of(c.settings);
        Net_Settings settings = merged(c);
        dbus::Message m = dbus::method_call(
            "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager/Settings",
            "org.freedesktop.NetworkManager.Settings", "AddConnection", {nm_settings_value(settings)});
        m.flags |= 0x4;  // NetworkManager may ask the user through the polkit agent
        // This wait is fifteen times the one for GetSettings, since the user may be reading a
        // question and typing a password before the answer comes.
        auto r = dbus::call(**bus, m, 300000);
        // The message and the merged settings are both wiped before the result is looked at, so a
        // refusal leaves no secrets behind in them either.
        dbus::wipe_values(m.body);
        wipe_settings(settings);
        if (r.error != dbus::Error::None) {
            std::string reason = "NetworkManager didn't answer";
            if (r.error == dbus::Error::Remote) {
                reason = "NetworkManager said no";
                if (!r.reply.body.empty())
                    if (auto t = dbus::as_string(r.reply.body[0]); t && !t->empty()) {
                        std::string said(*t);
                        while (!said.empty() && said.back() == '.') said.pop_back();
                        // NetworkManager's text is put inside a sentence that ends with its own
                        // full stop, so those at its end were taken off: "Not authorized." is
                        // printed as "Not authorized" and one stop. An empty text keeps the
                        // general reason.
                        reason = "NetworkManager said: " + shown(said);
                    }
            }
            line(format("   Couldn't add %s: %s.", label.c_str(), reason.c_str()));
            ++refused;
            continue;
        }
        // Added only after success, so a later record in the same backup with the same UUID or the
        // same SSID is reported as here already instead of being added twice.
        known.push_back(added_one);
        ++added;
        if (c.missing.empty())
            line(format("   Added %s.", label.c_str()));
        else
            line(format("   Added %s — its %s wasn't in the backup, so you'll be asked for it when you connect.",
                        label.c_str(), c.type == "wireguard" ? "key" : "password"));
    }
    line(format("   %d added, %d here already%s.", added, here,
                refused ? format(", %d couldn't be added", refused).c_str() : ""));
    dbus::disconnect(*bus);
    wipe_all();
}

// ---- step 1: files ----------------------------------------------------------------

// The state folder's files that belong to the computer they are on, as paths in a backup of
// `home`: the record of its backups' runs (which a new computer would show as its own) and
// the mark of a restore begun (this one's own). A restore leaves them as they are here.
std::vector<std::string> own_state_paths(const std::string& home) {
    // Each file can give two paths: its usual place under .local/state/tanvo, and the place it has
    // on this computer if that is elsewhere in the home. For a file at /home/ann/st/x.json these
    // are ".local/state/tanvo/x.json" and "st/x.json". If both are the same, only one is listed.
    std::vector<std::string> out;
    for (const std::string& path : {state_path(), restore_begun_path()}) {
        if (path.empty()) continue;
        out.push_back(".local/state/tanvo/" + path.substr(path.rfind('/') + 1));
        if (path.starts_with(home + "/") && path.substr(home.size() + 1) != out.back())
            out.push_back(path.substr(home.size() + 1));
    }
    return out;
}

// The files of `paths` (own_state_paths) the backup holds, each in words: the backup's
// computer's own, which the restore leaves out on purpose.
std::vector<std::string> own_files_held(Repo& repo, const backupcore::Snapshot& snap,
                                        const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    const std::string why = repo.why;  // a path not in the backup is no failure here
    backupcore::Reader reader(repo);
    for (const std::string& path : paths) {
        auto e = backupcore::lookup(reader, snap, path);
        // Only regular files count; a path the backup lacks, or one that is a folder there, is
        // passed over.
        if (!e || e->kind != "f") continue;
        const std::string name = path.substr(path.rfind('/') + 1);
        out.push_back(
            (name == "restore-begun.json" ? "the mark of a restore it had begun (" : "the record of its backups (") +
            name + ")");
    }
    repo.why = why;
    return out;
}

// Whether `home` is the home the password database gives root.
bool is_roots_home(const std::string& home) {
    // Device and inode are compared instead of the text of the paths, so a link or another
    // spelling of the same folder still counts as root's home. If either can't be looked up, the
    // answer is no.
    const struct passwd* pw = ::getpwuid(0);
    struct stat a{}, b{};
    return pw && pw->pw_dir && ::stat(home.c_str(), &a) == 0 && ::stat(pw->pw_dir, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

void files_progress(const backupcore::Progress& progress, const std::atomic<bool>& stop, std::int64_t total) {
    if (stop.load(std::memory_order_acquire)) return;
    // No count is ever -1, so the first turn prints a line even at 0 files. After that a line
    // comes only when the number has changed.
    std::int64_t shown = -1;
    do {
        std::int64_t n = progress.files.load(std::memory_order_relaxed);
        if (n != shown) {
            line(format("   %s of %s…", count(n).c_str(), counted(total, "file", "files").c_str()));
            shown = n;
        }
        // `stop` is looked at between sleeps, so the join in cmd_restore_all can wait up to about
        // a second after it is set.
        full_second();
    } while (!stop.load(std::memory_order_acquire));
}

}  // namespace

// Files come first, then the remember step, secrets, networks and apps. Only a files step that
// stops with an error ends the run early; trouble with secrets or networks is printed but doesn't
// change the status. An argument that isn't one of the switches names the backup, and the last
// such one counts.
int cmd_restore_all(Repo& repo, Args args) {
    bool files = true, secrets = true, networks = true, apps = true, remember = false, system_apps = false;
    std::string when = "latest";
    for (const std::string& a : args) {
        if (a == "--no-files")
            files = false;
        else if (a == "--no-secrets")
            secrets = false;
        else if (a == "--no-networks")
            networks = false;
        else if (a == "--no-apps")
            apps = false;
        else if (a == "--remember")
            remember = true;
        else if (a == "--install-system-apps")
            system_apps = true;
        else
            when = a;
    }
    auto snap = pick(repo, when);
    if (!snap) return 1;
    Reading reading(repo);
    const std::string home = xdg::env("HOME");
    // Written and removed beneath the runtime folder's descriptor: a link at its name is
    // replaced, never followed.
    struct Marker_Guard {
        // Has to be declared before `made`, whose initializer uses it: members are set up in the
        // order they are declared.
        Runtime_Folder runtime = open_runtime_folder();
        bool made = runtime.fd >= 0 &&
                    replace_at(runtime.fd, marker_name, std::to_string(::getpid()), 0600, ::geteuid(), ::getegid());
        ~Marker_Guard() {
            // Only a marker this run wrote is removed. The destructor's body runs before its
            // members are destroyed, so the folder's descriptor is still there to use.
            if (made) ::unlinkat(runtime.fd, marker_name, 0);
        }
    } marker;
    // Kept until the run has been through its steps: a restore cut short (the power gone, the
    // process killed, the files step stopped) is told at the next login. The state folder is
    // held open from its writing to its removal, whoever the files step makes the folder's.
    struct State_Folder {
        int fd = conf::open_state_dir();
        ~State_Folder() {
            if (fd >= 0) ::close(fd);
        }
    } state;
    // The result is ignored on purpose: a mark that can't be written is no reason to refuse the
    // restore.
    if (state.fd >= 0)
        (void)write_restore_begun({.backups = repo.path,
                                   .snapshot = snap->name,
                                   .made = snap->unix_time,
                                   .started = backupcore::now_ns() / 1'000'000'000,
                                   .files = snap->stats.files},
                                  state.fd);

    line(format("Restoring the backup from %s (%s, %s) into %s.", when_text(snap->unix_time).c_str(),
                shown(snap->host).c_str(), counted(snap->stats.files, "file", "files").c_str(), shown(home).c_str()));
    std::int64_t left_out = 0;  // files and folders the files step couldn't restore
    if (files) {
        line("1. Your files…");
        backupcore::Progress progress;
        std::atomic<bool> stop{false};
        // The thread uses `progress`, `stop` and `snap` by reference, so it has to be joined
        // before this block ends.
        std::thread shower([&] { files_progress(progress, stop, snap->stats.files); });
        backupcore::Restore_Options options;
        options.progress = &progress;
        options.skip = own_state_paths(home);
        // Worked out before the keyrings folder joins the skip list, so that it covers only the
        // old computer's state files. The keyrings get a line of their own further down.
        const std::vector<std::string> own = own_files_held(repo, *snap, options.skip);
        options.skip.push_back(".local/share/keyrings");
        backupcore::Restore_Result result;
        Error e = backupcore::restore_paths(repo, *snap, {""}, home, options, result);
        // Has to come before the join, which would otherwise wait forever. The lines about the
        // result are printed after it, so no progress line lands among them.
        stop.store(true, std::memory_order_release);
        shower.join();
        // With no copy of the secrets, the skipped keyring files are all the backup has of the
        // passwords. They are put in a separate folder, so the keyring in use here isn't
        // overwritten.
        if (e == Error::None && snap->secrets.empty()) {
            const std::string kept = backupcore::join(home, ".local/share/keyrings-from-backup");
            backupcore::Restore_Result old;
            if (backupcore::restore_as(repo, *snap, ".local/share/keyrings", kept, {}, old) == Error::None &&
                old.files > 0)
                line(format("   The old keyring is kept in %s (this backup didn't keep a copy of its secrets).",
                            shown(kept).c_str()));
        }
        line(format("   %s back (%s); %s there already; %s.", counted(result.files, "file", "files").c_str(),
                    size(result.bytes).c_str(), counted(result.unchanged, "was", "were").c_str(),
                    moved_words(result).c_str()));
        if (const std::string owner = owner_words(result); !owner.empty()) line("   " + owner);
        left_out = result.left_out;
        if (!snap->secrets.empty())
            if (const std::int64_t n = held_below(repo, *snap, {".local/share/keyrings"}).files; n > 0)
                line(format("   %s of the old keyring left out: its saved passwords come back in the next step.",
                            counted(n, "file", "files").c_str()));
        if (!own.empty()) {
            std::string what = own[0];
            // Puts " and " before the last name and commas before the others: "a", "a and b", "a,
            // b and c".
            for (std::size_t i = 1; i < own.size(); ++i) what += (i + 1 == own.size() ? " and " : ", ") + own[i];
            line(format("   %s of the old computer's own left out: %s.",
                        counted(std::int64_t(own.size()), "file", "files").c_str(), what.c_str()));
        }
        for (const auto& f : result.failed) line("   not restored: " + shown(f.path) + " — " + shown(f.why));
        if (const std::string full = no_room_words(result, home); !full.empty()) line("   " + full);
        // Done before the error is looked at, so settings that came back before a stop are moved
        // to the new home as well.
        if (!snap->home.empty() && snap->home != home && rehome_settings(home, snap->home) > 0)
            line(format("   Settings that named files in %s now name them in %s.", shown(snap->home).c_str(),
                        shown(home).c_str()));
        // This is for a step that stopped as a whole. Single files that failed are listed above
        // and counted in `left_out`, and the later steps still run. Returning here leaves the
        // restore-begun mark in place.
        if (e != Error::None) {
            if (e == Error::Write_Failed && repo.write_fault == backupcore::Write_Fault::Full) {
                // The files of the backup that didn't come back, as many whole blocks of the disk
                // as they fill, less those the restore leaves out.
                const std::string why = repo.why;  // the stop's, which a path left out not there would take
                const std::int64_t block = backupcore::room_block(home);
                // All that the backup holds, less what is skipped, less what came back: with 900
                // held, 100 skipped and 500 restored, 300 is passed to room_missing.
                // `options.skip` includes the keyrings folder by now, so that isn't counted as
                // missing.
                const std::int64_t missing =
                    room_missing(home, held_below(repo, *snap, {""}, block).room -
                                           held_below(repo, *snap, options.skip, block).room - result.room);
                repo.why = why;
                line(missing > 0 ? format("   The disk is full: about %s more room is needed for the rest.",
                                          room_size(missing).c_str())
                                 : std::string("   The disk is full: more room is needed for the rest."));
            }
            say_err("The restore stopped: " + error_words(e, &repo));
            return 1;
        }
    }
    Keyring_Step keyring;
    if (remember) {
        // Runs after the files step, so backup settings that came back with the home are there for
        // cmd_remember to read: it keeps their interval, networks and exclusions, and writes this
        // computer's own key name. A failure here is printed and the restore goes on.
        line("This computer will keep backing up to it…");
        keyring.ready();
        // Where no backups were set up before, nothing has started their timer yet.
        if (keyring.cancelled)
            line(format("   Couldn't keep this computer's key: %s.", keyring_not_made));
        else if (cmd_remember(repo, {}) == 0)
            if (const std::string why = start_timer(); !why.empty())
                line("   Automatic backups can't run in this session: " + why +
                     ". Back up from Settings › Backups until they can.");
    }
    backupcore::Reader reader(repo);
    if (secrets) restore_secrets(reader, *snap, keyring);
    if (networks) restore_networks(reader, *snap);
    int status = 0;
    // The third argument is true only when root restores into a home that isn't root's own. Of the
    // steps after the files, this is the only one that sets the exit status.
    if (apps) status = restore_apps(reader, *snap, ::geteuid() == 0 && !is_roots_home(home), system_apps);
    backupcore::reader_destroy(reader);
    // Reached only when the run has been through its steps. It uses the descriptor opened at the
    // start, so the mark is removed from the folder it was written in.
    if (state.fd >= 0) drop_restore_begun(state.fd);
    // A restore that left files out says so in its status too, once its steps are through.
    if (left_out > 0) {
        line(format("Not everything came back: %s couldn't be restored.",
                    counted(left_out, "file or folder", "files or folders").c_str()));
        // Set even when the apps step succeeded, so a caller that looks only at the status still
        // learns that files are missing.
        status = 1;
    }
    return status;
}

}  // namespace backuptool

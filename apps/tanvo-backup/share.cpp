// connect: mounting a network share through GVfs with the password the file manager saved.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/spawn/spawn.hpp"

namespace backuptool {

namespace {

// An empty path from gvfs_path() is the sign that the share isn't mounted; gio_mount() returns
// nothing, so success is judged by this.
bool share_there(std::string_view address) {
    return !backupdest::gvfs_path(address, backupdest::runtime_dir()).empty();
}

// nanosleep() puts the time still left into its second argument when a signal interrupts it, so
// the loop goes on with the remainder instead of starting the 0.1 s over.
void pause_tenth() {
    struct timespec left{0, 100'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Looks up to 30 times, a tenth of a second apart, about 3 s in all, as the mount's folder may
// show up a little after the mount command has ended.
bool looks_for(std::string_view address) {
    for (int i = 0; i < 30; ++i) {
        if (share_there(address)) return true;
        pause_tenth();
    }
    return false;
}

// smb://nas/backups/u1 is mounted as smb://nas/backups; everything else whole.
std::string mount_address(const std::string& address) {
    auto parsed = backupdest::parse_uri(address);
    if (!parsed.ok || parsed.uri.scheme != "smb" || parsed.uri.path.size() < 2) return address;
    std::size_t host_end = address.find('/', address.find("://") + 3);
    std::size_t next = address.find('/', host_end + 1);
    return next == std::string::npos ? address : address.substr(0, next);
}

struct Saved {
    std::string user;
    Secret password;
};

// Asks the desktop's secret service over D-Bus: finds the saved items, reads each one's
// attributes, picks the one that fits the address and fetches only that one's password. Nothing is
// found when the service can't be reached.
std::optional<Saved> saved_password(const std::string& address) {
    auto s = open_secret_session();
    if (!s) return std::nullopt;
    std::optional<Saved> found;
    dbus::Dict query{.key_sig = "s", .value_sig = "s", .entries = {}};
    query.entries.push_back({dbus::Value(std::string("service")), dbus::Value(std::string("tanvo-files"))});
    dbus::Message search =
        dbus::method_call(std::string(secrets_name), std::string(secrets_path), "org.freedesktop.Secret.Service",
                          "SearchItems", {dbus::Value(std::move(query))});
    auto r = dbus::call(*s->bus, search, 10000);
    struct Item {
        std::string path, server, user;
    };
    std::vector<Item> items;
    // SearchItems answers with two lists, unlocked items first and locked ones second. Only the
    // first is used, so no prompt to unlock appears.
    if (r.error == dbus::Error::None && !r.reply.body.empty())
        if (auto* arr = dbus::as<dbus::Array>(r.reply.body[0]))
            for (const auto& v : arr->items) {
                auto p = dbus::as_object_path(v);
                if (!p) continue;
                dbus::Message get = dbus::method_call(
                    std::string(secrets_name), std::string(*p), "org.freedesktop.DBus.Properties", "Get",
                    {dbus::Value(std::string("org.freedesktop.Secret.Item")), dbus::Value(std::string("Attributes"))});
                auto g = dbus::call(*s->bus, get, 10000);
                // An item that can't be read is passed over, so it doesn't hide the others.
                if (g.error != dbus::Error::None || g.reply.body.empty()) continue;
                auto* d = dbus::as<dbus::Dict>(g.reply.body[0]);
                if (!d || d->entries.empty()) continue;
                Item item{std::string(*p), {}, {}};
                for (const auto& e : d->entries) {
                    auto key = dbus::as_string(e.key);
                    if (!key) continue;
                    if (*key == "server") item.server = dbus::as_string(e.value).value_or("");
                    if (*key == "username") item.user = dbus::as_string(e.value).value_or("");
                }
                if (!item.server.empty()) items.push_back(std::move(item));
            }
    // Kept in step with `items`, one server for each, so the index that saved_share_for() gives
    // fits both; a negative one means none matches.
    std::vector<std::string> servers;
    for (const Item& item : items) servers.push_back(item.server);
    const std::ptrdiff_t at = backupdest::saved_share_for(address, servers);
    const Item* chosen = at >= 0 ? &items[std::size_t(at)] : nullptr;
    if (chosen) {
        dbus::Message get = dbus::method_call(std::string(secrets_name), chosen->path, "org.freedesktop.Secret.Item",
                                              "GetSecret", {dbus::object_path(s->session)});
        auto g = dbus::call(*s->bus, get, 10000);
        if (g.error == dbus::Error::None && !g.reply.body.empty())
            if (const dbus::Struct* st = dbus::as_struct(g.reply.body[0]); st && st->fields.size() >= 3)
                if (auto bytes = dbus::as_bytes(st->fields[2]); bytes && !bytes->empty())
                    found = Saved{chosen->user, Secret(bytes->begin(), bytes->end())};
        // The password has been copied by now; the reply's own copy is overwritten rather than
        // left behind in freed memory.
        dbus::wipe_values(g.reply.body);
    }
    // Every way through the code after the session was opened ends here; a return added further up
    // would have to close it too.
    close_secret_session(*s);
    return found;
}

// The newline is what ends an answer for the program reading it, so an empty answer is a bare
// newline, which accepts the default offered.
bool write_answer(int fd, backupcore::Byte_View answer) {
    if (!answer.empty() && !backupcore::write_all(fd, answer)) return false;
    const std::uint8_t nl = '\n';
    return backupcore::write_all(fd, {&nl, 1});
}

}  // namespace

std::string share_words(std::string_view address) {
    auto parsed = backupdest::parse_uri(address);
    if (!parsed.ok) return std::string(address);
    std::string host = parsed.uri.host;
    if (host.size() > 5 && host.ends_with(".local")) host.resize(host.size() - 6);
    std::string out = host;
    for (const auto& seg : parsed.uri.path) out += " › " + seg;
    return out;
}

// Runs `gio mount` and answers its questions through a pipe; with no password the first question
// ends the attempt. There is no result: the caller looks whether the share is there.
void gio_mount(const std::string& address, std::string_view user, const Secret* password) {
    if (!backupdest::is_address(address)) return;
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
    spawn::Options o;
    // The C locale keeps the questions in English, as they are recognised below by their first
    // word. `timeout` ends a mount that hangs after 30 s.
    o.argv = {"/usr/bin/env", "LC_ALL=C", "LANGUAGE=", "timeout", "30", "gio", "mount", address};
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Fd;
    o.err = spawn::Output::Fd;
    o.out_fd = out_pipe[1];
    o.err_fd = out_pipe[1];
    auto child = spawn::start(o);
    ::close(out_pipe[1]);
    if (!child) {
        ::close(out_pipe[0]);
        return;
    }
    // gio may exit before an answer is written, and SIGPIPE would then end this whole process;
    // ignored, it becomes a failed write. The former handling is put back at the end.
    struct sigaction ignore{}, former{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &former);
    int in = child->in;
    const int out = out_pipe[0];
    std::string kept;
    bool answered_user = false, answered_domain = false, answered_password = false;
    const auto start = std::chrono::steady_clock::now();
    char buf[1024];
    // A little longer than the 30 s of `timeout`, so normally the pipe closes first. poll() waits
    // a second at most, so the limit is checked even when nothing is printed.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(35000)) {
        struct pollfd p{out, POLLIN, 0};
        int ready = ::poll(&p, 1, 1000);
        if (ready <= 0) continue;
        ssize_t n = ::read(out, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        kept.append(buf, std::size_t(n));
        // A question ends without a newline, so only the text after the last one can be waiting
        // for an answer. Output is gathered in `kept` because a question may arrive in several
        // pieces.
        std::size_t nl = kept.rfind('\n');
        std::string_view pending =
            nl == std::string::npos ? std::string_view(kept) : std::string_view(kept).substr(nl + 1);
        if (pending.size() < 2 || !(pending.ends_with(": ") || pending.ends_with("? "))) continue;
        enum {
            User,
            Domain,
            Password,
            Other
        } kind = pending.starts_with("User")       ? User
                 : pending.starts_with("Domain")   ? Domain
                 : pending.starts_with("Password") ? Password
                                                   : Other;
        // Input is already closed; the output is still read until its end, so that gio can't block
        // on a full pipe.
        if (in < 0) continue;
        bool& answered = kind == User ? answered_user : kind == Domain ? answered_domain : answered_password;
        // The same question a second time means the answer was refused. Closing the input lets gio
        // meet the end of it and give up, instead of waiting or trying the same password over and
        // over.
        if (!password || kind == Other || answered) {
            ::close(in);
            in = -1;
            continue;
        }
        answered = true;
        // Stays empty for the domain, so gio's own default is taken.
        backupcore::Byte_View answer;
        if (kind == User) answer = backupcore::as_bytes(user);
        if (kind == Password) answer = *password;
        if (!write_answer(in, answer)) {
            ::close(in);
            in = -1;
        }
        // Nothing echoes the newline sent, so one is added here; otherwise the next output would
        // be joined to the answered question.
        kept.push_back('\n');
    }
    if (in >= 0) ::close(in);
    ::close(out);
    int status = 0;
    // 0 means the child is still running after the loop: it is killed and then waited for, so that
    // no zombie remains.
    if (::waitpid(child->pid, &status, WNOHANG) == 0) {
        ::kill(child->pid, SIGKILL);
        while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::sigaction(SIGPIPE, &former, nullptr);
}

// Goes from the least to the most: a share already mounted, a mount without a password, then the
// saved one. The part mounted may be shorter than the address, but it is the whole address that is
// looked for, so a missing subfolder counts as not connected.
bool connect_share(const std::string& address) {
    if (!backupdest::is_address(address)) return false;
    if (share_there(address)) return true;
    const std::string mount = mount_address(address);
    gio_mount(mount, {}, nullptr);
    if (looks_for(address)) return true;
    auto saved = saved_password(address);
    if (!saved) return false;
    gio_mount(mount, saved->user, &saved->password);
    return looks_for(address);
}

// Ends with 0 and the mounted folder's path printed, 1 when the share couldn't be connected, 2
// when the argument is no share address. Needs one argument, as args[0] is read unchecked.
int cmd_connect(Args args) {
    const std::string& address = args[0];
    if (!backupdest::is_address(address)) {
        say_err(format("%s isn't the address of a network share (smb://server/share).", shown(address).c_str()));
        return 2;
    }
    // The path is asked for again after connecting; if the mount has gone in between, the message
    // below is given rather than an empty path.
    if (connect_share(address))
        if (std::string path = backupdest::gvfs_path(address, backupdest::runtime_dir()); !path.empty()) {
            say_out(path);
            return 0;
        }
    say_err(
        format("Couldn't connect to %s without asking for a password. Open it in Files — it asks, and can "
               "remember the password — then try again.",
               share_words(address).c_str()));
    return 1;
}

}  // namespace backuptool

/*
 * Reads one app's permission texts with flatpak commands and changes one permission at a time. A
 * toggle, a reset or a picked folder becomes an `Override_Req`, whose command runs in a job; its
 * `Perms_Changed` starts `perms_work`, and the `Perms_Ready` from there replaces the texts in
 * `State::perms`. The handlers share that state: a change starts when `loaded` is set and `busy`
 * is clear. Both jobs post their message even when a command fails, so the state moves on.
 */
#include "apps/veska_store/perms/overrides.hpp"

#include <array>
#include <chrono>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/state/trace.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace {

struct Override_Words {
    std::string_view group, on, off;
};
// The group words must match what `perms_now` writes before "=" in its row keys. Each prefix ends
// in "=" because `override_args` appends the name directly.
constexpr std::array<Override_Words, 6> OVERRIDE_WORDS = {{
    {"shared", "--share=", "--unshare="},
    {"sockets", "--socket=", "--nosocket="},
    {"devices", "--device=", "--nodevice="},
    {"features", "--allow=", "--disallow="},
    {"filesystems", "--filesystem=", "--nofilesystem="},
    {"talk", "--talk-name=", "--no-talk-name="},
}};

// What a command printed, whatever its exit status; empty when it could not start.
std::string printed(std::vector<std::string> argv, std::chrono::milliseconds deadline) {
    spawn::Options o{.argv = std::move(argv), .out = spawn::Output::Capture, .err = spawn::Output::Null};
    auto r = spawn::run(o, deadline);
    return r ? std::move(r->out) : std::string();
}

constexpr auto flatpak_deadline = std::chrono::minutes(1);

Msg folder_picked(const veska::Ev<veska::Files>& ev) { return Msg{msg::Perm_Picked{.files = ev.value}}; }

// Whether the permission texts are there and no change is under way.
bool ready(const State& s) { return s.perms.loaded && !s.perms.busy; }

// `busy` is set before the job starts, so `ready` refuses a second change until `on_perms_changed`
// clears it. Empty `args` mean a reset, so callers must not pass an empty string for a failed
// lookup.
Cmd change(State& s, std::string args) {
    s.perms.busy = true;
    return veska::job<Msg>(override_work, Override_Req{.id = s.perms.id, .args = std::move(args)}, {});
}

}  // namespace

// For "sockets=x11" turned off, `eq` is 7, the group is "sockets" and the name "x11", which gives
// "--nosocket=x11". The split is at the first "=", so a folder name may contain more of them.
std::string override_args(std::string_view key, bool on) {
    const std::size_t eq = key.find('=');
    if (eq == std::string_view::npos) return {};
    const std::string_view group = key.substr(0, eq), name = key.substr(eq + 1);
    for (const Override_Words& w : OVERRIDE_WORDS)
        if (w.group == group) return std::string(on ? w.on : w.off) + std::string(name);
    return {};
}

std::string store_args(std::string_view key, bool on) { return std::string(key) + "=" + (on ? "yes" : "no"); }

std::vector<std::string> override_argv(const Override_Req& req) {
    // An id that could become an option of flatpak is never handed to it.
    if (!pkgnames::flatpak_word(req.id)) return {};
    if (req.args.empty()) return {"flatpak", "override", "--user", "--reset", req.id};
    // Takes the table up to the first "/" and the value after the last "=". "devices/camera=yes"
    // has them at 7 and 14, giving "devices", "camera" and "yes". An empty table or a "/" after
    // the "=" yields no command.
    if (std::string_view rest = req.args; rest.starts_with("store=")) {
        rest.remove_prefix(6);
        const std::size_t slash = rest.find('/'), eq = rest.rfind('=');
        if (slash == std::string_view::npos || slash == 0 || eq == std::string_view::npos || slash >= eq) return {};
        return {"flatpak",
                "permission-set",
                std::string(rest.substr(0, slash)),
                std::string(rest.substr(slash + 1, eq - slash - 1)),
                req.id,
                std::string(rest.substr(eq + 1))};
    }
    // One argument, always an option of its own ("--…="), so it can't take the id's place.
    if (!req.args.starts_with("--")) return {};
    return {"flatpak", "override", "--user", req.args, req.id};
}

// An id that `flatpak_word` refuses still gets an answer, with all three texts empty. An app that
// isn't installed gets only `own`, as overrides and stored answers are read for installed ones.
void perms_work(veska::Job& job) {
    std::unique_ptr<Perms_Req> req = veska::job_take<Perms_Req>(job);
    if (!req) return;
    msg::Perms_Ready m{.id = std::move(req->id)};
    if (pkgnames::flatpak_word(m.id)) {
        if (req->installed) {
            m.own = printed({"flatpak", "info", "--show-metadata", m.id}, flatpak_deadline);
            m.over = printed({"flatpak", "override", "--user", "--show", m.id}, flatpak_deadline);
            m.asked = printed({"flatpak", "permission-show", m.id}, flatpak_deadline);
        } else {
            // `timeout` ends the remote query after 15 seconds, well before the one-minute
            // deadline of the local commands.
            m.own = printed({"timeout", "15", "flatpak", "remote-info", "--show-metadata", "flathub", m.id},
                            flatpak_deadline);
        }
    }
    veska::job_post(job, Msg{std::move(m)});
}

void override_work(veska::Job& job) {
    std::unique_ptr<Override_Req> req = veska::job_take<Override_Req>(job);
    if (!req) return;
    // The command is built before `req->id` is moved into the message below. Its output is
    // dropped; the result shows when the texts are read again.
    if (auto argv = override_argv(*req); !argv.empty()) printed(std::move(argv), flatpak_deadline);
    veska::job_post(job, Msg{msg::Perms_Changed{.id = std::move(req->id)}});
}

Cmd on_perms_ready(State& s, msg::Perms_Ready m) {
    const App* a = page_app(s);
    // An answer for an app whose page is no longer open is dropped, so it can't overwrite the
    // texts of the current one.
    if (!a || flatpak_id(a->ref) != m.id) return {};
    s.perms = {.id = std::move(m.id),
               .loaded = true,
               .own = std::move(m.own),
               .over = std::move(m.over),
               .asked = std::move(m.asked),
               .busy = false};
    return {};
}

// Indexes from 0 count the rows of `perms_now`, those from 1000 the rows of `perms_asked`: 1001 is
// the second stored answer. The rows are rebuilt from the texts here, so both functions must keep
// a stable order.
Cmd on_perm_toggle(State& s, const msg::Perm_Toggle& m) {
    if (!ready(s)) return {};
    std::string arg;
    if (const auto now = perms_now(s.perms); m.index >= 0 && m.index < std::int64_t(now.size())) {
        arg = override_args(now[std::size_t(m.index)].key, m.on);
    } else if (const auto asked = perms_asked(s.perms);
               m.index >= 1000 && m.index - 1000 < std::int64_t(asked.size())) {
        arg = store_args(asked[std::size_t(m.index - 1000)].key, m.on);
    }
    // Without this return an index outside both ranges would reach `change` with empty arguments
    // and reset every override.
    if (arg.empty()) return {};
    trace("override " + arg);
    return change(s, std::move(arg));
}

Cmd on_perm_reset(State& s) {
    if (!ready(s)) return {};
    return change(s, {});
}

Cmd on_perm_folder(State&) {
    return veska::open_files<Msg>(veska::handler_fn(folder_picked), "A folder this app may use", false, true, {}, {},
                                  "Allow", 0);
}

Cmd on_perm_picked(State& s, const msg::Perm_Picked& m) {
    // `ready` is checked at this point because the state may have changed while the dialog was
    // open.
    if (!m.files.ok || m.files.paths.empty() || !ready(s)) return {};
    return change(s, "--filesystem=" + m.files.paths[0]);
}

Cmd on_perms_changed(State& s, msg::Perms_Changed m) {
    s.perms.busy = false;
    // `id` is compared before it is moved into the new request. If another app's texts are held by
    // now, nothing is read again.
    if (m.id != s.perms.id) return {};
    return veska::job<Msg>(perms_work, Perms_Req{.id = std::move(m.id), .installed = true}, {});
}

}  // namespace veska_store

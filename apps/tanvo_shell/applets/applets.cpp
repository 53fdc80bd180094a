/*
 * Runs applets as child processes and keeps them in their places on the bars. applets_reconcile
 * derives one host per applet, place and screen; applets_view gives each a compositor slot, whose
 * events return through applet_event. A slot's token is what allows a start, and the end of the
 * job returns through applet_ended, which decides on a restart, a delay or giving up. The state
 * lives in applet_hosts, under a key made of the cell and the bar surface, so view, events and
 * reconcile must build that key from the same two parts.
 */
#include "apps/tanvo_shell/applets/applets.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/tree/measure.hpp"

extern char** environ;

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

namespace {

constexpr std::int64_t long_run_ns = 10'000'000'000;
constexpr int quick_ends_allowed = 5;
constexpr std::string_view token_var = "TANVO_APPLET_TOKEN=";

const Applet_Entry* applet_entry(const State& s, std::string_view kind) {
    if (!s.apps) return nullptr;
    auto it = s.apps->applets.find(kind);
    return it == s.apps->applets.end() ? nullptr : &it->second;
}

// XOR with the marker turns the job's tag into the host key that applet_ended looks up.
Msg applet_ended_of(const veska::Ev<veska::Job_Done>& ev) {
    return Applet_Ended{ev.tag ^ job_applet_marker};
}

Msg applet_event_of(const veska::Ev<veska::Slot_Event>& ev) {
    return Applet_Event{ev.value};
}

Cmd applet_start(State& s, std::uint64_t key, Applet_Host& h, std::int64_t now_ns) {
    const Applet_Entry* entry = applet_entry(s, h.kind);
    if (!entry || h.running || h.given_up || h.token.empty()) return {};
    Applet_Run run{entry->exec, h.token};
    // The token is spent by this start, but a copy is kept so applet_ended can restore it if the
    // applet never attached. The clear is needed because a moved-from string has no specified
    // content.
    h.used_token = std::move(h.token);
    h.token.clear();
    h.started = now_ns;
    h.running = true;
    h.attached = false;
    return veska::job<Msg>(applet_run_work, std::move(run), veska::handler_fn(applet_ended_of), applet_job_tag(key));
}

// A restart when the host is idle and has a token: at once after a long run, else after
// 500 ms × 2^failures (at most 8 s).
Cmd applet_again(State& s, std::uint64_t key, Applet_Host& h, std::int64_t now_ns) {
    if (h.running || h.restart_pending || h.given_up || h.token.empty()) return {};
    if (h.failures <= 0) return applet_start(s, key, h, now_ns);
    h.restart_pending = true;
    // With quick ends in a row, failures 1 to 4 wait 1, 2, 4 and 8 s, and the fifth makes
    // applet_ended give up. Capping the shift keeps the value small before the limit applies.
    std::int64_t ms = std::min<std::int64_t>(std::int64_t(500) << std::min(h.failures, 8), 8000);
    return veska::delay(ms, Msg{Applet_Restart{key}});
}

Applet_Host* host_for(State& s, std::uint64_t key) {
    auto it = s.applet_hosts.find(key);
    return it == s.applet_hosts.end() ? nullptr : &it->second;
}

std::uint64_t slot_key(const Slot_Event& ev) {
    return std::visit([](const auto& e) { return e.key; }, ev);
}

}  // namespace

// Kinds the shell provides itself. applets_reconcile skips them, so an installed applet with one
// of these names gets no host.
bool is_shell_applet(std::string_view kind) {
    static constexpr std::string_view kinds[] = {
        "launcher", "clock",  "tray",       "taskbar",   "workspaces", "control_centre", "notifications", "overview",
        "display",  "volume", "battery",    "clipboard", "notes",      "tiling",         "sysmon",        "recorder",
        "focus",    "remote", "microphone", "settings",  "power",      "weather",        "backups"};
    return std::ranges::find(kinds, kind) != std::end(kinds);
}

// Works by mark and sweep: hosts are first marked unwanted, then those the bars still call for are
// marked again, and the rest are cancelled or erased. With no screens known, one unnamed screen
// stands in for them.
Cmd applets_reconcile(State& s, bool reset, std::int64_t now_ns, std::span<const veska::Screen> screens) {
    for (auto& [key, h] : s.applet_hosts) {
        h.wanted = false;
        if (reset) {
            h.failures = 0;
            h.given_up = false;
        }
    }
    std::string_view primary = primary_screen(s, screens);
    static const std::string no_screen;
    for (const panelconf::Bar& bar : s.bars) {
        std::vector<const std::string*> outputs;
        if (screens.empty())
            outputs.push_back(&no_screen);
        else
            for (const veska::Screen& sc : screens)
                if (screens_take_in(bar.outputs, sc.name, primary)) outputs.push_back(&sc.name);
        for (const std::string* out : outputs) {
            std::uint64_t place = bar_surface_key(bar.name, *out);
            for (int z = 0; z < 3; ++z) {
                const auto& kinds = bar.zones[std::size_t(z)];
                for (std::size_t i = 0; i < kinds.size(); ++i) {
                    const std::string& kind = kinds[i];
                    if (is_shell_applet(kind) || !applet_entry(s, kind)) continue;
                    // The zone and index are part of the cell, so the same kind listed twice gets
                    // two hosts, and an applet moved to another position gets a new one.
                    std::uint64_t cell = cell_key(kind, z + 1, int(i));
                    std::uint64_t key = host_key(cell, place);
                    auto [it, made] = s.applet_hosts.try_emplace(key);
                    if (made) {
                        it->second.kind = kind;
                        it->second.place = place;
                        it->second.cell = cell;
                    }
                    it->second.wanted = true;
                }
            }
        }
    }
    std::vector<Cmd> cmds;
    for (auto it = s.applet_hosts.begin(); it != s.applet_hosts.end();) {
        Applet_Host& h = it->second;
        if (h.wanted) {
            // A reset gives an applet that was given up its place again: with its slot's
            // token still at hand it starts now, not only when the compositor sends another.
            if (reset) cmds.push_back(applet_again(s, it->first, h, now_ns));
            ++it;
        } else if (h.running) {
            // A running host is cancelled but stays in the map until applet_ended erases it, so
            // its process is still accounted for while it shuts down.
            cmds.push_back(veska::cancel<Msg>(applet_job_tag(it->first)));
            ++it;
        } else {
            it = s.applet_hosts.erase(it);
        }
    }
    std::erase_if(cmds, [](const Cmd& c) { return c.core.kind == veska::Cmd_Kind::None; });
    if (cmds.size() == 1) return std::move(cmds.front());
    if (cmds.empty()) return {};
    Cmd b{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (Cmd& c : cmds) b.core.cmds.push_back(std::move(c.core));
    return b;
}

void applets_view(State& s, veska::Ui& ui, std::string_view kind, std::uint64_t key) {
    const Applet_Entry* entry = applet_entry(s, kind);
    if (!entry) return;
    const Applet_Host* h = host_for(s, host_key(key, ui.surface_tag));
    // Until the applet sends a size hint it gets 24 at least and 120 preferred. A hint with just a
    // minimum of 200 raises the preferred size to 200 too.
    float least = h && h->hint.min > 0 ? h->hint.min : 24;
    float preferred = h && h->hint.preferred > 0 ? h->hint.preferred : 120;
    preferred = std::max(preferred, least);
    veska::Reconciled r =
        veska::reconcile_child(ui, veska::Kind_Tag::Custom, key, std::source_location::current(), "applets_view");
    veska::Node_Data* d = veska::node_get(ui.tree, r.n);
    if (!d) return;
    if (r.created)
        if (veska::Custom_Kind* c = d->custom()) c->measure = veska::slot_measure;
    veska::Layout_Props l = d->layout;
    // On a left or right bar the applet's length runs down the screen, so the sizes go to the
    // height.
    bool down = ui.surface_edge == platform::Edge::Left || ui.surface_edge == platform::Edge::Right;
    l.width = down ? 0 : preferred;
    l.min_w = down ? 0 : least;
    l.height = down ? preferred : 0;
    l.min_h = down ? least : 0;
    veska::set_layout(ui.tree, r.n, l);
    d->access.role = entry->name.empty() ? veska::Role::None : veska::Role::Group;
    veska::set_name(ui.tree, r.n, entry->name);
    // The toolkit gives the node a compositor slot at its place; the slot's events come
    // back as Applet_Event.
    veska::applet_slot(ui, r.n, key, veska::handler_fn(applet_event_of));
}

Cmd applet_event(State& s, const Applet_Event& m, std::uint64_t from, std::int64_t now_ns) {
    std::uint64_t key = host_key(slot_key(m.ev), from);
    Applet_Host* h = host_for(s, key);
    if (!h) return {};
    if (auto* t = std::get_if<Slot_Token>(&m.ev)) {
        // A token that arrives while the applet runs is stored for its next start, since
        // applet_again does nothing until then.
        h->token = t->token;
        return applet_again(s, key, *h, now_ns);
    }
    if (std::holds_alternative<Slot_Attached>(m.ev)) h->attached = true;
    if (auto* hint = std::get_if<Slot_Size_Hint>(&m.ev)) h->hint = {hint->min, hint->preferred};
    return {};
}

Cmd applet_ended(State& s, const Applet_Ended& m, std::int64_t now_ns) {
    Applet_Host* h = host_for(s, m.slot);
    if (!h) return {};
    h->running = false;
    if (!h->wanted) {
        s.applet_hosts.erase(m.slot);
        return {};
    }
    h->failures = now_ns - h->started >= long_run_ns ? 0 : h->failures + 1;
    // An applet that ended before attaching gets its token back, because applet_start refuses an
    // empty one. A newer token takes precedence, and an applet that had attached must wait for
    // one.
    if (!h->attached && h->token.empty()) {
        h->token = std::move(h->used_token);
        h->used_token.clear();
    }
    // The host and any token stay, so a reset in applets_reconcile can start it again.
    if (h->failures >= quick_ends_allowed) {
        h->given_up = true;
        std::fprintf(stderr, "tanvo-shell: the applet %s keeps ending; its place stays empty\n", h->kind.c_str());
        return {};
    }
    return applet_again(s, m.slot, *h, now_ns);
}

Cmd applet_restart(State& s, const Applet_Restart& m, std::int64_t now_ns) {
    Applet_Host* h = host_for(s, m.slot);
    if (!h) return {};
    // Cleared even when nothing starts, because applet_again refuses to act while it is set.
    h->restart_pending = false;
    return h->wanted ? applet_start(s, m.slot, *h, now_ns) : Cmd{};
}

// Drops an inherited token first, so the child finds one entry with its own.
std::vector<std::string> applet_env(std::span<const std::string> env, std::string_view token) {
    std::vector<std::string> out;
    for (const std::string& e : env)
        if (!e.starts_with(token_var)) out.push_back(e);
    out.push_back(std::string(token_var) + std::string(token));
    return out;
}

namespace {

// Waits up to `ms` for the child to end; true when it has (reaped).
bool wait_end(int pidfd, pid_t pid, int ms) {
    // The pidfd wakes the wait as soon as the child ends; without one the whole time is slept
    // before the check.
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno != EINTR) return true;  // nothing left to wait on
        if (r <= 0) return false;
    } else {
        ::usleep(useconds_t(ms) * 1000);
    }
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    // An error other than an interruption counts as ended too, for there is no child left to wait
    // for.
    return got == pid || (got < 0 && errno != EINTR);
}

}  // namespace

void applet_run_work(veska::Job& job) {
    std::unique_ptr<Applet_Run> run = veska::job_take<Applet_Run>(job);
    if (!run) return;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    // exec replaces the shell with the command where it can, so the pid signalled later is the
    // applet's own. Both outputs go to the shell's stderr.
    spawn::Options o{.argv = {"/bin/sh", "-c", "exec " + run->exec},
                     .env = applet_env(env, run->token),
                     .input = spawn::Input::Null,
                     .out = spawn::Output::Fd,
                     .err = spawn::Output::Fd,
                     .out_fd = 2,
                     .err_fd = 2};
    auto child = spawn::start(o);
    if (!child) {
        std::fprintf(stderr, "tanvo-shell: couldn't start the applet %s: %s\n", quoted(run->exec).c_str(),
                     spawn::failure_text(child.error()).c_str());
        return;
    }
    pid_t pid = child->pid;
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    while (!veska::job_stopped(job) && !ended) ended = wait_end(pidfd, pid, 250);
    // The job was stopped while the child still ran: it gets SIGTERM and up to 30 waits of 100 ms,
    // about 3 s, then SIGKILL. The final waitpid blocks so that no zombie remains.
    if (!ended) {
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 30 && !ended; ++i) ended = wait_end(pidfd, pid, 100);
        if (!ended) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (pidfd >= 0) ::close(pidfd);
}

}  // namespace tanvo_shell

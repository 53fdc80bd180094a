/*
 * Turns the user's choices into operations and runs them one after another. A Debian choice goes
 * out as a simulation job and comes back through on_planned, which refuses it, asks about it or
 * queues it; a Flathub one skips the simulation, and just its removal asks first. A queued
 * operation stays in ops while its job runs, until on_op_done takes it out and starts the next.
 * The handlers change State and return commands; apt, Flatpak and notify-send are left to jobs.
 */
#include "apps/veska_store/ops/queue.hpp"

#include <algorithm>

#include "apps/veska_store/apt/apt_op.hpp"
#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/flatpak/flat_op.hpp"
#include "apps/veska_store/grants/grants.hpp"
#include "apps/veska_store/state/trace.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace {

std::string_view kind_name(Op_Kind k) {
    switch (k) {
    case Op_Kind::Install: return "Install";
    case Op_Kind::Remove: return "Remove";
    case Op_Kind::Update: return "Update";
    case Op_Kind::Update_All: return "Update_All";
    }
    return "?";
}

std::string joined(const std::vector<std::string>& words, std::string_view sep) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += sep;
        out += w;
    }
    return out;
}

}  // namespace

// An app's operation moves from planned to the open question or a waiting one, or straight to ops,
// so all four places are searched. An empty id is turned away first, or operations without one
// would count as the same app.
bool pending(const State& s, const std::string& app) {
    if (app.empty()) return false;
    auto same = [&](const Op& op) { return op.app == app; };
    return std::ranges::any_of(s.ops, same) || std::ranges::find(s.planned, app) != s.planned.end() ||
           (s.confirm.open && same(s.confirm.op)) ||
           std::ranges::any_of(s.questions, [&](const Confirm& c) { return same(c.op); });
}

namespace {

bool queued_all(const State& s, Source source) {
    return std::ranges::any_of(s.ops, [&](const Op& op) { return op.kind == Op_Kind::Update_All && op.source == source; });
}

Fp_Kind fp_kind(Op_Kind k) {
    switch (k) {
    case Op_Kind::Install: return Fp_Kind::Install;
    case Op_Kind::Remove: return Fp_Kind::Uninstall;
    case Op_Kind::Update: return Fp_Kind::Update;
    case Op_Kind::Update_All: return Fp_Kind::Update_All;
    }
    return Fp_Kind::Install;
}

std::string done_text(const Op& op) {
    switch (op.kind) {
    case Op_Kind::Install: return op.name + " is installed";
    case Op_Kind::Remove: return op.name + " is removed";
    case Op_Kind::Update: return op.name + " is up to date";
    case Op_Kind::Update_All:
        return op.source == Source::Debian ? "The system is up to date" : "Flathub apps are up to date";
    }
    return op.name;
}

// The next question waiting, if any, takes the dialog's place.
void next_question(State& s) {
    // Cleared before the check, so an empty list of questions leaves the dialog closed.
    confirm_clear(s.confirm);
    if (s.questions.empty()) return;
    s.confirm = std::move(s.questions.front());
    s.questions.pop_front();
}

}  // namespace

Cmd batch_of(std::vector<Cmd> cmds) {
    // Handlers append what next_op or enqueue returns without looking, so empty commands are
    // dropped here. A marks job and an empty command thus come out as the plain marks job, not as
    // a batch.
    std::erase_if(cmds, [](const Cmd& c) { return c.core.kind == veska::Cmd_Kind::None; });
    if (cmds.empty()) return {};
    if (cmds.size() == 1) return std::move(cmds.front());
    Cmd b{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (Cmd& c : cmds) b.core.cmds.push_back(std::move(c.core));
    return b;
}

Cmd enqueue(State& s, Op op) {
    op.id = ++s.next_id;
    s.ops.push_back(std::move(op));
    return next_op(s);
}

Cmd next_op(State& s) {
    // One operation runs at a time: a running entry stays in ops until on_op_done erases it, and
    // until then a call here returns nothing.
    if (s.ops.empty() || std::ranges::any_of(s.ops, &Op::running)) return {};
    Op& op = s.ops.front();
    op.running = true;
    trace("start " + std::string(kind_name(op.kind)) + " " + (op.source == Source::Debian ? "Debian" : "Flathub") +
          " " + joined(op.args, " "));
    if (op.source == Source::Flathub)
        return veska::job<Msg>(flat_op_work,
                               Flat_Req{.id = op.id,
                                        .kind = fp_kind(op.kind),
                                        .ref = op.args.empty() ? std::string() : op.args.front(),
                                        .user = op.user},
                               {});
    return veska::job<Msg>(apt_op_work, Apt_Req{.id = op.id, .args = op.args}, {});
}

void ask(State& s, Op op, std::string_view title, std::string_view text, std::string_view go) {
    trace("ask " + std::string(title));
    Confirm c{.open = true, .op = std::move(op), .title = std::string(title), .text = std::string(text), .go = std::string(go)};
    s.window_open = true;
    if (s.confirm.open)
        s.questions.push_back(std::move(c));
    else
        s.confirm = std::move(c);
}

Cmd simulate(State& s, Op op) {
    // planning counts every simulation, planned names only those with an app id. A full upgrade
    // raises the count but leaves no name, so pending can't see it.
    ++s.planning;
    if (!op.app.empty()) s.planned.push_back(op.app);
    return veska::job<Msg>(sim_work, std::move(op), {});
}

void say(State& s, std::vector<Cmd>& cmds, std::string_view text, std::string_view detail) {
    if (s.window_open) {
        toast(s, detail.empty() ? std::string(text) : std::string(text) + ": " + std::string(detail));
        return;
    }
    cmds.push_back(veska::job<Msg>(notify_work, Notify_Req{.title = std::string(text), .body = std::string(detail)}, {}));
}

void notify_work(veska::Job& job) {
    std::unique_ptr<Notify_Req> req = veska::job_take<Notify_Req>(job);
    if (!req) return;
    spawn::Options o;
    // What follows -- can't be read as an option, so a title such as "-v is installed" is shown as
    // it is.
    o.argv = {"notify-send", "--app-name=Software", "--icon=system-software-install", "--", req->title};
    if (!req->body.empty()) o.argv.push_back(req->body);
    o.out = o.err = spawn::Output::Null;
    (void)spawn::run(o, std::chrono::seconds(30));  // how it ended changes nothing
}

Cmd on_act(State& s, const msg::Act& m) {
    if (!s.catalog || m.app < 0 || m.app >= std::int64_t(s.catalog->apps.size())) return {};
    const App& app = s.catalog->apps[std::size_t(m.app)];
    if (pending(s, app.id)) return {};
    Op op{.kind = m.kind, .source = m.source, .app = app.id, .name = app.name};
    if (m.source == Source::Flathub) {
        if (app.ref.empty()) return {};
        op.args = {app.ref};
        op.user = !app.flat_system;
        if (m.kind == Op_Kind::Remove) {
            // Built before the call, since op is moved into ask and its name may be gone by the
            // time another argument is read.
            std::string title = "Remove " + op.name + "?";
            ask(s, std::move(op), title,
                "It's taken off this computer. What it saved in your home folder stays, should you install it again.",
                "Remove");
            return {};
        }
        return enqueue(s, std::move(op));
    }
    if (app.pkg.empty()) return {};
    // Indexed by the number of the Op_Kind, so the order must follow the enum: Update is 2 and
    // gives "upgrade". on_planned later reads the package from args[1].
    static constexpr const char* verbs[] = {"install", "remove", "upgrade", "full-upgrade"};
    op.args = {verbs[static_cast<int>(m.kind)], app.pkg};
    return simulate(s, std::move(op));
}

Cmd on_update_everything(State& s) {
    std::vector<Cmd> cmds;
    if (s.marks && s.marks->sys_updates > 0 && !queued_all(s, Source::Debian))
        cmds.push_back(simulate(s, Op{.kind = Op_Kind::Update_All, .source = Source::Debian, .name = "the system",
                                      .args = {"full-upgrade"}}));
    // One upgradable app is enough to set its installation's flag, since each Update_All covers a
    // whole installation, the user's or the system's.
    bool user = false, system = false;
    if (s.catalog)
        for (const App& a : s.catalog->apps)
            if (a.flat_upgradable) (a.flat_system ? system : user) = true;
    if (user && !queued_all(s, Source::Flathub))
        cmds.push_back(enqueue(
            s, Op{.kind = Op_Kind::Update_All, .source = Source::Flathub, .name = "your Flathub apps", .user = true}));
    if (system)
        cmds.push_back(enqueue(s, Op{.kind = Op_Kind::Update_All,
                                     .source = Source::Flathub,
                                     .name = "Flathub apps for everyone",
                                     .user = false}));
    return batch_of(std::move(cmds));
}

Cmd on_planned(State& s, msg::Planned m) {
    s.planning = std::max<std::int64_t>(0, s.planning - 1);
    // Takes out one entry, so the app can be acted on again if the plan ends here. Otherwise a
    // question or ops answers for it in pending from now on.
    if (auto it = std::ranges::find(s.planned, m.op.app); it != s.planned.end()) s.planned.erase(it);
    Op& op = m.op;
    std::vector<Cmd> cmds;
    if (!m.plan.err.empty()) {
        // Said rather than only toasted, so a closed window's user hears of it too.
        say(s, cmds, what_words(op) + " can't be done", m.plan.err);
        return batch_of(std::move(cmds));
    }
    // The second word is what the operation itself is about: "gimp" in {"remove", "gimp"}.
    // {"full-upgrade"} has none, and the empty target makes every removal an extra one.
    const std::string target = op.args.size() >= 2 ? op.args[1] : std::string();
    std::vector<std::string> blocked, extra;
    for (const std::string& name : m.plan.remove) {
        if (is_protected(s.marks.get(), name)) blocked.push_back(name);
        if (name != target) extra.push_back(name);
    }
    if (!blocked.empty()) {
        std::string title = what_words(op) + " can't be done";
        ask(s, std::move(op), title, "It would remove " + joined(blocked, ", ") + ", which this computer needs.", "");
        // ask put the new question last in line if a dialog was open, else in confirm. Questions
        // wait only behind an open dialog, so an empty list means confirm holds it.
        Confirm& c = s.questions.empty() ? s.confirm : s.questions.back();
        c.blocked = true;
        trace("blocked");
        return {};
    }
    // A removal always asks; an install or update asks only if something other than its target
    // goes. Installing gimp with remove = {"gimp"} leaves extra empty and is queued at once.
    if (op.kind == Op_Kind::Remove || !extra.empty()) {
        std::string title, text, go;
        if (op.kind == Op_Kind::Remove) {
            title = "Remove " + op.name + "?";
            text = extra.empty() ? "It's taken off this computer, for everyone who uses it."
                                 : "It's taken off this computer, for everyone who uses it, and so is what needs it:";
            go = "Remove";
        } else {
            title = what_words(op) + " removes other software";
            text = "To make room for it, apt would also remove:";
            go = "Go ahead";
        }
        ask(s, std::move(op), title, text, go);
        Confirm& c = s.questions.empty() ? s.confirm : s.questions.back();
        c.extra = extra;
        trace("extra " + joined(extra, ","));
        return {};
    }
    return enqueue(s, std::move(op));
}

Cmd on_confirm_go(State& s) {
    trace("confirm yes");
    if (!s.confirm.open || s.confirm.blocked) {
        next_question(s);
        return {};
    }
    // Taken out before next_question overwrites the dialog. The operation gets its id only in
    // enqueue, so a cancelled question uses up none.
    Op op = std::move(s.confirm.op);
    next_question(s);
    return enqueue(s, std::move(op));
}

Cmd on_confirm_cancel(State& s) {
    trace("confirm no");
    next_question(s);
    return {};
}

Cmd on_op_progress(State& s, msg::Op_Progress m) {
    auto it = std::ranges::find(s.ops, m.id, &Op::id);
    if (it == s.ops.end()) return {};
    it->percent = m.percent;
    if (!m.what.empty()) it->what = std::move(m.what);
    return {};
}

Cmd on_op_done(State& s, const msg::Op_Done& m) {
    trace(std::string("done ok=") + (m.ok ? "true" : "false") + " cancelled=" + (m.cancelled ? "true" : "false") + " " +
          m.msg);
    std::vector<Cmd> cmds;
    if (auto it = std::ranges::find(s.ops, m.id, &Op::id); it != s.ops.end()) {
        // A cancelled operation fails both tests: nothing is said, and it is just taken off the
        // queue.
        if (!m.cancelled && m.ok) {
            say(s, cmds, done_text(*it), "");
            // A removed app's documents are taken back, though no page shows them.
            if (it->source == Source::Flathub && it->kind == Op_Kind::Remove && !it->args.empty())
                cmds.push_back(veska::job<Msg>(
                    grants_work, Grants_Req{.app = std::string(flatpak_id(it->args.front())), .revoke = true}, {}));
        } else if (!m.cancelled) {
            say(s, cmds, what_words(*it) + " didn't work", m.msg);
            // The failure goes to the package page only if the page still holds the same file;
            // another may have been opened meanwhile.
            if (!s.deb.path.empty() && it->app == "deb:" + s.deb.path)
                s.deb.failed = m.msg.empty() ? "apt stopped with an error." : m.msg;
        }
        // Must come after the last use of the entry and before next_op, which starts nothing while
        // a running entry is in ops.
        s.ops.erase(it);
    }
    cmds.push_back(veska::job<Msg>(marks_work, nullptr, {}));
    cmds.push_back(next_op(s));
    if (s.show == Show::Deb && !s.deb.path.empty())
        cmds.push_back(veska::job<Msg>(deb_work, Deb_Req{.path = s.deb.path}, {}));
    // Judged last, so that keep_running sees the queue without the finished operation and the quit
    // ends the batch.
    if (!s.window_open && !keep_running(s)) cmds.push_back(veska::quit<Msg>());
    return batch_of(std::move(cmds));
}

}  // namespace veska_store

/*
 * Drives the queue's handlers by hand and, apart from the last two tests, checks the commands they
 * return without running them. words turns a command into one short line, fixture gives a State
 * with five apps, and planned and sim_op play the simulation's part between on_act and on_planned.
 * Calls on the same State build on each other, so the ids and counts expected depend on the calls
 * before them. The last two tests do run jobs: a notification on a private session bus and real
 * apt simulations on a private package tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "apps/veska_store/apt/apt_op.hpp"
#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/flatpak/flat_op.hpp"
#include "apps/veska_store/grants/grants.hpp"
#include "apps/veska_store/ops/queue.hpp"
#include "apps/veska_store/testing/env.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

using namespace veska_store;
using store_test::Env;
namespace fs = std::filesystem;

namespace {

// A command as words, one per command of a batch: "sim install gimp", "apt 1 install gimp",
// "flat 2 <kind> <ref> user|system", "notify title|body", "marks", "deb path", "quit".
std::string words(const veska::Cmd_Core& c) {
    using K = veska::Cmd_Kind;
    // No command gives an empty string, so an expected "" means that the handler asked for nothing
    // to be run.
    if (c.kind == K::None) return "";
    if (c.kind == K::Quit) return "quit";
    if (c.kind == K::Batch) {
        std::string out;
        for (const veska::Cmd_Core& one : c.cmds) out += (out.empty() ? "" : "; ") + words(one);
        return out;
    }
    if (c.kind == K::Activate) return "activate " + std::to_string(c.tag) + " " + c.token;
    if (c.kind != K::Job) return "other";
    auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& w : v) out += " " + w;
        return out;
    };
    // A job is told by its work function. Its data is only looked at, not taken, so a test can
    // still pass the same command to sim_op afterwards.
    if (c.work == sim_work) return "sim" + join(veska::job_peek<Op>(c.data)->args);
    if (c.work == apt_op_work) {
        const auto* r = veska::job_peek<Apt_Req>(c.data);
        return "apt " + std::to_string(r->id) + join(r->args);
    }
    if (c.work == flat_op_work) {
        const auto* r = veska::job_peek<Flat_Req>(c.data);
        // The kind is printed as its number: the expected strings below have 0 for an install, 1
        // for a removal, 2 for an update and 3 for an update of all. The last has no ref, which
        // leaves two spaces in a row before "user".
        return "flat " + std::to_string(r->id) + " " + std::to_string(int(r->kind)) + " " + r->ref +
               (r->user ? " user" : " system");
    }
    if (c.work == notify_work) {
        const auto* r = veska::job_peek<Notify_Req>(c.data);
        return "notify " + r->title + "|" + r->body;
    }
    if (c.work == marks_work) return "marks";
    if (c.work == grants_work) {
        const auto* r = veska::job_peek<Grants_Req>(c.data);
        return "grants " + r->app + (r->revoke ? " revoke" : "");
    }
    if (c.work == deb_work) return "deb " + veska::job_peek<Deb_Req>(c.data)->path;
    return "job";
}
std::string words(const Cmd& c) { return words(c.core); }

// A catalogue of a Debian app, a Flathub app of the user's, one installed for everyone and
// one with neither package nor ref.
State fixture() {
    // The tests name apps by their place in the list: 0 GIMP, 1 Krita, 2 Inkscape, 3 Bare, 4 No
    // id. Adding one anywhere but at the end would shift those numbers.
    State s;
    auto cat = std::make_shared<Catalog>();
    cat->apps.push_back({.id = "org.gimp.GIMP", .name = "GIMP", .has = source_bit(Source::Debian), .pkg = "gimp"});
    cat->apps.push_back({.id = "org.kde.krita",
                         .name = "Krita",
                         .has = source_bit(Source::Flathub),
                         .ref = "app/org.kde.krita/x86_64/stable",
                         .flat_upgradable = true});
    cat->apps.push_back({.id = "org.inkscape.Inkscape",
                         .name = "Inkscape",
                         .has = source_bit(Source::Flathub),
                         .ref = "app/org.inkscape.Inkscape/x86_64/stable",
                         .flat_upgradable = true,
                         .flat_system = true});
    cat->apps.push_back({.id = "bare", .name = "Bare"});
    cat->apps.push_back({.id = "", .name = "No id", .has = source_bit(Source::Debian), .pkg = "noid"});
    s.catalog = cat;
    auto marks = std::make_shared<Marks>();
    // Only libc6 is marked as protected. tanvo-shell has no mark here, yet the Plans cases expect
    // its removal to be refused too.
    marks->deb["libc6"] = {.installed = true, .protected_ = true};
    marks->sys_updates = 3;
    s.marks = marks;
    return s;
}

// Builds a simulation's answer by hand, so a test chooses what apt would remove or why it refused.
msg::Planned planned(Op op, std::vector<std::string> remove, std::string err = {}) {
    return {.op = std::move(op), .plan = {.remove = std::move(remove), .err = std::move(err)}};
}

// The operation a simulation command carries.
Op sim_op(const Cmd& c) { return *veska::job_peek<Op>(c.core.data); }

}  // namespace

// Follows one app through simulation, queue and question and checks that a second request is
// ignored at each stage.
TEST(StoreQueue, ActQueuesAnAppOnce) {
    State s = fixture();
    Cmd sim = on_act(s, {.app = 0, .kind = Op_Kind::Install, .source = Source::Debian});
    EXPECT_EQ(words(sim), "sim install gimp");
    EXPECT_EQ(s.planning, 1);
    // While its simulation runs, again, and with another kind: nothing.
    EXPECT_EQ(words(on_act(s, {.app = 0, .kind = Op_Kind::Install})), "");
    EXPECT_EQ(words(on_act(s, {.app = 0, .kind = Op_Kind::Remove})), "");
    // This plan removes nothing, so it goes straight to the queue and, with nothing else running,
    // starts as operation 1.
    EXPECT_EQ(words(on_planned(s, planned(sim_op(sim), {}))), "apt 1 install gimp");
    EXPECT_EQ(s.planning, 0);
    ASSERT_EQ(s.ops.size(), 1u);
    EXPECT_TRUE(s.ops[0].running);
    EXPECT_EQ(words(on_act(s, {.app = 0, .kind = Op_Kind::Update})), "");
    // Out of range, without package or ref, and without an id (never counted as queued).
    EXPECT_EQ(words(on_act(s, {.app = 9})), "");
    EXPECT_EQ(words(on_act(s, {.app = -1})), "");
    EXPECT_EQ(words(on_act(s, {.app = 3, .source = Source::Debian})), "");
    EXPECT_EQ(words(on_act(s, {.app = 3, .source = Source::Flathub})), "");
    EXPECT_EQ(words(on_act(s, {.app = 4})), "sim install noid");
    EXPECT_EQ(words(on_act(s, {.app = 4})), "sim install noid");
    // Waiting in a question counts too.
    State q = fixture();
    Cmd rm = on_act(q, {.app = 0, .kind = Op_Kind::Remove});
    // A plan to remove gimp opens the question, so the operation is now neither in planned nor in
    // ops, only in confirm.
    on_planned(q, planned(sim_op(rm), {"gimp"}));
    ASSERT_TRUE(q.confirm.open);
    EXPECT_EQ(words(on_act(q, {.app = 0, .kind = Op_Kind::Install})), "");
    State none;
    EXPECT_EQ(words(on_act(none, {.app = 0})), "");
}

// Flathub operations go to the queue without a simulation; only the removal asks first.
TEST(StoreQueue, Flathub) {
    State s = fixture();
    EXPECT_EQ(words(on_act(s, {.app = 1, .kind = Op_Kind::Install, .source = Source::Flathub})),
              "flat 1 0 app/org.kde.krita/x86_64/stable user");
    // A system-wide app's update waits behind the running one.
    EXPECT_EQ(words(on_act(s, {.app = 2, .kind = Op_Kind::Update, .source = Source::Flathub})), "");
    ASSERT_EQ(s.ops.size(), 2u);
    EXPECT_FALSE(s.ops[1].user);
    // The window is open, so the toast for operation 1 adds no command: the batch is the marks job
    // and then the start of operation 2.
    EXPECT_EQ(words(on_op_done(s, {.id = 1, .ok = true})), "marks; flat 2 2 app/org.inkscape.Inkscape/x86_64/stable system");
    EXPECT_EQ(s.toasts.back().text, "Krita is installed");
    // Removing asks first, with the home-folder text.
    State r = fixture();
    EXPECT_EQ(words(on_act(r, {.app = 1, .kind = Op_Kind::Remove, .source = Source::Flathub})), "");
    EXPECT_TRUE(r.confirm.open);
    EXPECT_EQ(r.confirm.title, "Remove Krita?");
    EXPECT_EQ(r.confirm.text,
              "It's taken off this computer. What it saved in your home folder stays, should you install it again.");
    EXPECT_EQ(r.confirm.go, "Remove");
    // The id is given when the question is answered, so the first operation here is 1.
    EXPECT_EQ(words(on_confirm_go(r)), "flat 1 1 app/org.kde.krita/x86_64/stable user");
    EXPECT_FALSE(r.confirm.open);
    // Once removed, its documents are taken back; a failed removal keeps them.
    EXPECT_EQ(words(on_op_done(r, {.id = 1, .ok = true})), "grants org.kde.krita revoke; marks");
    on_act(r, {.app = 1, .kind = Op_Kind::Remove, .source = Source::Flathub});
    on_confirm_go(r);
    // next_id goes on counting after an operation ends, which makes this one 2. A failure returns
    // no grants job; what went wrong is told in a toast.
    EXPECT_EQ(words(on_op_done(r, {.id = 2, .ok = false})), "marks");
}

// Checks what on_planned makes of each plan: queue it, ask about it or refuse it.
TEST(StoreQueue, Plans) {
    struct Case {
        const char* what;
        Op_Kind kind;
        std::vector<std::string> remove;
        std::string err;
        const char* cmd;                       // the command of Planned
        const char *title, *text, *go;         // the question, when one is asked
        std::vector<std::string> extra;
        bool blocked;
    } cases[] = {
        {"install, nothing removed", Op_Kind::Install, {}, "", "apt 1 install gimp", "", "", "", {}, false},
        {"install removing only itself", Op_Kind::Install, {"gimp"}, "", "apt 1 install gimp", "", "", "", {}, false},
        {"install removing others", Op_Kind::Install, {"gimp-old", "gimp"}, "", "", "Installing GIMP removes other software",
         "To make room for it, apt would also remove:", "Go ahead", {"gimp-old"}, false},
        {"remove", Op_Kind::Remove, {"gimp"}, "", "", "Remove GIMP?",
         "It's taken off this computer, for everyone who uses it.", "Remove", {}, false},
        {"remove with what needs it", Op_Kind::Remove, {"gimp", "gimp-plugins"}, "", "", "Remove GIMP?",
         "It's taken off this computer, for everyone who uses it, and so is what needs it:", "Remove",
         {"gimp-plugins"}, false},
        {"a protected package", Op_Kind::Install, {"libc6", "tanvo-shell"}, "", "", "Installing GIMP can't be done",
         "It would remove libc6, tanvo-shell, which this computer needs.", "", {}, true},
        {"the desktop's own target", Op_Kind::Remove, {"tanvo-shell"}, "", "", "Removing GIMP can't be done",
         "It would remove tanvo-shell, which this computer needs.", "", {}, true},
    };
    for (const Case& c : cases) {
        // A fresh State for each case, so ids start at 1 and no question is left over from the
        // case before.
        State s = fixture();
        Cmd sim = on_act(s, {.app = 0, .kind = c.kind});
        Op op = sim_op(sim);
        // Makes the protected package the operation's own target while the name stays GIMP. This
        // shows that being the target, which keeps a package out of extra, doesn't spare it the
        // protection check.
        if (std::string(c.what) == "the desktop's own target") op.args[1] = "tanvo-shell";
        EXPECT_EQ(words(on_planned(s, planned(op, c.remove, c.err))), c.cmd) << c.what;
        EXPECT_EQ(s.confirm.open, *c.title != 0) << c.what;
        EXPECT_EQ(s.confirm.title, c.title) << c.what;
        EXPECT_EQ(s.confirm.text, c.text) << c.what;
        EXPECT_EQ(s.confirm.go, c.go) << c.what;
        EXPECT_EQ(s.confirm.extra, c.extra) << c.what;
        EXPECT_EQ(s.confirm.blocked, c.blocked) << c.what;
        if (!s.confirm.open) continue;
        // Going ahead queues it, unless it is blocked: then the dialog only closes.
        EXPECT_EQ(words(on_confirm_go(s)), c.blocked ? "" : std::string("apt 1 ") + (c.kind == Op_Kind::Remove ? "remove" : "install") + " gimp") << c.what;
        EXPECT_FALSE(s.confirm.open) << c.what;
    }
    // A refused plan is said and nothing is queued; with the window closed as a notification.
    State s = fixture();
    Cmd sim = on_act(s, {.app = 0});
    EXPECT_EQ(words(on_planned(s, planned(sim_op(sim), {}, "E: Unable to locate package gimp"))), "");
    EXPECT_EQ(s.toasts.back().text, "Installing GIMP can't be done: E: Unable to locate package gimp");
    EXPECT_TRUE(s.ops.empty());
    s.window_open = false;
    sim = on_act(s, {.app = 0});
    EXPECT_EQ(words(on_planned(s, planned(sim_op(sim), {}, "no space"))),
              "notify Installing GIMP can't be done|no space");
}

// Both simulations are under way before either answer arrives, so the second question comes up
// while the first is still open.
TEST(StoreQueue, QuestionsInOrder) {
    State s = fixture();
    Cmd a = on_act(s, {.app = 0, .kind = Op_Kind::Remove});
    Cmd b = on_act(s, {.app = 4, .kind = Op_Kind::Install});
    on_planned(s, planned(sim_op(a), {"gimp"}));
    on_planned(s, planned(sim_op(b), {"other"}));
    // The second question waits behind the first rather than dropping it.
    EXPECT_EQ(s.confirm.title, "Remove GIMP?");
    EXPECT_EQ(words(on_confirm_cancel(s)), "");
    EXPECT_EQ(s.confirm.title, "Installing No id removes other software");
    // extra was set on the waiting question, not on the one then open, and came along when it
    // moved up.
    EXPECT_EQ(s.confirm.extra, std::vector<std::string>{"other"});
    // Operation 1, as the cancelled removal never reached enqueue and used no id.
    EXPECT_EQ(words(on_confirm_go(s)), "apt 1 install noid");
    EXPECT_FALSE(s.confirm.open);
    EXPECT_EQ(words(on_confirm_go(s)), "");
    // A question after the window was closed declares it again.
    State c = fixture();
    Cmd rm = on_act(c, {.app = 0, .kind = Op_Kind::Remove});
    // Closed after the request and before its answer, as can happen while apt is still working out
    // the plan.
    c.window_open = false;
    on_planned(c, planned(sim_op(rm), {"gimp"}));
    EXPECT_TRUE(c.window_open);
    EXPECT_TRUE(c.confirm.open);
}

// Covers the three parts of an update of everything: the Debian system, the user's Flathub apps
// and those installed for everyone.
TEST(StoreQueue, UpdateEverything) {
    State s = fixture();
    // Two operations are queued but one flat job shows: the system-wide one finds the first
    // running, returns an empty command, and batch_of drops it.
    EXPECT_EQ(words(on_update_everything(s)), "sim full-upgrade; flat 1 3  user");
    ASSERT_EQ(s.ops.size(), 2u);
    EXPECT_EQ(s.ops[0].name, "your Flathub apps");
    EXPECT_EQ(s.ops[1].name, "Flathub apps for everyone");
    // Again: the system is simulated again (it is not queued yet), the user's update is
    // queued already, the system-wide one is added again.
    EXPECT_EQ(words(on_update_everything(s)), "sim full-upgrade");
    EXPECT_EQ(s.ops.size(), 3u);
    // Neither system simulation has been answered, and without an app id the first doesn't hold
    // the second back.
    EXPECT_EQ(s.planning, 2);
    // Nothing to update: nothing.
    State n;
    n.catalog = std::make_shared<Catalog>();
    n.marks = std::make_shared<Marks>();
    EXPECT_EQ(words(on_update_everything(n)), "");
    // The system update joins once simulated and is skipped while queued.
    State d = fixture();
    // Leaves the system update alone, so no Flathub operation mixes with the commands below.
    d.catalog->apps[1].flat_upgradable = d.catalog->apps[2].flat_upgradable = false;
    Cmd sim = on_update_everything(d);
    EXPECT_EQ(words(on_planned(d, planned(sim_op(sim), {}))), "apt 1 full-upgrade");
    EXPECT_EQ(words(on_update_everything(d)), "");
    EXPECT_EQ(words(on_op_done(d, {.id = 1, .ok = true})), "marks");
    EXPECT_EQ(d.toasts.back().text, "The system is up to date");
}

// Two queued operations show that progress and outcomes reach the one whose id they carry.
TEST(StoreQueue, OneAtATimeAndOutcomes) {
    State s = fixture();
    on_act(s, {.app = 1, .kind = Op_Kind::Install, .source = Source::Flathub});
    on_act(s, {.app = 2, .kind = Op_Kind::Update, .source = Source::Flathub});
    on_op_progress(s, {.id = 1, .percent = 40, .what = "Downloading"});
    // Empty text keeps "Downloading" while the percentage moves from 40 to 60.
    on_op_progress(s, {.id = 1, .percent = 60, .what = ""});
    on_op_progress(s, {.id = 7, .percent = 90, .what = "other"});
    EXPECT_EQ(s.ops[0].percent, 60);
    EXPECT_EQ(s.ops[0].what, "Downloading");
    EXPECT_EQ(s.ops[1].percent, 0);
    // A failure is said with its message; the next starts.
    EXPECT_EQ(words(on_op_done(s, {.id = 1, .ok = false, .msg = "no network"})),
              "marks; flat 2 2 app/org.inkscape.Inkscape/x86_64/stable system");
    EXPECT_EQ(s.toasts.back().text, "Installing Krita didn't work: no network");
    // A cancelled one says nothing; an unknown id still rereads the marks.
    const auto toasts = s.toasts.size();
    EXPECT_EQ(words(on_op_done(s, {.id = 2, .cancelled = true})), "marks");
    EXPECT_EQ(words(on_op_done(s, {.id = 42, .ok = true})), "marks");
    EXPECT_EQ(s.toasts.size(), toasts);
    EXPECT_TRUE(s.ops.empty());
}

// Checks that outcomes become notifications without a window and that the store ends once nothing
// is left to do.
TEST(StoreQueue, WindowClosed) {
    State s = fixture();
    on_act(s, {.app = 1, .kind = Op_Kind::Install, .source = Source::Flathub});
    // The simulation goes out at once though operation 1 is running; only the apt run itself has
    // to wait its turn.
    Cmd sim = on_act(s, {.app = 0});
    s.window_open = false;
    ASSERT_TRUE(keep_running(s));
    // A plan still awaited: no quit.
    EXPECT_EQ(words(on_op_done(s, {.id = 1, .ok = true})), "notify Krita is installed|; marks");
    // ops is empty here; the GIMP plan still awaited keeps the store going.
    EXPECT_TRUE(keep_running(s));
    EXPECT_EQ(words(on_planned(s, planned(sim_op(sim), {}))), "apt 2 install gimp");
    // The order matters: the notification is handed out before the quit that ends the batch.
    EXPECT_EQ(words(on_op_done(s, {.id = 2, .ok = false, .msg = "E: broken"})),
              "notify Installing GIMP didn't work|E: broken; marks; quit");
    EXPECT_FALSE(keep_running(s));
    EXPECT_TRUE(s.toasts.empty());
    // Closing: the end at once with nothing to do, else the work goes on without a window.
    State idle = fixture();
    EXPECT_EQ(words(update(idle, Msg{msg::Close{}})), "quit");
    State busy = fixture();
    on_act(busy, {.app = 0});
    // Work is pending, so closing returns no quit and only marks the window closed.
    EXPECT_EQ(words(update(busy, Msg{msg::Close{}})), "");
    EXPECT_FALSE(busy.window_open);
    // A later start brings the window back on the page it asks for, in front with its token.
    EXPECT_EQ(words(update(busy, Msg{msg::Bus_Open{.arg = "--updates", .token = "token-7"}})), "activate 0 token-7");
    EXPECT_TRUE(busy.window_open);
    EXPECT_EQ(busy.show, Show::Updates);
}

// A package file has "deb:" and its path as app id, which ties the operation to the page showing
// that file.
TEST(StoreQueue, PackageFilePage) {
    State s = fixture();
    s.show = Show::Deb;
    s.deb.path = "/tmp/x/hello_1.0_all.deb";
    Op op{.kind = Op_Kind::Install, .app = "deb:/tmp/x/hello_1.0_all.deb", .name = "hello",
          .args = {"install-deb", "/tmp/x/hello_1.0_all.deb"}};
    Cmd sim = simulate(s, op);
    EXPECT_EQ(words(on_planned(s, planned(sim_op(sim), {}))), "apt 1 install-deb /tmp/x/hello_1.0_all.deb");
    EXPECT_EQ(words(on_op_done(s, {.id = 1, .ok = false})), "marks; deb /tmp/x/hello_1.0_all.deb");
    // The outcome came without a message, so the page gets the fixed sentence.
    EXPECT_EQ(s.deb.failed, "apt stopped with an error.");
    // The page's install button: once, also while its simulation runs; the failure text goes.
    s.deb.pkg = "hello";
    s.deb.fits = true;
    EXPECT_EQ(words(update(s, Msg{msg::Deb_Install{}})), "sim install-deb /tmp/x/hello_1.0_all.deb");
    EXPECT_TRUE(s.deb.failed.empty());
    // The app id has been in planned since the first press, so the second one simulates nothing.
    EXPECT_EQ(words(update(s, Msg{msg::Deb_Install{}})), "");
    EXPECT_EQ(s.planning, 1);
    s.deb.fits = false;
    // Emptied so that the id no longer holds the install back; what stops it now is fits being
    // false.
    s.planned.clear();
    EXPECT_EQ(words(update(s, Msg{msg::Deb_Install{}})), "");
}

// Checks which page an argument opens and which path that page keeps.
TEST(StoreQueue, OpenWith) {
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "hello.DEB") << "x";
    std::filesystem::create_symlink(dir.path / "hello.DEB", dir.path / "link.deb");
    struct Case {
        std::string arg;
        const char* cmd;
        Show show;
    } cases[] = {
        {"--updates", "", Show::Updates},
        {"x.txt", "", Show::Explore},
        {".deb", "deb ", Show::Deb},
        {(dir.path / "hello.DEB").string(), "deb ", Show::Deb},
        {(dir.path / "link.deb").string(), "deb ", Show::Deb},
        {(dir.path / "gone.deb").string(), "deb ", Show::Deb},
    };
    for (const Case& c : cases) {
        State s;
        // Only the first four characters are compared, since the rest is a path that differs with
        // each temporary folder. gone.deb doesn't exist and still opens the package page with a
        // job to read it.
        EXPECT_EQ(words(open_with(s, c.arg)).substr(0, 4), std::string(c.cmd).substr(0, 4)) << c.arg;
        EXPECT_EQ(s.show, c.show) << c.arg;
    }
    // A link is followed, so the reader's answer, which names the file itself, matches the page.
    State s;
    EXPECT_EQ(words(open_with(s, (dir.path / "link.deb").string())), "deb " + (dir.path / "hello.DEB").string());
    EXPECT_EQ(s.deb.path, (dir.path / "hello.DEB").string());
    // A relative path, too.
    const auto here = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back right after the one call
    // that needs it rather than carried into later tests.
    std::filesystem::current_path(dir.path);
    State r;
    open_with(r, "link.deb");
    std::filesystem::current_path(here);
    EXPECT_EQ(r.deb.path, (dir.path / "hello.DEB").string());
}

// Runs the real job against a mock notification service on a private bus, so nothing pops up on
// the desktop of whoever runs the tests.
TEST(StoreQueue, NotificationSent) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir;
    auto mock = testkit::start_dbusmock({.address = bus->address,
                                         .name = "org.freedesktop.Notifications",
                                         .tmpl = "notification_daemon",
                                         .log = dir.path / "mock.out",
                                         .calls = dir.path / "calls.log"});
    ASSERT_TRUE(mock) << mock.error();
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied into a string, since the setenv below may make the pointer from getenv invalid.
    std::string saved = old ? old : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    auto ran = store_test::run_job(notify_work, veska::job_data(Notify_Req{.title = "-v is installed", .body = ""}));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->empty());
    std::ifstream f(dir.path / "calls.log");
    std::stringstream got;
    got << f.rdbuf();
    // A title that looks like an option is still the title.
    EXPECT_NE(got.str().find("Notify"), std::string::npos) << got.str();
    EXPECT_NE(got.str().find("-v is installed"), std::string::npos) << got.str();
    EXPECT_NE(got.str().find("Notify \"Software\""), std::string::npos) << "named as its entry is: " << got.str();
    EXPECT_NE(got.str().find("system-software-install"), std::string::npos) << got.str();
}

// Plans from real `apt-get -s` runs on a private apt: a package that conflicts with an
// installed one, and removals of an Essential package and of the desktop's own.
TEST(StoreQueue, RealSimulations) {
    testkit::Temp_Dir dir;
    const fs::path d = dir.path;
    fs::create_directories(d / "dpkg");
    auto installed = [](const char* name, const char* extra) {
        return std::string("Package: ") + name + "\nStatus: install ok installed\nPriority: optional\n" + extra +
               "Version: 1.0\nArchitecture: amd64\nMaintainer: m\nDescription: d\n\n";
    };
    // base-files is protected by its Essential field; tanvo-shell has no such field and must be
    // refused all the same.
    std::ofstream(d / "dpkg/status") << installed("oldpaint", "") << installed("base-files", "Essential: yes\n")
                                     << installed("tanvo-shell", "");
    const std::string make_apt = (testkit::source_dir() / "apps/veska_store/cli/tests/fixtures/make_apt.sh").string();
    // The script has to succeed first: the package list extended below and the apt.conf used from
    // here on belong to the tree it prepares.
    ASSERT_EQ(std::system(("sh '" + make_apt + "' '" + d.string() + "'").c_str()), 0);
    // Appended, so what the list already holds stays. The Conflicts field is what makes apt plan
    // to remove the installed oldpaint.
    std::ofstream(d / "apt-repo/Packages", std::ios::app)
        << "Package: newpaint\nVersion: 2.0\nArchitecture: amd64\nConflicts: oldpaint\nFilename: ./newpaint.deb\n"
           "Size: 10\nInstalled-Size: 20\nDescription: d\n\n";
    // apt plans from the lists it has fetched, so newpaint can't be found before this update has
    // read the extended Packages file.
    const std::string update = "APT_CONFIG='" + (d / "apt.conf").string() + "' apt-get update -qq >/dev/null 2>&1";
    ASSERT_EQ(std::system(update.c_str()), 0);
    // From here on apt and dpkg look at the private tree, so these two must come before marks_read
    // and the simulations.
    Env apt("APT_CONFIG", (d / "apt.conf").string());
    Env admin("DPKG_ADMINDIR", (d / "dpkg").string());

    State s;
    auto cat = std::make_shared<Catalog>();
    // The first element spells out std::tuple, which settles the type of the list and lets the
    // others be plain braces.
    for (auto [id, name, pkg] : {std::tuple{"new", "New Paint", "newpaint"}, {"base", "Base files", "base-files"},
                                 {"shell", "Shell", "tanvo-shell"}})
        cat->apps.push_back({.id = id, .name = name, .has = source_bit(Source::Debian), .pkg = pkg});
    s.catalog = cat;
    s.marks = std::make_shared<Marks>(marks_read());
    // The job's answer handed to the queue, as the loop hands it.
    auto plan = [&](std::int64_t app, Op_Kind kind) {
        Cmd sim = on_act(s, {.app = app, .kind = kind});
        auto got = store_test::run_job(sim_work, std::move(sim.core.data), std::chrono::seconds(60));
        // A failure here leaves only this lambda, which must return nothing for that; the checks
        // after the call still run.
        ASSERT_TRUE(got && got->size() == 1);
        on_planned(s, std::get<msg::Planned>(std::move(got->front())));
    };
    plan(0, Op_Kind::Install);
    EXPECT_EQ(s.confirm.title, "Installing New Paint removes other software");
    EXPECT_EQ(s.confirm.extra, std::vector<std::string>{"oldpaint"});
    EXPECT_FALSE(s.confirm.blocked);
    // Frees the dialog, or the next question would wait behind this one and the checks below would
    // read the old text.
    on_confirm_cancel(s);
    for (auto [app, names] : {std::pair{1, "base-files"}, {2, "tanvo-shell"}}) {
        plan(app, Op_Kind::Remove);
        EXPECT_TRUE(s.confirm.blocked) << names;
        EXPECT_EQ(s.confirm.text, std::string("It would remove ") + names + ", which this computer needs.");
        EXPECT_EQ(s.confirm.go, "");
        EXPECT_EQ(words(on_confirm_go(s)), "") << "only closes";
    }
    EXPECT_TRUE(s.ops.empty());
}

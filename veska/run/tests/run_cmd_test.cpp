// The command runner over a fake backend with chosen slots empty: each command's answer,
// and whether it comes in the same turn or with a later platform event.
#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "gpu/renderer.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/runtime.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/testing/fake_backend.hpp"

namespace run_cmd_test {

using namespace veska;
using veska_test::Fake;
namespace pf = platform;

namespace {

// The one message type of these tests. Each handler below flattens its event into this string, so
// a check compares whole answers, their order and their number with a plain list.
struct M {
    std::string s;
};

// The reason is written as its number and each path follows after a space: tag 5 with no paths and
// reason 2 reads "files 5 no why2".
M files_text(const Ev<Files>& e) {
    std::string s = "files " + std::to_string(e.tag) + (e.value.ok ? " ok" : " no") + " why" +
                    std::to_string(int(e.value.why));
    for (auto& p : e.value.paths) s += " " + p;
    return {s};
}
M url_text(const Ev<Url_Opened>& e) {
    return {"url " + e.value.url + (e.value.ok ? " ok" : " no")};
}
M path_text(const Ev<Path_Opened>& e) {
    return {"path " + e.value.path + (e.value.ok ? " ok" : " no")};
}
// The error comes last, after a space that stays when there is none; that is why a plain close
// reads "notify 4 ev3 " with a space at its end.
M notify_text(const Ev<Notification>& e) {
    return {"notify " + std::to_string(e.tag) + " ev" + std::to_string(int(e.value.event)) + " " + e.value.error};
}
M secret_text(const Ev<Secret>& e) {
    return {"secret " + e.value.service + "/" + e.value.account + " st" + std::to_string(int(e.value.status))};
}
M gpu_text(const Ev<Gpu>& e) {
    return {e.value.host ? "gpu host" : "gpu none"};
}
Cmd<M> gpu_cmd() {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Gpu_Open)};
    c.core.on_gpu = handler_fn(gpu_text);
    return c;
}
// The width is written too, to show that a failed read still echoes what the command asked for.
M canvas_text(const Ev<Canvas_Read>& e) {
    return {"canvas " + std::to_string(e.tag) + (e.value.ok ? " ok" : " no") + " " + std::to_string(e.value.w)};
}
M job_text(const Ev<Job_Done>& e) {
    return {"job " + std::to_string(e.tag) + (e.value.cancelled ? " cancelled" : " done")};
}

// A runtime over the fake backend, with one open surface of tag 7.
struct Rig {
    // The order of the members matters: the runtime points into the backend and the app, so it is
    // declared after them and destroyed before them.
    Fake f;
    App_Core app;
    Runtime rt;
    std::vector<std::string> calls;
    Rig() {
        app.msg_ops = &msg_ops_of<M>;
        rt.app = &app;
        rt.backend = &f.b;
        rt.mailbox = std::make_shared<Mailbox>();
        auto sc = std::make_unique<Surface_Ctx>();
        sc->desc.tag = 7;
        sc->surface = pf::Surface(3);
        sc->ui = std::make_unique<Ui>();
        rt.surfaces.push_back(std::move(sc));
        current = this;
    }
    // One rig may live at a time: a second would take over the pointer, and whichever went first
    // would clear it for both.
    ~Rig() { current = nullptr; }
    static inline Rig* current = nullptr;  // what the slots set by the tests reach
    // Empties the queue as it reads it, so each check sees only the answers since the last one,
    // and an empty list shows that nothing was answered. Every queued message must hold an M,
    // since the result of msg_get is used unchecked.
    std::vector<std::string> taken() {
        std::vector<std::string> out;
        for (auto& m : rt.msgs) out.push_back(msg_get<M>(m)->s);
        rt.msgs.clear();
        return out;
    }
    // Passes on run_cmd's result, which is false once a quit was met. The command is taken by
    // value, so a test can run the same one again, but changes made to it while it runs are not
    // seen by the caller.
    bool run(Cmd<M> c) { return run_cmd(rt, c.core); }
};
// The slots are lambdas without captures and can't hold the rig, so they find it here. The backend
// argument isn't looked at; a rig must be live.
Rig& rig(pf::Backend&) {
    return *Rig::current;
}
using Strings = std::vector<std::string>;

// Two numbers are in play: the tag is the caller's and comes back in the answer, the token is the
// runtime's and pairs the platform's event with its request. The second dialog has tag 6 but token
// 2, and its event carries only the token.
TEST(Run_Cmd, DialogsAnswerNotShownWithoutTheSlotAndLaterThroughTheirToken) {
    Rig r;
    EXPECT_TRUE(r.run(open_files<M>(handler_fn(files_text), "Open", false, false, {}, {}, {}, 5)));
    EXPECT_EQ(r.taken(), Strings{"files 5 no why2"});

    r.f.b.file_dialog = [](pf::Backend& b, const pf::File_Dialog* d) {
        rig(b).calls.push_back("dialog " + std::to_string(d->token) + (d->save ? " save " : " open ") + d->name);
        return true;
    };
    EXPECT_TRUE(r.run(save_file<M>(handler_fn(files_text), "Save", "a.txt", {}, {}, {}, 6)));
    EXPECT_EQ(r.calls, Strings{"dialog 2 save a.txt"}) << "tokens count from 1 for every request";
    EXPECT_TRUE(r.taken().empty());
    std::string_view paths[] = {"/home/u/a.txt"};
    cmd_event(r.rt, pf::Ev_Files{99, true, paths, pf::Files_Why::Chosen, {}});
    EXPECT_TRUE(r.taken().empty()) << "an unknown token is ignored";
    cmd_event(r.rt, pf::Ev_Files{2, true, paths, pf::Files_Why::Chosen, {}});
    EXPECT_EQ(r.taken(), Strings{"files 6 ok why0 /home/u/a.txt"});
    cmd_event(r.rt, pf::Ev_Files{2, true, paths, pf::Files_Why::Chosen, {}});
    EXPECT_TRUE(r.taken().empty()) << "answered once";
}

// A URL can be turned down in three places: there is no slot, the scheme is refused before the
// slot is called, or the slot returns false. All three answer in the same turn; only an accepted
// URL waits for its event.
TEST(Run_Cmd, UrlsAreCheckedAndAnsweredThroughTheirToken) {
    Rig r;
    r.run(open_url<M>("https://example.org/", handler_fn(url_text)));
    EXPECT_EQ(r.taken(), Strings{"url https://example.org/ no"}) << "no opener on this desktop";
    r.f.b.open_url = [](pf::Backend& b, std::string_view url, std::uint64_t token) {
        rig(b).calls.push_back("open " + std::string(url) + " " + std::to_string(token));
        return url.find("decline") == std::string_view::npos;
    };
    r.run(open_url<M>("ftp://example.org/", handler_fn(url_text)));
    r.run(open_url<M>("https://example.org/decline", handler_fn(url_text)));
    EXPECT_EQ(r.taken(), (Strings{"url ftp://example.org/ no", "url https://example.org/decline no"}));
    r.run(open_url<M>("mailto:a@example.org", handler_fn(url_text)));
    // Neither the request made without an opener nor the refused ftp one used up a token, so the
    // declined URL has token 1 and the mailto one token 2.
    EXPECT_EQ(r.calls, (Strings{"open https://example.org/decline 1", "open mailto:a@example.org 2"}))
        << "a refused URL never reaches the desktop";
    EXPECT_TRUE(r.taken().empty());
    cmd_event(r.rt, pf::Ev_Url{2, true});
    EXPECT_EQ(r.taken(), Strings{"url mailto:a@example.org ok"});
}

// What each job_with_token's work was given, by its data.
std::mutex g_given_mu;
// The jobs write this and the test reads it, so every access holds the mutex. An entry means the
// work ran; an empty value means it ran without a token. Nothing clears the map, so each job needs
// a name of its own.
std::map<std::string, std::string> g_given;
// Takes the name out of the job before locking. If the job yields no string, the token is filed
// under the empty name.
void record_token(Job& j) {
    auto name = job_take<std::string>(j);
    std::lock_guard lock(g_given_mu);
    g_given[name ? *name : ""] = j.activation_token;
}

// A job that starts a program waits for the desktop's activation token and has it; where the
// desktop gives none it starts at once, and a cancel before the token ends it unstarted.
TEST(Run_Cmd, AJobWithATokenStartsOnceTheTokenCame) {
    Rig r;
    // Tells a job that has not run (no value) from one that ran without a token (an empty string).
    auto given = [](const std::string& name) -> std::optional<std::string> {
        std::lock_guard lock(g_given_mu);
        auto it = g_given.find(name);
        return it == g_given.end() ? std::nullopt : std::optional(it->second);
    };
    // A finished job's answer reaches the message queue only when the mailbox is drained, so each
    // poll drains it first. The messages stay queued for the next call of taken.
    auto finished = [&](std::size_t n) {
        return testkit::wait_for([&] {
            mail_drain(r.rt);
            return r.rt.msgs.size() >= n;
        });
    };
    r.run(job_with_token<M>(record_token, std::string("plain"), handler_fn(job_text), 1));
    ASSERT_TRUE(finished(1)) << "no tokens on this desktop: at once";
    EXPECT_EQ(r.taken(), Strings{"job 1 done"});
    EXPECT_EQ(given("plain"), std::optional<std::string>(""));
    r.f.b.activation_token = [](pf::Backend& b, std::uint64_t request) {
        rig(b).calls.push_back("token " + std::to_string(request));
        return true;
    };
    r.run(job_with_token<M>(record_token, std::string("waits"), handler_fn(job_text), 2));
    r.run(job_with_token<M>(record_token, std::string("cancelled"), handler_fn(job_text), 3));
    r.run(cancel<M>(3));
    EXPECT_EQ(r.taken(), Strings{"job 3 cancelled"});
    // The plain job ran while the slot was empty and made no request, so the numbers start with
    // job 2: request 1 is its own and request 2 belongs to the cancelled job 3.
    ASSERT_EQ(r.calls, (Strings{"token 1", "token 2"}));
    EXPECT_FALSE(given("waits")) << "not before its token";
    cmd_event(r.rt, pf::Ev_Activation_Token{2, "stale"});  // the cancelled one's: nothing
    cmd_event(r.rt, pf::Ev_Activation_Token{1, "tok-1"});
    ASSERT_TRUE(finished(1));
    EXPECT_EQ(r.taken(), Strings{"job 2 done"});
    EXPECT_EQ(given("waits"), std::optional<std::string>("tok-1"));
    EXPECT_FALSE(given("cancelled"));
}

TEST(Run_Cmd, PathsReachTheOpenerAbsoluteSoNoneReadsAsAnOption) {
    testkit::Temp_Dir dir;
    // The current folder belongs to the whole process. It is moved so that the bare names below
    // resolve inside the temporary folder, and put back before the checks, so a failed one can't
    // leave later tests there.
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    std::ofstream("-rf.txt") << "x";
    std::ofstream("run.sh") << "x";
    Rig r;
    r.f.b.open_path = [](pf::Backend& b, std::string_view path, bool reveal, std::uint64_t token) {
        rig(b).calls.push_back(std::string(path) + (reveal ? " reveal " : " open ") + std::to_string(token));
        return true;
    };
    r.run(open_path<M>("-rf.txt", handler_fn(path_text)));
    r.run(reveal_path<M>("-rf.txt", handler_fn(path_text)));
    // The script exists and the next path does not, yet both are answered "no" in the same turn
    // and neither reaches the slot nor takes a token.
    r.run(open_path<M>("run.sh", handler_fn(path_text)));
    r.run(open_path<M>("missing", handler_fn(path_text)));
    std::filesystem::current_path(saved);
    // The canonical form resolves symbolic links on the way to the temporary folder, so the
    // expected text matches a path made absolute from the current folder.
    std::string abs = (std::filesystem::canonical(dir.path) / "-rf.txt").string();
    EXPECT_EQ(r.calls, (Strings{abs + " open 1", abs + " reveal 2"}));
    EXPECT_EQ(r.taken(), (Strings{"path run.sh no", "path missing no"}));
    // Paths are answered through the same event as URLs. The answers are sent in reverse, the
    // reveal's first, to show that the token and not the order picks the request.
    cmd_event(r.rt, pf::Ev_Url{2, false});
    cmd_event(r.rt, pf::Ev_Url{1, true});
    EXPECT_EQ(r.taken(), (Strings{"path -rf.txt no", "path -rf.txt ok"})) << "answers name the path as given";
}

// Walks one lock through its life: refused, asked for, asked for twice, locked, shown, finished,
// then unlocked. The same command is run three times, which works because each run gets a copy.
TEST(Run_Cmd, TheSessionLock) {
    Rig r;
    Cmd<M> lock{Cmd_Core(Cmd_Kind::Lock)};
    lock.core.on_locked = box_msg(M{"locked"});
    lock.core.on_finished = box_msg(M{"finished"});
    lock.core.on_shown = box_msg(M{"shown"});
    testing::internal::CaptureStderr();
    r.run(lock);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "veska: lock_session: this desktop cannot lock the session\n");
    // A lock that can't be had still answers with the finished message, so an app waiting for the
    // end of its lock is not left waiting.
    EXPECT_EQ(r.taken(), Strings{"finished"});

    // The lock needs the capability as well as the slots.
    r.f.b.caps.set(pf::Cap::Session_Lock, true);
    r.f.b.session_lock = [](pf::Backend& b) { return rig(b).calls.push_back("lock"), true; };
    r.f.b.session_unlock = [](pf::Backend& b) { rig(b).calls.push_back("unlock"); };
    Cmd<M> unlock{Cmd_Core(Cmd_Kind::Unlock)};
    r.run(unlock);
    EXPECT_TRUE(r.calls.empty()) << "unlock without a lock does nothing";
    r.run(lock);
    testing::internal::CaptureStderr();
    r.run(lock);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "veska: lock_session: the lock asked for earlier is still live; this one is ignored\n");
    EXPECT_EQ(r.calls, Strings{"lock"});
    // A shown event counts only after a locked one. This first one is dropped, so the list below
    // holds "shown" once. It also holds "finished" once: the ignored second lock sent no answer of
    // its own.
    cmd_event(r.rt, pf::Ev_Lock{pf::Lock_Event::Shown});  // not locked yet: nothing
    cmd_event(r.rt, pf::Ev_Lock{pf::Lock_Event::Locked});
    cmd_event(r.rt, pf::Ev_Lock{pf::Lock_Event::Shown});
    cmd_event(r.rt, pf::Ev_Lock{pf::Lock_Event::Finished});
    EXPECT_EQ(r.taken(), (Strings{"locked", "shown", "finished"}));

    // Unlock closes the lock surfaces, last first, and leaves the others.
    for (std::uint64_t tag : {8, 9}) {
        // These two stand beside the rig's own surface, so three are open before the unlock. Their
        // kind is set both in the description and as the platform's kind.
        auto sc = std::make_unique<Surface_Ctx>();
        sc->desc.tag = tag;
        sc->desc.kind = pf::Surface_Kind::Lock;
        sc->platform_kind = pf::Surface_Kind::Lock;
        sc->surface = pf::Surface(tag);
        sc->ui = std::make_unique<Ui>();
        r.rt.surfaces.push_back(std::move(sc));
    }
    // The lock has already finished by now, and unlock still closes the surfaces it left open:
    // three become one, with two destroyed on the backend.
    r.run(unlock);
    EXPECT_EQ(r.rt.lock_state, 0);
    EXPECT_EQ(r.rt.surfaces.size(), 1u);
    EXPECT_EQ(r.f.destroyed, 2);
}

TEST(Run_Cmd, NotificationsSecretsAndTheRest) {
    Rig r;
    Cmd<M> n{Cmd_Core(Cmd_Kind::Notify)};
    n.core.notification.tag = 4;
    n.core.on_notify = handler_fn(notify_text);
    r.run(n);
    EXPECT_EQ(r.taken(), Strings{"notify 4 ev1 this desktop has no notifications"});
    EXPECT_TRUE(r.rt.notifications.empty()) << "a failed notification is forgotten";
    r.f.b.notify = [](pf::Backend&, const pf::Notify_Desc*) { return true; };
    // The slot accepts both, so neither is answered yet. The entry is kept by tag until the closed
    // event arrives, which answers and removes it.
    r.run(n);
    r.run(n);
    EXPECT_EQ(r.rt.notifications.size(), 1u) << "the same tag keeps one entry";
    cmd_event(r.rt, pf::Ev_Notify{4, pf::Notify_Event::Closed, {}, pf::Notify_Close_Reason::Dismissed, {}});
    EXPECT_EQ(r.taken(), Strings{"notify 4 ev3 "});
    EXPECT_TRUE(r.rt.notifications.empty());

    Cmd<M> set{Cmd_Core(Cmd_Kind::Secret_Set)};
    set.core.service = "mail";
    set.core.account = "me";
    set.core.bytes = {'p', 'w'};
    set.core.on_secret = handler_fn(secret_text);
    // Called directly rather than through the rig, whose copy would be the one wiped and would
    // leave these bytes as they were.
    run_cmd(r.rt, set.core);
    EXPECT_EQ(set.core.bytes, (std::vector<std::uint8_t>{0, 0})) << "the value is wiped once handed over";
    r.run(secret_get<M>("mail", "me", handler_fn(secret_text)));
    // Without a session bus each request fails on its worker, one after the other.
    EXPECT_TRUE(testkit::wait_for([&] {
        mail_drain(r.rt);
        return r.rt.msgs.size() >= 2;
    }));
    EXPECT_EQ(r.taken(), (Strings{"secret mail/me st2", "secret mail/me st2"}));
    // Both requests are answered by now, so the queue has run dry: the state is idle again and the
    // thread has been joined.
    EXPECT_FALSE(r.rt.secret.busy);
    EXPECT_FALSE(r.rt.secret.worker.joinable()) << "no worker keeps running";

    Cmd<M> canvas{Cmd_Core(Cmd_Kind::Canvas_Read)};
    canvas.core.tag = 3;
    canvas.core.w = 16;
    canvas.core.on_canvas_read = handler_fn(canvas_text);
    r.run(canvas);
    // A job without work can't start, so it is answered as cancelled in the same turn, like the
    // read of a canvas that isn't there.
    r.run(job<M>(nullptr, nullptr, handler_fn(job_text), 12));
    EXPECT_EQ(r.taken(), (Strings{"canvas 3 no 16", "job 12 cancelled"}));

    // A batch stops at its quit: what comes before runs, what comes after does not.
    EXPECT_FALSE(r.run(batch(delay<M>(0, M{"before"}), quit<M>(), delay<M>(0, M{"after"}))));
    // A delay of 0 is still scheduled rather than delivered at once, so the count shows how far
    // the batch got: 1 for "before", where 2 would mean that "after" ran too.
    EXPECT_EQ(r.rt.sched.delays.size(), 1u);
    EXPECT_TRUE(r.run(batch<M>({})));

    Cmd<M> focus{Cmd_Core(Cmd_Kind::Focus)};
    focus.core.tag = 21;
    r.run(focus);
    // No node has this key, so the ask is kept on the surface with no builds counted against it
    // yet.
    EXPECT_EQ(r.rt.surfaces[0]->focus_asked, 21u);
    EXPECT_EQ(r.rt.surfaces[0]->focus_tries, 0);

    // The command holds only a pointer to the picture, so the picture must outlive the run.
    // Forgetting empties it in place.
    Image img;
    img.width = img.height = 1;
    img.pixels = {1, 2, 3, 4};
    Cmd<M> forget{Cmd_Core(Cmd_Kind::Forget_Image)};
    forget.core.image = &img;
    r.run(forget);
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_EQ(img.width, 0);
}

TEST(Run_Cmd, GpuWaitsForTheHostAndActivationsForTheirSurface) {
    Rig r;
    // Declared after the rig and so destroyed before it; the runtime's pointer is back to null by
    // then.
    gpu::Renderer renderer;  // no device yet: the host cannot be made
    r.rt.renderer = &renderer;
    r.run(gpu_cmd());
    canvases_step(r.rt);
    EXPECT_TRUE(r.taken().empty()) << "the renderer is not ready";
    EXPECT_NE(wait_time(r.rt), 0) << "nothing to answer yet: the loop may sleep";
    r.rt.renderer = nullptr;  // the in-memory host serves from now on
    // As when the device made ahead is taken after the turn's canvas step: the next turn
    // answers at once rather than at the next event, which may never come.
    EXPECT_EQ(wait_time(r.rt), 0);
    canvases_step(r.rt);
    // No canvas step follows this command before the check, so with a host at hand it is answered
    // within its own run. The first command had to wait for one.
    r.run(gpu_cmd());
    EXPECT_EQ(r.taken(), (Strings{"gpu host", "gpu host"})) << "one answer per command";
    canvases_step(r.rt);
    EXPECT_TRUE(r.taken().empty());

    r.f.b.surface_activate = [](pf::Backend& b, pf::Surface s, std::string_view token) {
        rig(b).calls.push_back(std::to_string(std::uint32_t(s)) + " " + std::string(token));
    };
    Cmd<M> later{Cmd_Core(Cmd_Kind::Activate)};
    later.core.tag = 8;
    later.core.token = "t-later";
    Cmd<M> now{Cmd_Core(Cmd_Kind::Activate)};
    now.core.tag = 7;
    now.core.token = "t-now";
    r.run(later);
    r.run(now);
    // The slot gets the platform's handle, 3, not the tag, 7. The activation run first has no
    // surface yet and doesn't hold up this one.
    EXPECT_EQ(r.calls, Strings{"3 t-now"});
    EXPECT_EQ(r.rt.activations.size(), 1u) << "waits for the surface of tag 8";
}

// A view that shows a focusable node with key 42 from its `shown_from`-th build on.
int builds = 0, shown_from = 0;
// Counts every build, also those that show nothing. With shown_from at 2 the first build returns
// early and the second makes the node. The counters are globals, so each case resets them.
void keyed_view(void*, Ui& ui) {
    ++builds;
    if (builds < shown_from) return;
    Node n = reconcile_child(ui, Kind_Tag::Box, 42, std::source_location::current(), "keyed_view").n;
    node_get(ui.tree, n)->set(Node_Flag::Focusable);
}
// The flag is raised before each pass so that each call is one build, even when nothing has
// changed.
void build_once(Rig& r) {
    r.rt.surfaces[0]->view_wanted = true;
    view_pass(r.rt);
}

TEST(Run_Cmd, AFocusCommandWaitsThreeBuildsForItsNode) {
    // Two is inside the limit and four is one past it. From 4, builds 1 to 3 pass without the node
    // and the ask is dropped, so the node that appears in build 4 gets no focus. Either way the
    // ask is cleared in the end.
    for (int from : {2, 4}) {
        SCOPED_TRACE(from);
        Rig r;
        r.app.view = keyed_view;
        builds = 0;
        shown_from = from;
        Cmd<M> focus{Cmd_Core(Cmd_Kind::Focus)};
        focus.core.tag = 42;
        r.run(focus);
        for (int i = 0; i < 4; ++i) build_once(r);
        Tree& t = r.rt.surfaces[0]->ui->tree;
        if (from == 2) {
            ASSERT_TRUE(node_live(t, t.focus)) << "served by the build in which the node appeared";
            EXPECT_EQ(node_get(t, t.focus)->key, 42u);
        } else {
            EXPECT_FALSE(node_live(t, t.focus)) << "dropped after its third build without the node";
        }
        EXPECT_EQ(r.rt.surfaces[0]->focus_asked, 0u);
    }
}

TEST(Run_Cmd, RevealAsksGoToTheirSurfacesAndExpireAfterThreeBuilds) {
    Rig r;
    r.app.view = [](void*, Ui&) {};
    Cmd<M> reveal{Cmd_Core(Cmd_Kind::Reveal)};
    reveal.core.reveal.key = 5;
    reveal.core.surface = 99;
    r.run(reveal);
    EXPECT_TRUE(r.rt.surfaces[0]->ui->reveal_asks.empty()) << "no surface has tag 99";
    // Without a surface named, the ask reaches the one that is open.
    reveal.core.surface.reset();
    r.run(reveal);
    reveal.core.reveal.at = Reveal_At::Center;
    r.run(reveal);
    auto& asks = r.rt.surfaces[0]->ui->reveal_asks;
    ASSERT_EQ(asks.size(), 1u) << "an ask for the same key replaces the earlier one";
    EXPECT_EQ(asks[0].at, Reveal_At::Center);
    // The view makes no nodes, so the ask can't be met and only ages: it outlives two builds and
    // goes with the third.
    build_once(r);
    build_once(r);
    EXPECT_EQ(asks.size(), 1u);
    build_once(r);
    EXPECT_TRUE(asks.empty());
}

// A font scan that finishes makes every surface on that engine lay out and build again.
TEST(Run_Ticks, FinishedFontsReachTheSurfacesOfTheirEngine) {
    namespace fs = std::filesystem;
    fs::path root = fs::path(std::getenv("HOME")) / "run-fonts";
    fs::create_directories(root / "data" / "fonts");
    // The folder under the home directory may be left from an earlier run, so an existing copy is
    // overwritten rather than treated as an error.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "data" / "fonts" / "DejaVuSans.ttf",
                  fs::copy_options::overwrite_existing);
    testkit::Env_Guard env;  // later tests in this process find the machine's fonts again
    // Set before the engine starts, so that the scan finds one font in a folder of its own, and
    // its cache stays away from the user's.
    env.set("XDG_DATA_HOME", (root / "data").string());
    env.set("XDG_DATA_DIRS", (root / "none").string());
    env.set("XDG_CACHE_HOME", (root / "cache").string());
    Text_Engine e;
    ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
    // The callback does nothing because the test polls the scanner itself.
    fonts_start(e, [](void*) {}, nullptr);
    Rig r;
    auto other = std::make_unique<Surface_Ctx>();
    other->ui = std::make_unique<Ui>();
    r.rt.surfaces.push_back(std::move(other));
    r.rt.surfaces[0]->ui->tree.text = &e;
    // Both flags are cleared first, so one found raised after the tick was raised by it.
    for (auto& sc : r.rt.surfaces) sc->view_wanted = sc->frame_wanted = false;
    font_index(e);  // starts the scan
    // The limit keeps a scan that never ends from hanging the test; the checks after the tick then
    // fail instead.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!e.font_scanner.done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    fonts_tick(r.rt);
    EXPECT_TRUE(r.rt.surfaces[0]->view_wanted && r.rt.surfaces[0]->frame_wanted);
    EXPECT_FALSE(r.rt.surfaces[1]->view_wanted) << "a tree without the engine is left alone";
    r.rt.surfaces[0]->view_wanted = false;
    fonts_tick(r.rt);
    EXPECT_FALSE(r.rt.surfaces[0]->view_wanted) << "taken once";
    text_engine_destroy(e);
}

// The brackets make an empty text visible: a paste of nothing reads "paste []".
M paste_text(const Ev<Pasted>& e) {
    std::string s = "paste [" + e.value.text + "]";
    for (auto& f : e.value.files) s += " " + f;
    return {s + (e.value.cut ? " cut" : "")};
}
Cmd<M> paste_cmd() {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Paste)};
    c.core.on_paste = handler_fn(paste_text);
    return c;
}
std::string item_text(const pf::Clip_Item& i) {
    return i.mime + "=" + std::string(i.data.begin(), i.data.end());
}

TEST(Run_Cmd, TheClipboardWithWhatTheBackendCanDo) {
    Rig r;
    // A copy that finds no slot is dropped without an answer, so only the paste shows up in the
    // list below.
    r.run(copy_text<M>("lost"));
    r.run(paste_cmd());
    EXPECT_EQ(r.taken(), Strings{"paste []"}) << "no clipboard: an empty paste";

    r.f.b.clipboard_set = [](pf::Backend& b, std::string_view t) {
        return rig(b).calls.push_back("set " + std::string(t)), true;
    };
    r.f.b.primary_set = [](pf::Backend& b, std::string_view t) {
        return rig(b).calls.push_back("primary " + std::string(t)), true;
    };
    r.run(copy_text<M>("a"));
    r.run(copy_text<M>("b", true));
    // With only the plain text slot set, files are offered as their paths, one to a line, and HTML
    // as its text alone.
    r.run(copy_files<M>({"/x/a b", "/x/c"}));
    Cmd<M> html{Cmd_Core(Cmd_Kind::Copy_Html)};
    r.run(html);  // nothing to offer: the clipboard stays
    html.core.text = "plain";
    html.core.html = "<b>plain</b>";
    r.run(html);
    EXPECT_EQ(r.calls, (Strings{"set a", "primary b", "set /x/a b\n/x/c", "set plain"}));

    r.f.b.clipboard_set_data = [](pf::Backend& b, std::span<const pf::Clip_Item> items) {
        std::string s;
        for (auto& i : items) s += item_text(i) + "|";
        return rig(b).calls.push_back(s), true;
    };
    r.calls.clear();
    // A relative path is a file of the current folder, never one at the root.
    const std::string here = std::filesystem::current_path().string(), rel = here + "/rel";
    // The expected URIs below hold this folder's name as it is. A character that needs a percent
    // escape would make them differ, so the test stops here rather than fail confusingly.
    ASSERT_EQ(here.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-._~"),
              std::string::npos)
        << "the folder's name needs no escapes here";
    r.run(copy_files<M>({"/x/a b", "rel"}, true));
    // One call carries all the forms. The space becomes %20 in the URIs and stays a space in the
    // plain text; the URI list ends each line with CR LF, while the other list puts its verb first
    // and has no newline at the end.
    EXPECT_EQ(r.calls, Strings{"text/uri-list=file:///x/a%20b\r\nfile://" + rel + "\r\n|" +
                               "x-special/gnome-copied-files=cut\nfile:///x/a%20b\nfile://" + rel + "|" +
                               "application/x-kde-cutselection=1|" + "text/plain;charset=utf-8=/x/a b\n" + rel +
                               "|text/plain=/x/a b\n" + rel + "|"});

    r.f.b.clipboard_get = [](pf::Backend&, std::pmr::memory_resource* a) {
        return pf::Text_Result{std::pmr::string("hello", a), true};
    };
    r.f.b.clipboard_get_data = [](pf::Backend& b, std::string_view mime, std::pmr::memory_resource* a) {
        rig(b).calls.push_back("get " + std::string(mime));
        // Only this form has data; the others come back empty and not ok. The paste must take both
        // the file and the cut from it: "%20" and then "1" decode to "/tmp/f 1".
        std::string_view v = mime == "x-special/gnome-copied-files" ? "cut\nfile:///tmp/f%201" : "";
        return pf::Bytes_Result{std::pmr::vector<std::uint8_t>(v.begin(), v.end(), a), !v.empty()};
    };
    r.f.b.primary_get = [](pf::Backend&, std::pmr::memory_resource* a) {
        return pf::Text_Result{std::pmr::string("sel", a), true};
    };
    r.calls.clear();
    r.run(paste_cmd());
    Cmd<M> primary = paste_cmd();
    primary.core.primary = true;
    r.run(primary);
    EXPECT_EQ(r.taken(), (Strings{"paste [hello] /tmp/f 1 cut", "paste [sel]"}));
    EXPECT_EQ(r.calls.size(), 3u) << "the primary selection never asks for the file forms";
}

// A picture made on demand: the command's reference goes once it is carried out, and
// the producer is freed by whoever lets go last, with or without a backend that offers it.
pf::Clip_Later* offered_later = nullptr;
int later_frees = 0;

TEST(Run_Cmd, CopyImageOffersThePictureAndLetsGoOfItsReference) {
    for (bool can_offer : {false, true}) {
        Rig r;
        later_frees = 0;
        if (can_offer)
            r.f.b.clipboard_set_data = [](pf::Backend& b, std::span<const pf::Clip_Item> items) {
                rig(b).calls.push_back(items.size() == 1 ? items[0].mime : "?");
                offered_later = items[0].later;
                // Takes the count from 1 to 2. Carrying out the command brings it back to 1, and
                // the drop at the end of the test to 0, which frees it.
                pf::clip_later_hold(offered_later);  // the backend's copy
                return true;
            };
        pf::Clip_Later later;
        // The object lives on the stack, so this only counts the calls and releases nothing.
        later.free = [](pf::Clip_Later&) { ++later_frees; };
        later.refs = 1;  // the command's
        r.run(copy_image<M>(&later));
        // A null picture offers nothing: the list of calls still has one entry afterwards.
        r.run(copy_image<M>(nullptr));
        if (!can_offer) {
            EXPECT_EQ(later_frees, 1) << "held only by the command";
            EXPECT_TRUE(r.calls.empty());
            continue;
        }
        EXPECT_EQ(r.calls, Strings{"image/png"});
        EXPECT_EQ(offered_later, &later);
        EXPECT_EQ(later_frees, 0) << "the backend still offers it";
        pf::clip_later_drop(offered_later);
        EXPECT_EQ(later_frees, 1);
    }
}

// Each row gives the three forms a file manager may offer and what comes of them. A URI list wins
// for the paths, while the second form's verb still decides the cut: "/a" is pasted as cut
// although that form names "/b". Spaces around the verb are ignored, an unknown verb such as
// "move" discards its whole form, and " 1\n" in the third form marks a cut without any files.
TEST(Clipboard, PasteOutcome) {
    struct Case {
        const char* uris;
        const char* gnome;
        const char* kde;
        std::vector<std::string> files;
        bool cut;
    };
    const Case cases[] = {
        {"file:///a\r\n", "", "", {"/a"}, false},
        {"file:///a\r\n", "cut\nfile:///b", "", {"/a"}, true},
        {"", " copy \nfile:///b\nfile:///c", "", {"/b", "/c"}, false},
        {"", "move\nfile:///b", "", {}, false},
        {"", "", " 1\n", {}, true},
        {"", "", "0", {}, false},
    };
    for (const auto& c : cases) {
        Pasted p = paste_outcome("t", c.uris, c.gnome, c.kde);
        EXPECT_EQ(p.files, c.files) << c.uris << "|" << c.gnome;
        EXPECT_EQ(p.cut, c.cut) << c.gnome << "|" << c.kde;
        EXPECT_EQ(p.text, "t");
    }
    EXPECT_TRUE(clip_html_items("", "").empty());
    // Markup alone makes one item and text alone makes five; with neither there is nothing to
    // offer.
    EXPECT_EQ(clip_html_items("<i>x</i>", "").size(), 1u);
    EXPECT_EQ(clip_html_items("", "x").size(), 5u);
}

}  // namespace

}  // namespace run_cmd_test

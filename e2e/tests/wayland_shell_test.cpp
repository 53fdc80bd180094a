// The Wayland backend's shell protocols against the project's compositor: the session
// lock on two screens, applets in a slot of another program's bar, windows closed
// through the taskbar list, checked through the compositor's own window list, and a
// window's exported handle taken as the parent of another program's window.
#include <gtest/gtest.h>

#include <unistd.h>
#include <wayland-client.h>
#include <yyjson.h>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/wayland_peer.hpp"
#include "platform/testing/event_log.hpp"
#include "platform/wayland/state.hpp"
#include "platform/wayland/wayland.hpp"
#include "xdg-foreign-unstable-v2-client-protocol.h"

namespace wayland_shell_test {

namespace {

namespace pf = platform;
namespace wl = platform::wayland::wl;

using Peer = e2e::Wayland_Peer;

std::vector<pf::Lock_Event> lock_events(const Peer& p) {
    // Copies the events in the order they arrived and leaves the log as it was. A caller can
    // therefore poll this while pumping and later compare the whole list, which also shows up a
    // missing, extra or swapped event.
    std::vector<pf::Lock_Event> out;
    for (auto& e : p.all<pf::Ev_Lock>()) out.push_back(e.event);
    return out;
}

// The peer is the locker the compositor starts at a lock (the only one the lock is offered to).
TEST(WaylandShell, TheLockCoversBothScreensAndEndsWithUnlock) {
    auto comp = comptest::start_comp({.outputs = 2, .stand_in_locker = true});
    ASSERT_TRUE(comp);
    comptest::Conn ipc = comptest::dial(*comp);
    // The lock has to be asked for first: connect_as_locker takes the connection of the locker
    // this command makes the compositor start, and fails when none was started.
    ASSERT_EQ(comptest::run(ipc.fd, "lock"), comptest::ok);
    Peer locker;
    ASSERT_TRUE(locker.connect_as_locker(*comp)) << comp->log();
    ASSERT_TRUE(locker.b->caps.has(pf::Cap::Session_Lock));
    auto outputs = locker.b->outputs(*locker.b);
    ASSERT_EQ(outputs.size(), 2u);
    std::vector<std::string> names{std::string(outputs[0].name), std::string(outputs[1].name)};

    ASSERT_TRUE(locker.b->session_lock(*locker.b));
    std::vector<pf::Surface> covers;
    // One cover per screen, in the order of `outputs`, so covers[i] belongs to outputs[i]; the
    // size check at the end relies on that pairing.
    for (auto& n : names) {
        covers.push_back(locker.b->surface_create(*locker.b, {.kind = pf::Surface_Kind::Lock, .lock_output = n}));
        ASSERT_NE(covers.back(), pf::Surface::None) << n;
    }
    for (auto id : covers) {
        // present() makes its buffer from the size held in the surface's state, so it waits for
        // that surface's configure.
        ASSERT_TRUE(locker.configured(id));
        locker.present(id);
    }
    // Waiting for two events and then comparing the full list fixes the order as well: Locked
    // first, Shown second, nothing else.
    ASSERT_TRUE(locker.until([&] { return lock_events(locker).size() >= 2; })) << comp->log();
    EXPECT_EQ(lock_events(locker), (std::vector{pf::Lock_Event::Locked, pf::Lock_Event::Shown}));
    EXPECT_TRUE(comp->log_has("tanvo-comp: session LOCKED"));
    // Each cover has the size of its screen.
    for (std::size_t i = 0; i < 2; ++i) {
        // The log may hold several configures for one cover. The loop runs on without a break, so
        // the latest size wins, and it stays zero if none came, which fails the checks below.
        pf::Vec2 size{};
        for (auto& c : locker.all<pf::Ev_Configure>())
            if (c.surface == covers[i]) size = c.size;
        EXPECT_EQ(size[0], static_cast<float>(outputs[i].size[0]));
        EXPECT_EQ(size[1], static_cast<float>(outputs[i].size[1]));
    }
    locker.b->session_unlock(*locker.b);
    for (auto id : covers) locker.b->surface_destroy(*locker.b, id);
    EXPECT_TRUE(comp->wait_log("tanvo-comp: session unlocked")) << comp->log();
}

TEST(WaylandShell, AWithdrawnLockIsUnlockedWhenTheCompositorAnswers) {
    auto comp = comptest::start_comp({.outputs = 2, .stand_in_locker = true});
    ASSERT_TRUE(comp);
    comptest::Conn ipc = comptest::dial(*comp);
    ASSERT_EQ(comptest::run(ipc.fd, "lock"), comptest::ok);
    Peer locker;
    ASSERT_TRUE(locker.connect_as_locker(*comp)) << comp->log();
    ASSERT_TRUE(locker.b->session_lock(*locker.b));
    locker.b->session_unlock(*locker.b);  // before any answer
    // Pumping goes on until the backend holds no withdrawn lock. Only then does the empty event
    // log below mean something: the program heard nothing of a lock it had already given up.
    ASSERT_TRUE(locker.until([&] { return locker.state().withdrawn_locks.empty(); }));
    EXPECT_TRUE(comp->wait_log("tanvo-comp: session unlocked")) << comp->log();
    EXPECT_TRUE(locker.all<pf::Ev_Lock>().empty());
    EXPECT_TRUE(locker.b->session_lock(*locker.b));  // and a new lock may be asked for
}

// The compositor's windows as its IPC lists them: their application ids.
std::vector<std::string> listed_apps(const comptest::Comp& comp) {
    std::vector<std::string> apps;
    // Each call dials a connection of its own and asks again, so polling this sees the present
    // list and not an earlier answer.
    comptest::Conn conn = comptest::dial(comp);
    comptest::Json j(comptest::query(conn.fd, comp::ZVO_MSG_GET_WINDOWS));
    // An answer that doesn't parse gives the same empty list as a desktop without windows.
    if (!j.doc) return apps;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        // yyjson_get_str gives null for a missing or non-string value, so a window without an
        // application id is left out.
        if (const char* app = yyjson_get_str(yyjson_obj_get(w, "app_id"))) apps.emplace_back(app);
    }
    return apps;
}

TEST(WaylandShell, ATaskbarClosesAWindowOfAnotherProgram) {
    auto comp = comptest::start_comp();
    ASSERT_TRUE(comp);
    auto other = comptest::connect(*comp);
    ASSERT_TRUE(other);
    auto victim = comptest::open_window(*other, "org.tanvo.Victim");
    ASSERT_TRUE(victim);
    victim->draw();
    // The exact comparison also shows that no other window is open, so the empty list expected at
    // the end can only come from this one going.
    ASSERT_TRUE(testkit::wait_for([&] { return listed_apps(*comp) == std::vector<std::string>{"org.tanvo.Victim"}; }));

    Peer bar;
    ASSERT_TRUE(bar.connect(*comp));
    ASSERT_TRUE(bar.b->caps.has(pf::Cap::Toplevels));
    std::uint64_t id = 0;
    // An entry counts only once it has both its application id and a screen, as these may not be
    // there at the first look. An id of 0 stands for not found yet.
    ASSERT_TRUE(bar.until([&] {
        for (auto& t : bar.b->toplevels(*bar.b))
            if (t.app_id == "org.tanvo.Victim" && !t.outputs.empty()) id = t.id;
        return id != 0;
    }));
    bar.b->toplevel_request(*bar.b, id, pf::Toplevel_Action::Close);
    // The close event arrives on the victim's connection, so that client is pumped here, not the
    // bar.
    ASSERT_TRUE(other->until([&] { return victim->closed; }));
    // Close is only a request: the window stays listed until its own program destroys it. The
    // roundtrip then makes sure the compositor has handled the destruction.
    victim.reset();  // the program does what it was asked
    other->roundtrip();
    EXPECT_TRUE(testkit::wait_for([&] { return listed_apps(*comp).empty(); }));
    EXPECT_TRUE(bar.until([&] { return bar.b->toplevels(*bar.b).empty(); }));
    EXPECT_FALSE(bar.all<pf::Ev_Toplevels>().empty());
}

TEST(WaylandShell, AnAppletShowsInTheSlotOfAnotherProgramsBar) {
    auto comp = comptest::start_comp();
    ASSERT_TRUE(comp);
    Peer shell;
    ASSERT_TRUE(shell.connect(*comp));
    ASSERT_TRUE(shell.b->caps.has(pf::Cap::Applet_Slots));
    pf::Surface_Desc bar{.kind = pf::Surface_Kind::Layer, .app_id = "tanvo-panel", .size = {800, 30}};
    bar.layer = {.layer = 2, .anchors = {pf::Edge::Top, pf::Edge::Left, pf::Edge::Right}, .exclusive_zone = 30};
    pf::Surface panel = shell.b->surface_create(*shell.b, bar);
    ASSERT_TRUE(shell.configured(panel));
    shell.present(panel);
    // The rectangle is x, y, width, height with a fractional left edge. It spans 10.5 to 110
    // across, which rounds outwards to 10 and 110, so the applet is given a width of 100; 2 to 28
    // down is already whole and stays 26.
    auto slot = shell.b->slot_create(*shell.b, panel, pf::Edge::Top, {10.5f, 2, 99.5f, 26});
    ASSERT_TRUE(slot.ok);
    std::string token;
    // The token comes as an event after the slot is made. It is what ties the applet, on a
    // separate connection, to this slot.
    ASSERT_TRUE(shell.until([&] {
        for (auto& e : shell.all<pf::Ev_Slot>())
            if (e.kind == pf::Slot_Event_Kind::Token) token = e.token;
        return !token.empty();
    })) << comp->log();

    Peer applet;
    ASSERT_TRUE(applet.connect(*comp));
    ASSERT_TRUE(applet.b->caps.has(pf::Cap::Applets));
    // The applet asks for 20 by 20, but the configure checked below carries the slot's size
    // instead.
    pf::Surface a = applet.b->surface_create(
        *applet.b, {.kind = pf::Surface_Kind::Applet, .size = {20, 20}, .applet_token = token});
    ASSERT_NE(a, pf::Surface::None);
    ASSERT_TRUE(applet.configured(a));
    auto conf = applet.all<pf::Ev_Configure>().back();
    EXPECT_EQ(conf.size, (pf::Vec2{100, 26}));  // the slot, rounded outwards
    EXPECT_EQ(conf.edge, pf::Edge::Top);
    applet.present(a);
    // present() has flushed the applet's requests, so pumping the bar alone is enough to hear of
    // the attachment.
    ASSERT_TRUE(shell.until([&] {
        for (auto& e : shell.all<pf::Ev_Slot>())
            if (e.kind == pf::Slot_Event_Kind::Attached) return true;
        return false;
    })) << comp->log();
    for (auto& e : shell.all<pf::Ev_Slot>()) {
        if (e.kind == pf::Slot_Event_Kind::Attached) {
            // Both peers live in the test's process, so the applet's pid is the test's own.
            EXPECT_EQ(e.pid, static_cast<std::uint32_t>(getpid()));
        }
    }

    shell.b->slot_destroy(*shell.b, slot.slot);  // the slot goes: the applet is told
    ASSERT_TRUE(applet.until([&] { return !applet.all<pf::Ev_Close>().empty(); })) << comp->log();
    EXPECT_EQ(applet.all<pf::Ev_Close>()[0].reason, pf::Close_Reason::Compositor);
}

// The importing side, as a dialog of another program does it: zxdg_importer_v2 bound
// on its own registry.
zxdg_importer_v2* bind_importer(comptest::Client& c) {
    zxdg_importer_v2* importer = nullptr;
    // Captures nothing, so it converts to the plain function pointer the listener needs; the
    // result goes out through `data`.
    auto on_global = [](void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
        if (std::strcmp(iface, zxdg_importer_v2_interface.name) == 0)
            *static_cast<zxdg_importer_v2**>(data) =
                static_cast<zxdg_importer_v2*>(wl_registry_bind(reg, name, &zxdg_importer_v2_interface, 1));
    };
    // libwayland keeps a pointer to the listener, not a copy. This one is on the stack, so the
    // registry must be destroyed before the function returns; the bound importer outlives it.
    const wl_registry_listener listener{on_global, [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* reg = wl_display_get_registry(c.display);
    wl_registry_add_listener(reg, &listener, &importer);
    // The globals are announced during this roundtrip. If the importer isn't among them, the
    // result stays null.
    c.roundtrip();
    wl_registry_destroy(reg);
    return importer;
}

TEST(WaylandShell, AnotherProgramParentsItsWindowOnAnExportedOne) {
    auto comp = comptest::start_comp();
    ASSERT_TRUE(comp);
    Peer app;
    ASSERT_TRUE(app.connect(*comp));
    pf::Surface id = app.b->surface_create(*app.b, {.title = "Editor", .app_id = "org.tanvo.Editor"});
    ASSERT_TRUE(app.configured(id));
    app.present(id);
    auto& r = *pf::wayland::surface_at(app.state(), id);
    std::string handle(pf::wayland::export_window(app.state(), r));
    ASSERT_TRUE(handle.starts_with("wayland:") && handle.size() > 8) << handle;
    // The same pointer after a second call shows that the export itself was reused, not just that
    // the text matches.
    auto* exported = r.exported;
    EXPECT_EQ(pf::wayland::export_window(app.state(), r), handle);  // reused
    EXPECT_EQ(r.exported, exported);

    auto other = comptest::connect(*comp);
    ASSERT_TRUE(other);
    zxdg_importer_v2* importer = bind_importer(*other);
    ASSERT_NE(importer, nullptr);
    // The importer takes the bare handle, so the 8 characters of "wayland:" are skipped.
    zxdg_imported_v2* imported = zxdg_importer_v2_import_toplevel(importer, handle.c_str() + 8);
    bool revoked = false;
    // The listener and `revoked` are used by address until `imported` is destroyed, so both must
    // outlive it.
    const zxdg_imported_v2_listener imported_listener{
        [](void* data, zxdg_imported_v2*) { *static_cast<bool*>(data) = true; }};
    zxdg_imported_v2_add_listener(imported, &imported_listener, &revoked);
    auto dialog = comptest::open_window(*other, "org.tanvo.Dialog", 300, 200, false, [&](comptest::Window& w) {
        zxdg_imported_v2_set_parent_of(imported, w.surface);
    });
    ASSERT_TRUE(dialog) << comp->log();
    // A protocol error caused by the import or the parenting would arrive by the end of this
    // roundtrip, so the error is read after it.
    ASSERT_TRUE(other->roundtrip());
    EXPECT_EQ(wl_display_get_error(other->display), 0);
    EXPECT_FALSE(revoked);

    // The compositor took the parent: the desktop's window list says so.
    ASSERT_TRUE(app.until([&] {
        // Both ids start from 0 at each try. Without the check for 0 below, a list with neither
        // window in it would pass, as 0 equals 0.
        std::uint64_t editor = 0, parent = 0;
        for (auto& t : app.b->toplevels(*app.b)) {
            if (t.app_id == "org.tanvo.Editor") editor = t.id;
            if (t.app_id == "org.tanvo.Dialog") parent = t.parent;
        }
        return editor != 0 && parent == editor;
    })) << comp->log();

    app.b->surface_destroy(*app.b, id);  // revokes the export
    // The revocation is sent to the importing client, so that connection is the one pumped.
    EXPECT_TRUE(other->until([&] { return revoked; }));
    zxdg_imported_v2_destroy(imported);
    zxdg_importer_v2_destroy(importer);
}

}  // namespace

}  // namespace wayland_shell_test

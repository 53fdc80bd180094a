// The desktop's windows and workspaces against the scripted server: the lists the
// toolkit reads, one change event per batch, and the requests made on them.
#include "ext-workspace-v1-server-protocol.h"
#include "platform/tests/wl_fixture.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

namespace {

using namespace wltest;
using testkit::Wl_Server_Object;
using testkit::Wl_Server_State;

// Offers the window and workspace managers plus three screens, TEST-1 to TEST-3. Helpers send
// events from the server side and then settle, so that the client has handled them before a test
// reads its lists.
struct Desktop : Client {
    // The version is a parameter so that a test can offer an older window manager global and see
    // which requests are held back.
    void open(std::uint32_t toplevel_version = 3) {
        start({.globals = {{&zwlr_foreign_toplevel_manager_v1_interface, toplevel_version},
                           {&ext_workspace_manager_v1_interface, 1}}});
        // Screens are added between start() and init(), so the client finds them as it connects.
        server.run([](auto& s) {
            for (int i = 1; i <= 3; ++i) s.add_output({.name = "TEST-" + std::to_string(i)});
        });
        auto r = b->init(*b);
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(b->caps.has(Cap::Toplevels));
        ASSERT_TRUE(b->caps.has(Cap::Workspaces));
        settle();
        // Counts in the tests start from here, without the events of starting up.
        log.clear();
    }
    // Counts from zero: output(s, 0) is TEST-1. The resource is the client's own binding of the
    // screen, so it exists only once the client has connected.
    static wl_resource* output(Wl_Server_State& s, int n) {
        return s.outputs[static_cast<std::size_t>(n)]->resources[0];
    }
    static void states(wl_resource* handle, std::initializer_list<std::uint32_t> v) {
        wl_array a;
        wl_array_init(&a);
        // wl_array_add grows the array and returns the new slot. Sending writes the contents to
        // the connection, so the array can be released straight after.
        for (auto x : v) *static_cast<std::uint32_t*>(wl_array_add(&a, sizeof x)) = x;
        zwlr_foreign_toplevel_handle_v1_send_state(handle, &a);
        wl_array_release(&a);
    }
    // Announces a window; fn fills it in before done.
    Wl_Server_Object* announce(const std::function<void(Wl_Server_State&, wl_resource*)>& fn) {
        // The server's record stays readable after the window has closed; a test reads the
        // client's "destroy" from it.
        Wl_Server_Object* h = nullptr;
        server.run([&](auto& s) {
            auto* mgr = s.object("zwlr_foreign_toplevel_manager_v1");
            // The handle takes the manager's version, which decides what the client may ask of it.
            h = s.create(&zwlr_foreign_toplevel_handle_v1_interface, mgr->version);
            // This event introduces the handle to the client, so it must come before any that
            // describe the window.
            zwlr_foreign_toplevel_manager_v1_send_toplevel(mgr->resource, h->resource);
            fn(s, h->resource);
            zwlr_foreign_toplevel_handle_v1_send_done(h->resource);
        });
        settle();
        return h;
    }
    // Sends no done of its own: the caller decides whether the changes are completed or left
    // pending.
    void batch(const std::function<void(Wl_Server_State&)>& fn) {
        server.run(fn);
        settle();
    }
    std::vector<std::string> names(std::span<const std::string_view> v) { return {v.begin(), v.end()}; }
};
using WaylandDesktop = Desktop;

TEST_F(WaylandDesktop, AWindowIsListedWithItsScreensAfterDone) {
    open();
    auto* h = announce([](auto& s, wl_resource* r) {
        zwlr_foreign_toplevel_handle_v1_send_title(r, "Notes");
        zwlr_foreign_toplevel_handle_v1_send_app_id(r, "org.tanvo.Notes");
        zwlr_foreign_toplevel_handle_v1_send_output_enter(r, output(s, 0));
        zwlr_foreign_toplevel_handle_v1_send_output_enter(r, output(s, 1));
        // Entering the same screen twice must not list it twice.
        zwlr_foreign_toplevel_handle_v1_send_output_enter(r, output(s, 1));
        // State 2 is activated.
        states(r, {2});
    });
    // Several events came before done, yet they make one change event.
    EXPECT_EQ(log.count<Ev_Toplevels>(), 1u);
    auto list = b->toplevels(*b);
    ASSERT_EQ(list.size(), 1u);
    // The id is the backend's own count starting at 1; handle is the protocol's object id.
    EXPECT_EQ(list[0].id, 1u);
    EXPECT_EQ(list[0].handle, h->id);
    EXPECT_EQ(list[0].title, "Notes");
    EXPECT_EQ(list[0].app_id, "org.tanvo.Notes");
    EXPECT_EQ(names(list[0].outputs), (std::vector<std::string>{"TEST-1", "TEST-2"}));
    EXPECT_TRUE(list[0].activated);
    EXPECT_FALSE(list[0].maximized);

    batch([&](auto& s) {
        zwlr_foreign_toplevel_handle_v1_send_output_enter(h->resource, output(s, 2));
        // The list goes from TEST-1, TEST-2 to TEST-1, TEST-2, TEST-3, and removing the first
        // moves TEST-3 into its place.
        zwlr_foreign_toplevel_handle_v1_send_output_leave(h->resource, output(s, 0));  // the last takes its place
        // The array replaces the former states: 0 is maximized, 3 fullscreen, and the unknown 9 is
        // passed over. Activated ends because 2 is no longer in it.
        states(h->resource, {0, 3, 9});
    });
    EXPECT_EQ(log.count<Ev_Toplevels>(), 1u);  // nothing before done
    batch([&](auto&) { zwlr_foreign_toplevel_handle_v1_send_done(h->resource); });
    list = b->toplevels(*b);
    EXPECT_EQ(names(list[0].outputs), (std::vector<std::string>{"TEST-3", "TEST-2"}));
    EXPECT_TRUE(list[0].maximized);
    EXPECT_TRUE(list[0].fullscreen);
    EXPECT_FALSE(list[0].activated);
    EXPECT_FALSE(list[0].minimized);
}

TEST_F(WaylandDesktop, ClosingAParentOrphansItsChildren) {
    open();
    auto* parent = announce([](auto&, wl_resource* r) { zwlr_foreign_toplevel_handle_v1_send_title(r, "main"); });
    // The protocol names the parent by its handle; the list gives the parent's id instead.
    announce([&](auto&, wl_resource* r) { zwlr_foreign_toplevel_handle_v1_send_parent(r, parent->resource); });
    auto list = b->toplevels(*b);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].parent, list[0].id);
    // Closing takes effect without a done.
    batch([&](auto&) { zwlr_foreign_toplevel_handle_v1_send_closed(parent->resource); });
    EXPECT_EQ(parent->requests, (std::vector<std::string>{"destroy"}));
    list = b->toplevels(*b);
    ASSERT_EQ(list.size(), 1u);
    // Ids are not renumbered when a window goes: the child moves to the front of the list but
    // stays 2. Its parent becomes 0, meaning none.
    EXPECT_EQ(list[0].id, 2u);
    EXPECT_EQ(list[0].parent, 0u);
}

TEST_F(WaylandDesktop, RequestsAndRectangles) {
    // Fullscreen requests came with version 2 of the protocol; sending one to a version 1 handle
    // would be a protocol error that ends the connection.
    open(1);
    auto* h = announce([](auto&, wl_resource*) {});
    Surface bar = window({}, 300, 200);
    b->toplevel_request(*b, 1, Toplevel_Action::Fullscreen);  // needs version 2: nothing
    b->toplevel_request(*b, 1, Toplevel_Action::Minimize);
    b->toplevel_request(*b, 1, Toplevel_Action::Activate);
    b->toplevel_request(*b, 1, Toplevel_Action::Close);
    b->toplevel_request(*b, 7, Toplevel_Action::Close);  // unknown
    // Halves round up, so 10.5 becomes 11 and 30.5 becomes 31, while 20.4 becomes 20. Rounding
    // halves to even would give 10 and 30.
    b->toplevel_set_rectangle(*b, 1, bar, {10.5f, 20.4f, 30.5f, 40.5f});
    // The sign is judged after rounding: -0.4 becomes 0 and is sent, whereas -0.6 becomes -1 and
    // is refused.
    b->toplevel_set_rectangle(*b, 1, bar, {0, 0, -0.4f, 10});
    b->toplevel_set_rectangle(*b, 1, bar, {0, 0, -0.6f, 10});  // negative: nothing
    settle();
    std::string surface;
    server.run([&](auto& s) { surface = s.name_of(s.window()->surface); });
    // Eight calls were made and three of them must leave no trace: fullscreen, the unknown id and
    // the negative rectangle.
    ASSERT_EQ(h->requests.size(), 5u);
    EXPECT_EQ(h->requests[0], "set_minimized");
    EXPECT_TRUE(h->requests[1].starts_with("activate wl_seat#"));
    EXPECT_EQ(h->requests[2], "close");
    EXPECT_EQ(h->requests[3], "set_rectangle " + surface + " 11 20 31 41");
    EXPECT_EQ(h->requests[4], "set_rectangle " + surface + " 0 0 0 10");
}

TEST_F(WaylandDesktop, FinishedEmptiesTheList) {
    open();
    announce([](auto&, wl_resource*) {});
    // Announcing the window logged a change already; without this the count below would be 2.
    log.clear();
    batch([](auto& s) {
        zwlr_foreign_toplevel_manager_v1_send_finished(s.object("zwlr_foreign_toplevel_manager_v1")->resource);
    });
    EXPECT_EQ(log.count<Ev_Toplevels>(), 1u);
    EXPECT_TRUE(b->toplevels(*b).empty());
    b->toplevel_request(*b, 1, Toplevel_Action::Close);  // nothing left to ask
}

// A group on the second screen and two workspaces, the first in the group.
struct Workspaces : Desktop {
    // Records kept by the server, filled in by make(); tests send further events on them and read
    // the requests they received.
    Wl_Server_Object *group = nullptr, *one = nullptr, *two = nullptr;
    void make() {
        open();
        batch([&](auto& s) {
            auto* mgr = s.object("ext_workspace_manager_v1")->resource;
            group = s.create(&ext_workspace_group_handle_v1_interface, 1);
            ext_workspace_manager_v1_send_workspace_group(mgr, group->resource);
            ext_workspace_group_handle_v1_send_output_enter(group->resource, output(s, 1));
            // The order of announcement decides the ids: one becomes 1 and two becomes 2.
            one = s.create(&ext_workspace_handle_v1_interface, 1);
            two = s.create(&ext_workspace_handle_v1_interface, 1);
            for (auto* w : {one, two}) ext_workspace_manager_v1_send_workspace(mgr, w->resource);
            ext_workspace_handle_v1_send_id(one->resource, "ws-1");
            ext_workspace_handle_v1_send_name(one->resource, "One");
            wl_array a;
            wl_array_init(&a);
            // Two coordinates are sent, and the list is expected to keep the first, 3.
            for (std::uint32_t v : {3u, 1u}) *static_cast<std::uint32_t*>(wl_array_add(&a, 4)) = v;
            ext_workspace_handle_v1_send_coordinates(one->resource, &a);
            wl_array_release(&a);
            // Workspace state is a set of bits, unlike the array used for windows; 1 is active.
            ext_workspace_handle_v1_send_state(one->resource, 1);
            // Bit 1 allows activating and bit 8 assigning.
            ext_workspace_handle_v1_send_capabilities(one->resource, 1 | 8);
            // Membership is announced by the group. The second workspace is left out, so it has no
            // screens.
            ext_workspace_group_handle_v1_send_workspace_enter(group->resource, one->resource);
            ext_workspace_manager_v1_send_done(mgr);
        });
    }
};
using WaylandWorkspaces = Workspaces;

TEST_F(WaylandWorkspaces, WorkspacesCarryTheirGroupsScreens) {
    make();
    EXPECT_EQ(log.count<Ev_Workspaces>(), 1u);
    auto list = b->workspaces(*b);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 1u);
    EXPECT_EQ(list[0].stable_id, "ws-1");
    EXPECT_EQ(list[0].name, "One");
    EXPECT_EQ(list[0].coordinate, 3);
    EXPECT_EQ(names(list[0].outputs), (std::vector<std::string>{"TEST-2"}));
    EXPECT_TRUE(list[0].active);
    EXPECT_FALSE(list[0].urgent);
    EXPECT_TRUE(list[0].can_activate);
    EXPECT_TRUE(list[0].can_assign);
    EXPECT_EQ(list[1].id, 2u);
    // It was sent no coordinates, which reads as -1.
    EXPECT_EQ(list[1].coordinate, -1);
    EXPECT_TRUE(list[1].outputs.empty());  // in no group
    // The workspace had its screen through the group alone, so it loses it with the group, here
    // without a done.
    batch([&](auto&) { ext_workspace_group_handle_v1_send_removed(group->resource); });
    EXPECT_TRUE(b->workspaces(*b)[0].outputs.empty());
}

TEST_F(WaylandWorkspaces, AssignNeedsAGroupOnThatScreen) {
    make();
    b->workspace_request(*b, 2, Workspace_Action::Assign, "TEST-3");  // no group there: nothing
    b->workspace_request(*b, 9, Workspace_Action::Activate, "");      // unknown
    settle();
    std::vector<std::string> mgr;
    server.run([&](auto& s) { mgr = s.object("ext_workspace_manager_v1")->requests; });
    // A dropped request must not leave a commit behind either.
    EXPECT_TRUE(mgr.empty());
    EXPECT_TRUE(two->requests.empty());
    // The screen's name is turned into the group on that screen, which the request names. This
    // workspace announced no capabilities, and the request is sent all the same.
    b->workspace_request(*b, 2, Workspace_Action::Assign, "TEST-2");
    b->workspace_request(*b, 1, Workspace_Action::Activate, "");
    settle();
    server.run([&](auto& s) { mgr = s.object("ext_workspace_manager_v1")->requests; });
    // Requests on workspaces take effect at a commit to the manager, and one follows each of the
    // two.
    EXPECT_EQ(mgr, (std::vector<std::string>{"commit", "commit"}));
    EXPECT_EQ(two->requests, (std::vector<std::string>{"assign " + Wl_Server_State::name_of(group->resource)}));
    EXPECT_EQ(one->requests, (std::vector<std::string>{"activate"}));
}

TEST_F(WaylandWorkspaces, RemovalAndFinished) {
    make();
    log.clear();
    batch([&](auto& s) {
        ext_workspace_handle_v1_send_removed(one->resource);
        ext_workspace_manager_v1_send_done(s.object("ext_workspace_manager_v1")->resource);
    });
    EXPECT_EQ(one->requests, (std::vector<std::string>{"destroy"}));
    auto list = b->workspaces(*b);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 2u);
    batch([](auto& s) { ext_workspace_manager_v1_send_finished(s.object("ext_workspace_manager_v1")->resource); });
    // One event came from the removal's done, the other from finished, which needs no done.
    EXPECT_EQ(log.count<Ev_Workspaces>(), 2u);
    EXPECT_TRUE(b->workspaces(*b).empty());
    // With the manager finished and the list empty, the id no longer matches a workspace.
    b->workspace_request(*b, 2, Workspace_Action::Activate, "");
}

}  // namespace

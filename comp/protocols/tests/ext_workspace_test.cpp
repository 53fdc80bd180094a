// Workspaces published over ext-workspace-v1 by the headless compositor.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <cstring>
#include <map>
#include "ext-workspace-v1-client-protocol.h"

namespace ext_workspace_test {

using namespace comptest;
using namespace comp;

namespace {

// One announced workspace as the listeners last heard it. Its address is the user data of
// ws_listener, so it is held through a unique_ptr and stays put while the list grows.
struct Ws {
    ext_workspace_handle_v1* h = nullptr;
    std::string id, name;
    std::uint32_t state = 0, caps = 0;
    std::vector<std::uint32_t> coords;
};
// One group as announced. The outputs field is a balance of enter and leave events, and a removed
// group is only marked, so its entry stays in the list.
struct Group {
    ext_workspace_group_handle_v1* g = nullptr;
    int outputs = 0;
    bool removed = false;
};

// Everything one client hears from the workspace manager. The handlers append to ws and groups and
// take nothing out, so a group's index, which the log uses as its name (g0, g1), means the same
// group for the whole test.
struct Watcher {
    std::unique_ptr<Client> client;
    wl_registry* registry = nullptr;
    ext_workspace_manager_v1* mgr = nullptr;
    std::vector<std::unique_ptr<Ws>> ws;
    std::vector<std::unique_ptr<Group>> groups;
    std::vector<std::string> log;  // enter/leave/removed in order
    int dones = 0;
    Ws* by_name(const std::string& n) {
        for (auto& w : ws)
            if (w->name == n) return w.get();
        return nullptr;
    }
    int group_index(ext_workspace_group_handle_v1* g) {
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i]->g == g) return static_cast<int>(i);
        return -1;
    }
};

Ws* ws_of(void* d) { return static_cast<Ws*>(d); }
void ws_id(void* d, ext_workspace_handle_v1*, const char* id) { ws_of(d)->id = id; }
void ws_name(void* d, ext_workspace_handle_v1*, const char* n) { ws_of(d)->name = n; }
// The array's size is in bytes, so dividing by 4 gives the number of 32-bit coordinates: 4 bytes
// make the one-element list that the first test expects.
void ws_coords(void* d, ext_workspace_handle_v1*, wl_array* a) {
    auto* p = static_cast<std::uint32_t*>(a->data);
    ws_of(d)->coords.assign(p, p + a->size / 4);
}
void ws_state(void* d, ext_workspace_handle_v1*, std::uint32_t st) { ws_of(d)->state = st; }
void ws_caps(void* d, ext_workspace_handle_v1*, std::uint32_t c) { ws_of(d)->caps = c; }
// A removed workspace stays in the list with its last values, so by_name can still return it.
void ws_removed(void*, ext_workspace_handle_v1*) {}
const ext_workspace_handle_v1_listener ws_listener = {ws_id, ws_name, ws_coords, ws_state, ws_caps, ws_removed};

// The group handlers get a Group as their data, yet the log and the workspace names belong to the
// Watcher, which they reach through this pointer. It holds one watcher at a time: a second call of
// watch redirects the handlers of the first.
Watcher* g_watch;
// Looks the name up when the event arrives, so a workspace whose name has not been sent by then is
// logged with an empty one, and an unknown handle as "?".
std::string ws_label(ext_workspace_handle_v1* h) {
    for (auto& w : g_watch->ws)
        if (w->h == h) return w->name;
    return "?";
}
void g_caps(void*, ext_workspace_group_handle_v1*, std::uint32_t) {}
void g_out_enter(void* d, ext_workspace_group_handle_v1*, wl_output*) { ++static_cast<Group*>(d)->outputs; }
void g_out_leave(void* d, ext_workspace_group_handle_v1*, wl_output*) { --static_cast<Group*>(d)->outputs; }
void g_ws_enter(void*, ext_workspace_group_handle_v1* g, ext_workspace_handle_v1* h) {
    g_watch->log.push_back("enter " + ws_label(h) + " g" + std::to_string(g_watch->group_index(g)));
}
void g_ws_leave(void*, ext_workspace_group_handle_v1* g, ext_workspace_handle_v1* h) {
    g_watch->log.push_back("leave " + ws_label(h) + " g" + std::to_string(g_watch->group_index(g)));
}
void g_removed(void* d, ext_workspace_group_handle_v1* g) {
    static_cast<Group*>(d)->removed = true;
    g_watch->log.push_back("removed g" + std::to_string(g_watch->group_index(g)));
}
const ext_workspace_group_handle_v1_listener group_listener = {g_caps,     g_out_enter, g_out_leave,
                                                               g_ws_enter, g_ws_leave,  g_removed};

// The listener is added inside the handler that announces the group, before control returns to the
// dispatcher, so the group's own first events are not lost. m_ws does the same for workspaces.
void m_group(void* d, ext_workspace_manager_v1*, ext_workspace_group_handle_v1* g) {
    auto* w = static_cast<Watcher*>(d);
    w->groups.push_back(std::make_unique<Group>());
    w->groups.back()->g = g;
    ext_workspace_group_handle_v1_add_listener(g, &group_listener, w->groups.back().get());
}
void m_ws(void* d, ext_workspace_manager_v1*, ext_workspace_handle_v1* h) {
    auto* w = static_cast<Watcher*>(d);
    w->ws.push_back(std::make_unique<Ws>());
    w->ws.back()->h = h;
    ext_workspace_handle_v1_add_listener(h, &ws_listener, w->ws.back().get());
}
// Counts finished batches of events. The other handlers store each value as it arrives and do not
// wait for this one.
void m_done(void* d, ext_workspace_manager_v1*) { ++static_cast<Watcher*>(d)->dones; }
void m_finished(void*, ext_workspace_manager_v1*) {}
const ext_workspace_manager_v1_listener mgr_listener = {m_group, m_ws, m_done, m_finished};

void on_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* w = static_cast<Watcher*>(data);
    if (std::strcmp(iface, ext_workspace_manager_v1_interface.name) == 0) {
        w->mgr = static_cast<ext_workspace_manager_v1*>(wl_registry_bind(reg, name, &ext_workspace_manager_v1_interface, 1));
        ext_workspace_manager_v1_add_listener(w->mgr, &mgr_listener, w);
    }
}
void on_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener reg_listener = {on_global, on_remove};

// Sets g_watch before any event can arrive, then binds in two steps: the roundtrip delivers the
// globals, from which on_global binds the manager, and the wait for a first done lets the initial
// groups and workspaces come in. Returns null if the connection fails or no manager is offered.
std::unique_ptr<Watcher> watch(const Comp& c) {
    auto w = std::make_unique<Watcher>();
    g_watch = w.get();
    w->client = connect(c);
    if (!w->client) return nullptr;
    w->registry = wl_display_get_registry(w->client->display);
    wl_registry_add_listener(w->registry, &reg_listener, w.get());
    if (!w->client->roundtrip() || !w->mgr) return nullptr;
    w->client->until([&] { return w->dones > 0; });
    return w;
}

std::string command(int fd, const std::string& text) {
    send_frame(fd, ZVO_MSG_COMMAND, text);
    auto f = read_frame(fd);
    return f ? f->payload : "";
}

// Bits of the protocol's workspace state, which is a mask: tests for equality also demand that no
// other bit is set.
constexpr std::uint32_t active = 1, hidden = 4;

}  // namespace

TEST(ExtWorkspace, PublishesEveryWorkspaceAndAppliesOnCommit) {
    auto c = start_comp({.stand_in_locker = true});
    ASSERT_TRUE(c);
    auto w = watch(*c);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->groups.size(), 1u);
    EXPECT_EQ(w->groups[0]->outputs, 1) << "the group names the output the client bound";
    ASSERT_GE(w->ws.size(), 9u);
    Ws* one = w->by_name("1");
    Ws* three = w->by_name("3");
    ASSERT_TRUE(one && three);
    EXPECT_EQ(one->id, "tanvo-workspace-1");
    EXPECT_EQ(one->coords, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(one->caps, 9u);
    EXPECT_EQ(one->state, active);
    EXPECT_EQ(three->state, hidden) << "empty, not shown and named by its number";
    // As many enter events as workspaces, so none is announced without a group, provided none
    // enters twice.
    EXPECT_EQ(std::count_if(w->log.begin(), w->log.end(), [](auto& l) { return l.starts_with("enter"); }),
              static_cast<long>(w->ws.size()));

    // Requests without a commit apply nothing; a commit applies every queued one in order.
    ext_workspace_handle_v1_activate(three->h);
    ASSERT_TRUE(w->client->roundtrip());
    // The predicate cannot come true, so this only passes time while events are handled, giving a
    // wrongly applied request the chance to show up in the state.
    w->client->until([] { return false; }, 200);
    EXPECT_EQ(three->state, hidden);
    Ws* four = w->by_name("4");
    ext_workspace_handle_v1_activate(four->h);
    // The queue now holds three, from before, and then four. Applied in that order, they leave
    // four as the active one.
    ext_workspace_manager_v1_commit(w->mgr);
    ASSERT_TRUE(w->client->until([&] { return four->state & active; }));
    EXPECT_FALSE(three->state & active) << "three came first, four last";
    EXPECT_FALSE(one->state & active);
    Conn conn = dial(*c);
    // Asks over IPC as well, so that the compositor's own view is checked and not just what the
    // protocol reports.
    Json ws(query(conn.fd, ZVO_MSG_GET_WORKSPACES));
    bool four_focused = false;
    std::size_t i, n;
    yyjson_val* x;
    yyjson_arr_foreach(ws.root(), i, n, x) if (num(x, "num") == 4) four_focused = boolean(x, "focused");
    EXPECT_TRUE(four_focused);

    // Locked: a commit discards what was queued.
    auto cl = lock_and_take_locker(*c);
    ASSERT_TRUE(cl && cl->lock_mgr) << c->log();
    auto lock = lock_session(*cl);
    lock->cover_outputs();
    ASSERT_TRUE(cl->until([&] { return lock->locked; }));
    ext_workspace_handle_v1_activate(one->h);
    ext_workspace_manager_v1_commit(w->mgr);
    w->client->until([] { return false; }, 300);
    EXPECT_FALSE(one->state & active);
    lock->unlock();
    // This commit comes with no new request after the unlock: had the one for workspace 1 stayed
    // queued while locked, it would take effect here.
    ext_workspace_manager_v1_commit(w->mgr);
    w->client->until([] { return false; }, 300);
    EXPECT_FALSE(one->state & active) << "the discarded request does not come back";
}

TEST(ExtWorkspace, ADisabledOutputsGroupGoesAndItsWorkspacesMove) {
    auto c = start_comp({.outputs = 2});
    ASSERT_TRUE(c);
    auto w = watch(*c);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->groups.size(), 2u);
    Conn conn = dial(*c);
    Json outs(query(conn.fd, ZVO_MSG_GET_OUTPUTS));
    std::string second;
    std::size_t i, n;
    yyjson_val* o;
    // With two outputs, the one without focus is the one to disable.
    yyjson_arr_foreach(outs.root(), i, n, o) if (!boolean(o, "focused")) second = str(o, "name");
    ASSERT_FALSE(second.empty());
    // Marks the end of the initial enter events, so that only what follows the disabling is
    // examined.
    const std::size_t before = w->log.size();
    EXPECT_EQ(command(conn.fd, "output " + second + " disable"), "{\"success\":true}");
    // The order in which the groups were announced says nothing about which output each stands
    // for, so either may be the one that goes.
    ASSERT_TRUE(w->client->until([&] { return w->groups[0]->removed || w->groups[1]->removed; })) << c->log();
    std::vector<std::string> after(w->log.begin() + static_cast<long>(before), w->log.end());
    const int gone = w->groups[0]->removed ? 0 : 1, kept = 1 - gone;
    bool moved = false;
    // Stops one entry early because each leave is compared with the entry right after it.
    for (std::size_t k = 0; k + 1 < after.size(); ++k)
        if (after[k].starts_with("leave") && after[k].ends_with("g" + std::to_string(gone))) {
            // The name starts after the six characters of "leave " and runs to the next space: in
            // "leave 3 g1" the space is at 7, so one character, "3", is taken.
            const std::string name = after[k].substr(6, after[k].find(' ', 6) - 6);
            EXPECT_EQ(after[k + 1], "enter " + name + " g" + std::to_string(kept)) << "leave comes before enter";
            moved = true;
        }
    EXPECT_TRUE(moved) << testing::PrintToString(after);
    // The group goes last, once its workspaces have left it.
    EXPECT_EQ(after.back(), "removed g" + std::to_string(gone)) << testing::PrintToString(after);
}

}  // namespace ext_workspace_test

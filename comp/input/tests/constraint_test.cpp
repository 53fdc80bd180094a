// Pointer constraints on the headless compositor: a lock holds the pointer while
// relative motion still reaches the client, a lock waits for keyboard focus, a lock
// with a cursor hint leaves the pointer there when it goes, and a confinement holds the
// pointer in its region until the keyboard leaves.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "relative-pointer-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <cstring>
#include <utility>

using namespace comptest;
using namespace comp;

namespace {

// Plays a Wayland client against a headless compositor to check pointer locks and confinements.
// Each test opens two windows at fixed places, moves the pointer with a virtual device and shifts
// keyboard focus over IPC. The registry callback fills Globals, and the protocol listeners write
// what the compositor reports into small state structs that the tests poll. Those structs live on
// the test's stack, and callbacks run only while the client dispatches, in until or roundtrip.
struct Globals {
    zwp_pointer_constraints_v1* constraints = nullptr;
    zwp_relative_pointer_manager_v1* relative = nullptr;
};
// Called once per advertised global during the first roundtrip. A protocol the compositor lacks
// leaves its pointer null, which the tests assert against before using it.
void global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (!std::strcmp(iface, zwp_pointer_constraints_v1_interface.name))
        g->constraints = static_cast<zwp_pointer_constraints_v1*>(
            wl_registry_bind(reg, name, &zwp_pointer_constraints_v1_interface, 1));
    else if (!std::strcmp(iface, zwp_relative_pointer_manager_v1_interface.name))
        g->relative = static_cast<zwp_relative_pointer_manager_v1*>(
            wl_registry_bind(reg, name, &zwp_relative_pointer_manager_v1_interface, 1));
}
// Does nothing but has to exist: libwayland aborts when an event arrives for a null listener
// entry.
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry = {global, global_remove};

struct Lock_State {
    bool locked = false;
    int activations = 0;
};
void on_locked(void* data, zwp_locked_pointer_v1*) {
    auto* l = static_cast<Lock_State*>(data);
    l->locked = true;
    ++l->activations;
}
void on_unlocked(void* data, zwp_locked_pointer_v1*) {
    static_cast<Lock_State*>(data)->locked = false;
}
const zwp_locked_pointer_v1_listener lock_listener = {on_locked, on_unlocked};

// The deltas are summed, so a test can wait for a total however many events the motion is split
// into.
struct Relative {
    double dx = 0, dy = 0;
};
// Takes the accelerated deltas and ignores the timestamps and the unaccelerated pair.
void on_relative(void* data, zwp_relative_pointer_v1*, std::uint32_t, std::uint32_t, wl_fixed_t dx, wl_fixed_t dy,
                 wl_fixed_t, wl_fixed_t) {
    auto* r = static_cast<Relative*>(data);
    r->dx += wl_fixed_to_double(dx);
    r->dy += wl_fixed_to_double(dy);
}
const zwp_relative_pointer_v1_listener relative_listener = {on_relative};

}  // namespace

TEST(PointerConstraints, ALockWaitsForTheKeyboardHoldsThePointerAndLeavesItAtTheHint) {
    auto comp = start_comp();
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto cl = connect(*comp);
    Globals g;
    wl_registry_add_listener(wl_display_get_registry(cl->display), &registry, &g);
    cl->roundtrip();
    ASSERT_TRUE(g.constraints && g.relative);
    auto game = open_window(*cl, "game.app", 400, 300);
    game->draw(400, 300);
    const std::string game_id = window_id(conn.fd, "game.app");
    ASSERT_EQ(run(conn.fd, "position " + game_id + " 100 100"), ok);
    auto other = open_window(*cl, "other.app", 200, 100);
    other->draw(200, 100);
    const std::string other_id = window_id(conn.fd, "other.app");
    ASSERT_EQ(run(conn.fd, "position " + other_id + " 600 100"), ok);
    // The window opened last has the keyboard. Waiting for that matters: the check below that the
    // lock stays inactive would mean nothing if the game still had it.
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == other->surface; }));

    auto ptr = virtual_pointer(*cl, cl->outputs.at(0).width, cl->outputs.at(0).height);
    // The game sits at (100, 100) and is 400 × 300, so this is (200, 150) inside it and clear of
    // the other window, which starts at x = 600.
    ptr->move_to(300, 250);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == game->surface; }));
    Lock_State lock;
    // A null region stands for the whole surface. A persistent lock outlives a deactivation and
    // can become active again, where a oneshot one would be spent.
    auto* locked = zwp_pointer_constraints_v1_lock_pointer(g.constraints, game->surface, cl->pointer, nullptr,
                                                           ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    zwp_locked_pointer_v1_add_listener(locked, &lock_listener, &lock);
    // There is no event to wait for when nothing should happen. The first roundtrip makes sure the
    // request was handled, the second gives a wrongly sent locked event time to arrive.
    cl->roundtrip();
    cl->roundtrip();
    EXPECT_FALSE(lock.locked) << "not active while another window has the keyboard";

    ASSERT_EQ(run(conn.fd, "focus " + game_id), ok);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == game->surface; }));
    ptr->move_to(302, 252);  // the pointer focus is re-evaluated with the keyboard on the game
    ASSERT_TRUE(cl->until([&] { return lock.locked; }));

    Relative rel;
    // Created only now, so the moves that set up the lock do not count and the sums start at 0.
    auto* rp = zwp_relative_pointer_manager_v1_get_relative_pointer(g.relative, cl->pointer);
    zwp_relative_pointer_v1_add_listener(rp, &relative_listener, &rel);
    cl->roundtrip();
    // The position while locked, about (202, 152) in the window; it must not change although the
    // device moves.
    const double x0 = cl->ptr_x, y0 = cl->ptr_y;
    zwlr_virtual_pointer_v1_motion(ptr->ptr, ptr->time++, wl_fixed_from_int(40), wl_fixed_from_int(30));
    zwlr_virtual_pointer_v1_frame(ptr->ptr);
    // Both deltas come in one event, so once dx has reached 40 dy is complete too. Whole numbers
    // convert to wl_fixed and back without loss, which allows the exact comparison with 30.
    ASSERT_TRUE(cl->until([&] { return rel.dx >= 40; }));
    EXPECT_EQ(rel.dy, 30);
    EXPECT_EQ(cl->ptr_x, x0) << "the pointer stays put";
    EXPECT_EQ(cl->ptr_y, y0);

    // The lock goes with a hint: the pointer is left at the hinted spot in the window.
    zwp_locked_pointer_v1_set_cursor_position_hint(locked, wl_fixed_from_int(10), wl_fixed_from_int(20));
    // The hint is pending surface state and takes effect only with a commit, so this has to come
    // before the lock is destroyed.
    wl_surface_commit(game->surface);
    cl->roundtrip();
    zwp_locked_pointer_v1_destroy(locked);
    cl->roundtrip();
    // A small motion makes the compositor report where the pointer now is. From the hint at (10,
    // 20), one pixel to the right gives the (11, 20) expected below; without the hint it would be
    // near (203, 152).
    zwlr_virtual_pointer_v1_motion(ptr->ptr, ptr->time++, wl_fixed_from_int(1), wl_fixed_from_int(0));
    zwlr_virtual_pointer_v1_frame(ptr->ptr);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_x != x0; }));
    EXPECT_NEAR(cl->ptr_x, 11, 0.5);
    EXPECT_NEAR(cl->ptr_y, 20, 0.5);
    zwp_relative_pointer_v1_destroy(rp);
}

namespace {

// Follows the compositor's events in both directions, so a test can wait for the confinement to
// begin and to end.
struct Confine_State {
    bool confined = false;
};
void on_confined(void* data, zwp_confined_pointer_v1*) {
    static_cast<Confine_State*>(data)->confined = true;
}
void on_unconfined(void* data, zwp_confined_pointer_v1*) {
    static_cast<Confine_State*>(data)->confined = false;
}
const zwp_confined_pointer_v1_listener confine_listener = {on_confined, on_unconfined};

}  // namespace

TEST(PointerConstraints, AConfinementKeepsThePointerInItsRegionUntilTheKeyboardLeaves) {
    auto comp = start_comp();
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto cl = connect(*comp);
    Globals g;
    wl_registry_add_listener(wl_display_get_registry(cl->display), &registry, &g);
    cl->roundtrip();
    ASSERT_TRUE(g.constraints);
    auto paint = open_window(*cl, "paint.app", 400, 300);
    paint->draw(400, 300);
    const std::string paint_id = window_id(conn.fd, "paint.app");
    ASSERT_EQ(run(conn.fd, "position " + paint_id + " 100 100"), ok);
    auto other = open_window(*cl, "other.app", 200, 100);
    other->draw(200, 100);
    const std::string other_id = window_id(conn.fd, "other.app");
    ASSERT_EQ(run(conn.fd, "position " + other_id + " 700 100"), ok);
    // Opening the second window took the keyboard away, and a confinement is active only while its
    // window has it.
    ASSERT_EQ(run(conn.fd, "focus " + paint_id), ok);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == paint->surface; }));

    auto ptr = virtual_pointer(*cl, cl->outputs.at(0).width, cl->outputs.at(0).height);
    // (50, 50) inside the window, which is already within the 100 × 80 region, so nothing but the
    // keyboard decides whether the confinement starts.
    ptr->move_to(150, 150);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == paint->surface; }));
    // Confined to the window's top-left 100 × 80.
    wl_region* region = wl_compositor_create_region(cl->compositor);
    // Region coordinates are relative to the surface; in the layout this covers x from 100 to 200
    // and y from 100 to 180.
    wl_region_add(region, 0, 0, 100, 80);
    Confine_State confine;
    auto* confined = zwp_pointer_constraints_v1_confine_pointer(g.constraints, paint->surface, cl->pointer, region,
                                                                ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    // Requests are handled in order, so the confine request has used the region before this one
    // removes it.
    wl_region_destroy(region);
    zwp_confined_pointer_v1_add_listener(confined, &confine_listener, &confine);
    ASSERT_TRUE(cl->until([&] { return confine.confined; })) << "the window has the keyboard: active at once";

    // Unconfined, this would lead from (50, 50) to (550, 450), beyond the region and the 400 × 300
    // window alike.
    zwlr_virtual_pointer_v1_motion(ptr->ptr, ptr->time++, wl_fixed_from_int(500), wl_fixed_from_int(400));
    zwlr_virtual_pointer_v1_frame(ptr->ptr);
    // Proves that the pointer moved at all: it began at (50, 50), which would already satisfy the
    // upper bounds checked below.
    ASSERT_TRUE(cl->until([&] { return cl->ptr_x > 90 && cl->ptr_y > 70; }));
    // Lets any further motion arrive first, so the bounds are checked against the final position.
    cl->roundtrip();
    EXPECT_LT(cl->ptr_x, 100) << "held at the region's right edge";
    EXPECT_LT(cl->ptr_y, 80) << "and at its bottom";
    EXPECT_EQ(cl->ptr_focus, paint->surface);

    // Only the keyboard moves; the pointer stays over this window, so losing focus alone has to
    // end the confinement.
    ASSERT_EQ(run(conn.fd, "focus " + other_id), ok);
    ASSERT_TRUE(cl->until([&] { return !confine.confined; })) << "the keyboard left: no longer confined";
    // From just under 100 this reaches just under 250: past the old edge and the 200 waited for,
    // but still inside the 400 px wide window.
    zwlr_virtual_pointer_v1_motion(ptr->ptr, ptr->time++, wl_fixed_from_int(150), wl_fixed_from_int(0));
    zwlr_virtual_pointer_v1_frame(ptr->ptr);
    EXPECT_TRUE(cl->until([&] { return cl->ptr_x > 200; })) << "the pointer moves freely in the window";
    zwp_confined_pointer_v1_destroy(confined);
}

// A client drag on the headless compositor: the pointer shows what a drop would do as
// soon as the target answers, without the pointer moving.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>
#include <cstring>

namespace drag_test {

using namespace comptest;
using namespace comp;

namespace {

// State shared between the data-device callbacks, which write it, and the test body, which polls
// it. The listeners get its address as user data, so it has to stay in place while events are
// dispatched.
struct Dnd {
    wl_data_device_manager* manager = nullptr;
    wl_data_device* device = nullptr;
    wl_data_offer* offer = nullptr;  // of the drag over the target
    wl_surface* over = nullptr;      // the surface the drag entered last
    // An accept has to quote the serial of the enter it answers, so dd_enter saves it together
    // with the offer.
    std::uint32_t enter_serial = 0;
};

// Bound at version 3, the first in which sources and offers can name drag actions; both
// set_actions requests below depend on it.
void global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    if (!std::strcmp(iface, wl_data_device_manager_interface.name))
        static_cast<Dnd*>(data)->manager =
            static_cast<wl_data_device_manager*>(wl_registry_bind(reg, name, &wl_data_device_manager_interface, 3));
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry = {global, global_remove};

void offer_mime(void*, wl_data_offer*, const char*) {}
void offer_actions(void*, wl_data_offer*, std::uint32_t) {}
void offer_action(void*, wl_data_offer*, std::uint32_t) {}
const wl_data_offer_listener offer_listener = {offer_mime, offer_actions, offer_action};

// The new offer's mime types follow straight after this event, so the listener must be attached
// here. Which offer belongs to the drag is learned only in dd_enter, because clipboard offers are
// announced the same way.
void dd_offer(void*, wl_data_device*, wl_data_offer* offer) {
    wl_data_offer_add_listener(offer, &offer_listener, nullptr);
}
void dd_enter(void* data, wl_data_device*, std::uint32_t serial, wl_surface* surface, wl_fixed_t, wl_fixed_t,
              wl_data_offer* offer) {
    auto* d = static_cast<Dnd*>(data);
    d->over = surface;
    d->offer = offer;
    d->enter_serial = serial;
}
// Clearing both pointers keeps a wait for the next surface from being met by the one just left.
void dd_leave(void* data, wl_data_device*) {
    auto* d = static_cast<Dnd*>(data);
    d->over = nullptr;
    d->offer = nullptr;
}
void dd_motion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void dd_drop(void*, wl_data_device*) {}
void dd_selection(void*, wl_data_device*, wl_data_offer*) {}
const wl_data_device_listener device_listener = {dd_offer, dd_enter, dd_leave, dd_motion, dd_drop, dd_selection};

void src_target(void*, wl_data_source*, const char*) {}
// The receiver owns the descriptor. Closing it without writing gives the reading side an end of
// file.
void src_send(void*, wl_data_source*, const char*, std::int32_t fd) {
    close(fd);
}
void src_cancelled(void*, wl_data_source* s) {
    wl_data_source_destroy(s);
}
void src_drop(void*, wl_data_source*) {}
void src_finished(void*, wl_data_source*) {}
void src_action(void*, wl_data_source*, std::uint32_t) {}
const wl_data_source_listener source_listener = {src_target, src_send,     src_cancelled,
                                                 src_drop,   src_finished, src_action};

// Asks the compositor afresh on every call, so it can be polled inside wait_for.
std::string cursor_name(int fd) {
    Json p(query(fd, ZVO_MSG_GET_POINTER));
    return str(p.root(), "cursor");
}

}  // namespace

TEST(Drag, ThePointerShowsTheDropActionTheTargetChose) {
    auto comp = start_comp();
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto cl = connect(*comp);
    Dnd d;
    // The roundtrip delivers the globals, so manager is set, or known to be absent, before it is
    // used.
    wl_registry_add_listener(wl_display_get_registry(cl->display), &registry, &d);
    cl->roundtrip();
    ASSERT_TRUE(d.manager);
    d.device = wl_data_device_manager_get_data_device(d.manager, cl->seat);
    wl_data_device_add_listener(d.device, &device_listener, &d);
    auto from = open_window(*cl, "from.app", 300, 200);
    from->draw(300, 200);
    ASSERT_EQ(run(conn.fd, "position " + window_id(conn.fd, "from.app") + " 50 100"), ok);
    auto to = open_window(*cl, "to.app", 300, 200);
    to->draw(300, 200);
    ASSERT_EQ(run(conn.fd, "position " + window_id(conn.fd, "to.app") + " 600 100"), ok);

    auto ptr = virtual_pointer(*cl, cl->outputs.at(0).width, cl->outputs.at(0).height);
    // At 50,100 and 300 wide, the first window spans x 50 to 350; the second, at 600, spans 600 to
    // 900. So 200 and 210 lie over the first and 750 over the second.
    ptr->move_to(200, 200);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == from->surface; }));
    ptr->button(BTN_LEFT, true);
    // start_drag has to quote the serial of the press that holds the pointer, so the press must
    // have arrived before last_serial is read.
    ASSERT_TRUE(cl->until([&] { return !cl->buttons.empty(); }));
    wl_data_source* source = wl_data_device_manager_create_data_source(d.manager);
    wl_data_source_add_listener(source, &source_listener, nullptr);
    wl_data_source_offer(source, "text/plain");
    // Copy and ask are offered, but not move. The actions must be set before the drag starts; the
    // protocol forbids it afterwards.
    wl_data_source_set_actions(source, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY | WL_DATA_DEVICE_MANAGER_DND_ACTION_ASK);
    wl_data_device_start_drag(d.device, source, from->surface, nullptr, cl->last_serial);
    cl->roundtrip();
    ptr->move_to(210, 205);
    ASSERT_TRUE(cl->until([&] { return d.over == from->surface; }));
    // The IPC socket and the Wayland connection have no common order, so the cursor is polled
    // instead of compared once.
    EXPECT_TRUE(testkit::wait_for([&] { return cursor_name(conn.fd) == "no-drop"; }))
        << cursor_name(conn.fd) << ": nothing accepts the drop yet";

    ptr->move_to(750, 200);
    ASSERT_TRUE(cl->until([&] { return d.over == to->surface && d.offer; }));
    // The target answers after the pointer stopped: the pointer follows the answer.
    wl_data_offer_accept(d.offer, d.enter_serial, "text/plain");
    // The source allows copy and ask, the target only copy, so copy is what they share.
    wl_data_offer_set_actions(d.offer, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
    cl->roundtrip();
    EXPECT_TRUE(testkit::wait_for([&] { return cursor_name(conn.fd) == "copy"; })) << cursor_name(conn.fd);
    // Same offer, no motion: the target now allows only ask, which the source offers too.
    wl_data_offer_set_actions(d.offer, WL_DATA_DEVICE_MANAGER_DND_ACTION_ASK, WL_DATA_DEVICE_MANAGER_DND_ACTION_ASK);
    cl->roundtrip();
    EXPECT_TRUE(testkit::wait_for([&] { return cursor_name(conn.fd) == "dnd-ask"; })) << cursor_name(conn.fd);
    // A null type withdraws the acceptance. The ask action still stands, so this shows that an
    // agreed action alone does not permit a drop.
    wl_data_offer_accept(d.offer, d.enter_serial, nullptr);
    cl->roundtrip();
    EXPECT_TRUE(testkit::wait_for([&] { return cursor_name(conn.fd) == "no-drop"; })) << cursor_name(conn.fd);

    ptr->button(BTN_LEFT, false);
    // The drag must be over in the compositor before its device and manager are given up.
    EXPECT_TRUE(testkit::wait_for([&] {
        Json p(query(conn.fd, ZVO_MSG_GET_POINTER));
        return !boolean(p.root(), "dragging");
    }));
    wl_data_device_release(d.device);
    wl_data_device_manager_destroy(d.manager);
}

}  // namespace drag_test

// The generated protocol tables against wayland-scanner's: names, versions,
// signatures and argument interfaces must agree for every message the backend keeps.
#include <gtest/gtest.h>

#include <wayland-server-protocol.h>
#include <string>

#include "cursor-shape-v1-server-protocol.h"
#include "ext-background-effect-v1-server-protocol.h"
#include "ext-session-lock-v1-server-protocol.h"
#include "ext-workspace-v1-server-protocol.h"
#include "idle-inhibit-unstable-v1-server-protocol.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-server-protocol.h"
#include "platform/wayland/wl/protocols.hpp"
#include "tablet-v2-server-protocol.h"
#include "tanvo-applet-v1-server-protocol.h"
#include "tanvo-backdrop-v1-server-protocol.h"
#include "text-input-unstable-v3-server-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace {

namespace wl = platform::wayland::wl;

// Compares wl_interface tables message by message and gathers the differences as text, so an empty
// string means agreement and a failure lists all that was found in one go. The first test runs it
// over the requests and events of each pair of tables; there the backend's table may lag behind
// wayland-scanner's, with a lower version, fewer messages at the end or argument interfaces left
// out, but may not go beyond it. The second test pins exact versions and counts for some
// interfaces, which the first would not notice shrinking.
std::string compare_messages(const char* what, const wl_message* ours, int our_count, const wl_message* theirs,
                             int their_count) {
    std::string out;
    if (our_count > their_count) out += std::string(what) + ": more messages than the protocol; ";
    // A message's index is its opcode on the wire, so messages are compared by position and not
    // looked up by name. One missing from the middle shifts the rest and shows up as a run of name
    // mismatches. Only the part both tables have is walked; a surplus of ours was noted above.
    for (int i = 0; i < our_count && i < their_count; ++i) {
        const wl_message& a = ours[i];
        const wl_message& b = theirs[i];
        // Gives a prefix such as "request[0] destroy", so each difference can be traced to its
        // message.
        std::string at = std::string(what) + "[" + std::to_string(i) + "] " + a.name;
        if (std::string(a.name) != b.name) out += at + ": name " + b.name + "; ";
        // The signature holds more than the argument types: leading digits give the version that
        // brought the message and '?' marks an argument that may be null. Comparing the whole
        // string checks these too.
        if (std::string(a.signature) != b.signature)
            out += at + ": signature " + a.signature + " vs " + b.signature + "; ";
        int args = 0;
        // Counts the arguments by skipping the version digits and the '?' marks. For "2u?o" the 2
        // and the '?' are passed over and u and o are counted, giving 2, the number of entries in
        // types.
        for (const char* c = a.signature; *c; ++c)
            if (*c != '?' && (*c < '0' || *c > '9')) ++args;
        for (int j = 0; j < args; ++j) {
            // The entry is null for plain arguments such as integers, and then nothing is
            // compared. If ours names an interface, theirs must name the same one; a null on their
            // side counts as a difference.
            const wl_interface* x = a.types ? a.types[j] : nullptr;
            const wl_interface* y = b.types ? b.types[j] : nullptr;
            // ours may leave out an interface the backend does not generate
            if (x && (!y || std::string(x->name) != y->name)) out += at + ": argument " + std::to_string(j) + "; ";
        }
    }
    return out;
}

TEST(WaylandGlue, TablesMatchWaylandScanner) {
    // Holds references, so the tables are compared in place.
    struct Pair {
        const wl_interface& ours;
        const wl_interface& theirs;
    };
    // In each row the wl:: name is the backend's table and the bare name, spelled the same, is the
    // scanner's. An interface is compared only if it has a row here, so a newly generated one
    // needs a row too.
    Pair pairs[] = {
        {wl::wl_registry_interface, wl_registry_interface},
        {wl::wl_callback_interface, wl_callback_interface},
        {wl::wl_compositor_interface, wl_compositor_interface},
        {wl::wl_surface_interface, wl_surface_interface},
        {wl::wl_region_interface, wl_region_interface},
        {wl::wl_seat_interface, wl_seat_interface},
        {wl::wl_pointer_interface, wl_pointer_interface},
        {wl::wl_keyboard_interface, wl_keyboard_interface},
        {wl::wl_touch_interface, wl_touch_interface},
        {wl::wl_output_interface, wl_output_interface},
        {wl::xdg_wm_base_interface, xdg_wm_base_interface},
        {wl::xdg_positioner_interface, xdg_positioner_interface},
        {wl::xdg_surface_interface, xdg_surface_interface},
        {wl::xdg_toplevel_interface, xdg_toplevel_interface},
        {wl::xdg_popup_interface, xdg_popup_interface},
        {wl::zwlr_layer_shell_v1_interface, zwlr_layer_shell_v1_interface},
        {wl::zwlr_layer_surface_v1_interface, zwlr_layer_surface_v1_interface},
        {wl::wl_shm_pool_interface, wl_shm_pool_interface},
        {wl::wl_shm_interface, wl_shm_interface},
        {wl::wl_buffer_interface, wl_buffer_interface},
        {wl::wp_cursor_shape_manager_v1_interface, wp_cursor_shape_manager_v1_interface},
        {wl::wp_cursor_shape_device_v1_interface, wp_cursor_shape_device_v1_interface},
        {wl::ext_background_effect_manager_v1_interface, ext_background_effect_manager_v1_interface},
        {wl::ext_background_effect_surface_v1_interface, ext_background_effect_surface_v1_interface},
        {wl::ext_session_lock_manager_v1_interface, ext_session_lock_manager_v1_interface},
        {wl::ext_session_lock_v1_interface, ext_session_lock_v1_interface},
        {wl::ext_session_lock_surface_v1_interface, ext_session_lock_surface_v1_interface},
        {wl::zwlr_foreign_toplevel_manager_v1_interface, zwlr_foreign_toplevel_manager_v1_interface},
        {wl::zwlr_foreign_toplevel_handle_v1_interface, zwlr_foreign_toplevel_handle_v1_interface},
        {wl::ext_workspace_manager_v1_interface, ext_workspace_manager_v1_interface},
        {wl::ext_workspace_group_handle_v1_interface, ext_workspace_group_handle_v1_interface},
        {wl::ext_workspace_handle_v1_interface, ext_workspace_handle_v1_interface},
        {wl::zwp_text_input_manager_v3_interface, zwp_text_input_manager_v3_interface},
        {wl::zwp_text_input_v3_interface, zwp_text_input_v3_interface},
        {wl::zwp_tablet_manager_v2_interface, zwp_tablet_manager_v2_interface},
        {wl::zwp_tablet_seat_v2_interface, zwp_tablet_seat_v2_interface},
        {wl::zwp_tablet_v2_interface, zwp_tablet_v2_interface},
        {wl::zwp_tablet_tool_v2_interface, zwp_tablet_tool_v2_interface},
        {wl::zwp_tablet_pad_v2_interface, zwp_tablet_pad_v2_interface},
        {wl::zwp_tablet_pad_group_v2_interface, zwp_tablet_pad_group_v2_interface},
        {wl::zwp_tablet_pad_ring_v2_interface, zwp_tablet_pad_ring_v2_interface},
        {wl::zwp_tablet_pad_strip_v2_interface, zwp_tablet_pad_strip_v2_interface},
        {wl::zwp_tablet_pad_dial_v2_interface, zwp_tablet_pad_dial_v2_interface},
        {wl::zwp_idle_inhibit_manager_v1_interface, zwp_idle_inhibit_manager_v1_interface},
        {wl::zwp_idle_inhibitor_v1_interface, zwp_idle_inhibitor_v1_interface},
        {wl::zwp_keyboard_shortcuts_inhibit_manager_v1_interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface},
        {wl::zwp_keyboard_shortcuts_inhibitor_v1_interface, zwp_keyboard_shortcuts_inhibitor_v1_interface},
        {wl::tanvo_applet_host_v1_interface, tanvo_applet_host_v1_interface},
        {wl::tanvo_applet_slot_v1_interface, tanvo_applet_slot_v1_interface},
        {wl::tanvo_applet_manager_v1_interface, tanvo_applet_manager_v1_interface},
        {wl::tanvo_applet_v1_interface, tanvo_applet_v1_interface},
        {wl::tanvo_backdrop_manager_v1_interface, tanvo_backdrop_manager_v1_interface},
        {wl::tanvo_backdrop_v1_interface, tanvo_backdrop_v1_interface},
    };
    for (auto& p : pairs) {
        // The text from compare_messages() tells the message but not its interface; the trace adds
        // that to each failure in this round.
        SCOPED_TRACE(p.ours.name);
        EXPECT_STREQ(p.ours.name, p.theirs.name);
        // An older version on our side is fine: the client then asks for less than the protocol
        // offers. A newer one would promise messages the protocol does not have.
        EXPECT_LE(p.ours.version, p.theirs.version);
        // Comparing with an empty string makes the failure output print the list of differences
        // itself.
        EXPECT_EQ(
            compare_messages("request", p.ours.methods, p.ours.method_count, p.theirs.methods, p.theirs.method_count),
            "");
        EXPECT_EQ(compare_messages("event", p.ours.events, p.ours.event_count, p.theirs.events, p.theirs.event_count),
                  "");
    }
}

TEST(WaylandGlue, VersionsAreTheBackendsAndNewerMessagesAreLeftOut) {
    // The numbers are version, requests and events, in that order: wl_region's row reads version
    // 1, three requests and no events.
    struct Case {
        const wl_interface& i;
        int version, requests, events;
    };
    // Raising a version in the generated tables means changing the row here, usually with its
    // counts. If wl_pointer lost the last of its 11 events, the first test would still pass, since
    // ten matching messages are no surplus; this row would fail.
    Case cases[] = {
        {wl::wl_compositor_interface, 6, 2, 0},
        {wl::wl_surface_interface, 6, 11, 4},
        {wl::wl_seat_interface, 9, 4, 2},
        {wl::wl_pointer_interface, 9, 2, 11},
        {wl::wl_keyboard_interface, 9, 1, 6},
        {wl::wl_output_interface, 4, 1, 6},
        {wl::wl_region_interface, 1, 3, 0},
        {wl::xdg_wm_base_interface, 7, 4, 1},
        {wl::zwlr_layer_surface_v1_interface, 5, 10, 2},
        {wl::zwp_text_input_v3_interface, 1, 8, 6},  // the version-2 messages are left out
        {wl::zwp_tablet_tool_v2_interface, 2, 2, 19},
        {wl::tanvo_backdrop_v1_interface, 3, 3, 4},
        {wl::zwlr_foreign_toplevel_handle_v1_interface, 3, 10, 8},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.i.version, c.version) << c.i.name;
        // Exact equality catches both a message that was dropped and one that is newer than the
        // stated version.
        EXPECT_EQ(c.i.method_count, c.requests) << c.i.name;
        EXPECT_EQ(c.i.event_count, c.events) << c.i.name;
    }
}

}  // namespace

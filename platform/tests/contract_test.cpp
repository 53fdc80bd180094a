// The operation table and the event union as the toolkit relies on them.
#include <gtest/gtest.h>

#include <memory_resource>
#include <set>
#include <string>

#include "platform/backend.hpp"
#include "platform/wayland/wayland.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace platform;

// Samples positions across the union: an alternative inserted before Ev_Scroll would move it from
// 13 to 14 and fail here. Since name() looks up by index, the second check also catches a name
// table that is out of step with the union.
TEST(PlatformContract, EventTagIsVariantNumber) {
    struct Case {
        Event e;
        std::uint64_t tag;
        std::string_view name;
    };
    Case cases[] = {
        {Event{}, 0, "none"},          {Ev_Configure{}, 1, "Ev_Configure"},
        {Ev_Redraw{}, 8, "Ev_Redraw"}, {Ev_Scroll{}, 13, "Ev_Scroll"},
        {Ev_Caps{}, 17, "Ev_Caps"},    {Ev_Outputs{}, 18, "Ev_Outputs"},
        {Ev_Frame{}, 25, "Ev_Frame"},  {Ev_Key{}, 29, "Ev_Key"},
        {Ev_Theme{}, 32, "Ev_Theme"},  {Ev_Drag_Data{}, 40, "Ev_Drag_Data"},
        {Ev_Quit{}, 41, "Ev_Quit"},    {Ev_Activation_Token{}, 42, "Ev_Activation_Token"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(tag(c.e), c.tag) << c.name;
        EXPECT_EQ(name(c.e), c.name);
    }
}

TEST(PlatformContract, EnumsKeepTheirOrder) {
    // With 154 keys counted from 0, 153 is the last one, so a key inserted anywhere before it
    // shows up here.
    EXPECT_EQ(static_cast<int>(Key::Rf_Kill), 153);
    EXPECT_EQ(name(Key::KP_Enter), "KP_Enter");
    EXPECT_EQ(static_cast<int>(Cursor::Picture), 16);
    EXPECT_EQ(static_cast<int>(Cap::Applet_Slots), 9);
    Edges e{Edge::Top, Edge::Right};
    // Bits 0 and 3 are set, 9 in all.
    EXPECT_EQ(e.bits, 1 | 8);
    Mods m{Mod::Ctrl, Mod::Num_Lock};
    // Bits 1 and 5 are set, 34 in all.
    EXPECT_EQ(m.bits, 2 | 32);
}

TEST(PlatformContract, OperationTableOrder) {
    // Fatal on purpose: the lookups below reach index 72, which exists only when there are 73
    // names.
    ASSERT_EQ(op_count, 73u);
    EXPECT_EQ(op_names[0], "init");
    EXPECT_EQ(op_names[5], "surface_create");
    EXPECT_EQ(op_names[34], "pump");
    EXPECT_EQ(op_names[35], "wake");
    EXPECT_EQ(op_names[69], "drag_finish");
    EXPECT_EQ(op_names[70], "surface_presenting");
    EXPECT_EQ(op_names[71], "surface_show_pixels");
    EXPECT_EQ(op_names[72], "activation_token");
    // A set drops repeats, so its size falls short of op_count if two names are equal.
    std::set<std::string_view> unique(std::begin(op_names), std::end(op_names));
    EXPECT_EQ(unique.size(), op_count);
}

// Nothing here calls init, so all that is checked must hold for the bare record, including the
// call that lists the Vulkan extensions.
TEST(PlatformContract, WaylandRecordBeforeInit) {
    std::pmr::unsynchronized_pool_resource pool;
    Backend* b = wayland::backend(&pool);
    EXPECT_EQ(b->name, "wayland");
    EXPECT_NE(b->data, nullptr);
    EXPECT_TRUE(b->caps.empty());
    EXPECT_FALSE(has_op(*b, "surface_set_dark"));
    EXPECT_FALSE(has_op(*b, "surface_position"));
    for (auto op : {"init", "shutdown", "pump", "wake", "surface_create", "surface_ack_configure", "outputs",
                    "frames_wanted", "surface_request_frame", "drawable_create", "vk_instance_extensions"})
        EXPECT_TRUE(has_op(*b, op)) << op;
    // One function fills both slots.
    EXPECT_EQ(b->drawable_create, b->vk_create_surface);
    auto ext = b->vk_instance_extensions(*b);
    ASSERT_EQ(ext.size(), 2u);
    EXPECT_STREQ(ext[0], "VK_KHR_surface");
    EXPECT_STREQ(ext[1], "VK_KHR_wayland_surface");
}

// The backend opens its libraries by name: nothing of them is linked in.
TEST(PlatformContract, NoLinkTimeDependencyOnLoadedLibraries) {
    // Lists the library's undefined symbols, one bare name to a line, so a prefix test at the
    // start of each line is enough.
    auto r = testkit::run({"nm", "-u", "-C", "--format=just-symbols", TANVO_PLATFORM_LIB});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string bad;
    std::size_t start = 0;
    while (start < r.output.size()) {
        auto end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        std::string sym = r.output.substr(start, end - start);
        // Vulkan functions have no underscore after their prefix, as in vkCreateInstance, so "vk"
        // alone is matched.
        if (sym.starts_with("wl_") || sym.starts_with("xkb_") || sym.starts_with("xcb_") || sym.starts_with("vk"))
            bad += sym + " ";
        // Steps over the newline; after a last line without one, start ends up past the size and
        // the loop stops.
        start = end + 1;
    }
    EXPECT_EQ(bad, "");
    // Shows that the listing holds real symbols, as an empty one would pass the check above, and
    // that the library does refer to dlopen.
    EXPECT_NE(r.output.find("dlopen"), std::string::npos);
}

}  // namespace

// What a window reaches of the platform's clipboard and drags: each group of hooks only
// when the backend has every operation of the group.
#include <gtest/gtest.h>

#include "veska/input/clipboard.hpp"
#include "veska/input/drag.hpp"

using namespace veska;
namespace pf = platform;

// Gives a fake backend stub operations with some left unset, then checks which hooks the input
// layer offers for it. The first test covers text, primary selection and typed data through
// clipboard_hooks, the second covers drags through drag_hooks_of. The stubs are only there to be
// present or absent: the tests look at which hooks are null and do not call them.
TEST(Clipboard_Hooks, EachGroupNeedsAllItsOperations) {
    // One bit per operation, so a case can take the full set and mask one out.
    enum Op : unsigned { Get = 1, Set = 2, Primary_Get = 4, Primary_Set = 8, Types = 16, Get_Data = 32, Set_Data = 64 };
    struct Case {
        const char* name;
        unsigned ops;
        bool text, primary, types;
    };
    const unsigned all = Get | Set | Primary_Get | Primary_Set | Types | Get_Data | Set_Data;
    // Losing a primary or data operation costs only its own group, but losing set takes away all
    // three, although the primary and type operations are still there.
    const Case cases[] = {
        {"everything", all, true, true, true},
        {"no primary_get", all & ~Primary_Get, true, false, true},
        {"no set_data", all & ~Set_Data, true, true, false},
        {"no set: nothing at all", all & ~Set, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend per case, so no operation carries over from the previous one.
        pf::Backend b;
        if (c.ops & Get) b.clipboard_get = [](pf::Backend&, std::pmr::memory_resource*) { return pf::Text_Result{}; };
        if (c.ops & Set) b.clipboard_set = [](pf::Backend&, std::string_view) { return true; };
        if (c.ops & Primary_Get)
            b.primary_get = [](pf::Backend&, std::pmr::memory_resource*) { return pf::Text_Result{}; };
        if (c.ops & Primary_Set) b.primary_set = [](pf::Backend&, std::string_view) { return true; };
        if (c.ops & Types)
            b.clipboard_types = [](pf::Backend&, std::pmr::memory_resource* m) {
                return std::pmr::vector<std::pmr::string>(m);
            };
        if (c.ops & Get_Data)
            b.clipboard_get_data = [](pf::Backend&, std::string_view, std::pmr::memory_resource*) {
                return pf::Bytes_Result{};
            };
        if (c.ops & Set_Data) b.clipboard_set_data = [](pf::Backend&, std::span<const pf::Clip_Item>) { return true; };
        Clipboard_Hooks h = clipboard_hooks(b);
        // A false here only means that at least one of get and set is null, not both.
        EXPECT_EQ(h.get != nullptr && h.set != nullptr, c.text);
        EXPECT_EQ(h.primary_get != nullptr, c.primary);
        // Checked apart from primary_get: with only primary_get missing, primary_set must be null
        // as well.
        EXPECT_EQ(h.primary_set != nullptr, c.primary);
        EXPECT_EQ(h.types != nullptr, c.types);
    }
}

TEST(Drag_Hooks, ABackendLackingAnyDragOperationGetsNone) {
    // -1 leaves nothing out and is the complete backend; 0 to 3 each drop one operation.
    for (int missing = -1; missing < 4; ++missing) {
        SCOPED_TRACE(missing);
        pf::Backend b;
        if (missing != 0)
            b.drag_start = [](pf::Backend&, pf::Surface, std::span<const pf::Clip_Item>, std::uint32_t,
                              const pf::Drag_Icon*) { return true; };
        if (missing != 1) b.drag_accept = [](pf::Backend&, bool) {};
        if (missing != 2) b.drag_receive = [](pf::Backend&, std::string_view) { return true; };
        if (missing != 3) b.drag_finish = [](pf::Backend&, bool) {};
        Drag_Hooks h = drag_hooks_of(b, pf::Surface(7));
        const bool all = missing < 0;
        EXPECT_EQ(h.start != nullptr, all);
        EXPECT_EQ(h.accept != nullptr, all);
        EXPECT_EQ(h.receive != nullptr, all);
        EXPECT_EQ(h.finish != nullptr, all);
        // The surface is carried over only with a full set of hooks; 7 serves to tell it from a
        // default one.
        EXPECT_EQ(h.surface, all ? pf::Surface(7) : pf::Surface{});
    }
}

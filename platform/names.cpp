/*
 * Turns keys and events into printable names and answers which operations a backend record fills
 * in. Key names and both operation queries are expanded from the platform's macro lists, so they
 * follow those lists by themselves, while the event names are written by hand and tied to the
 * event union only by position. Compile-time checks hold both tables to the expected sizes. The
 * names returned are views of string literals, so they stay valid for the whole run.
 */
#include <string_view>

#include "platform/backend.hpp"

namespace platform {

namespace {
constexpr std::string_view key_names[] = {
#define TANVO_X(k) #k,
    TANVO_PLATFORM_KEYS(TANVO_X)
#undef TANVO_X
};
// Indexed by the variant's index, so the entries must stand in the order of the union's
// alternatives; "none" is index 0, the default event.
constexpr std::string_view event_names[] = {"none",
                                            "Ev_Configure",
                                            "Ev_Close",
                                            "Ev_Popup_Configure",
                                            "Ev_Popup_Done",
                                            "Ev_Backdrop",
                                            "Ev_Backdrop_Map",
                                            "Ev_Focus",
                                            "Ev_Redraw",
                                            "Ev_Pointer_Enter",
                                            "Ev_Pointer_Leave",
                                            "Ev_Pointer_Motion",
                                            "Ev_Pointer_Button",
                                            "Ev_Scroll",
                                            "Ev_Touch",
                                            "Ev_Pen",
                                            "Ev_Input_Caps",
                                            "Ev_Caps",
                                            "Ev_Outputs",
                                            "Ev_Surface_Output",
                                            "Ev_Lock",
                                            "Ev_Keyboard",
                                            "Ev_Url",
                                            "Ev_Notify",
                                            "Ev_Tray",
                                            "Ev_Frame",
                                            "Ev_Toplevels",
                                            "Ev_Workspaces",
                                            "Ev_Slot",
                                            "Ev_Key",
                                            "Ev_Text",
                                            "Ev_Ime",
                                            "Ev_Theme",
                                            "Ev_Files",
                                            "Ev_Watch",
                                            "Ev_Drag_Enter",
                                            "Ev_Drag_Motion",
                                            "Ev_Drag_Leave",
                                            "Ev_Drag_Drop",
                                            "Ev_Drag_End",
                                            "Ev_Drag_Data",
                                            "Ev_Quit",
                                            "Ev_Activation_Token"};
// Compares counts alone: two swapped names would still compile, and the contract test samples the
// order.
static_assert(std::size(event_names) == std::variant_size_v<Event>);
// The literal 154 makes a changed key list fail here until the number is changed too.
static_assert(std::size(key_names) == key_count && key_count == 154);
}  // namespace

std::string_view name(Key k) {
    auto i = static_cast<std::size_t>(k);
    // A value cast from outside the enum, such as 154, gets "Unknown" instead of reading past the
    // table.
    return i < key_count ? key_names[i] : "Unknown";
}

std::string_view name(const Event& e) {
    return event_names[e.index()];
}

std::size_t filled_ops(const Backend& b) {
    std::size_t n = 0;
// Each operation expands to one statement that adds 1 for a set pointer and 0 for a null one.
#define TANVO_X(op, result, args) n += b.op != nullptr;
    TANVO_PLATFORM_OPS(TANVO_X)
#undef TANVO_X
    return n;
}

bool has_op(const Backend& b, std::string_view op) {
// The macro parameter is o because op is the function's argument: a parameter of that name would
// replace it in the comparison too. A name outside the list falls through to false, the same
// answer as an operation left null.
#define TANVO_X(o, result, args) \
    if (op == #o) return b.o != nullptr;
    TANVO_PLATFORM_OPS(TANVO_X)
#undef TANVO_X
    return false;
}

}  // namespace platform

// What a backend reports: the event union that `pump` hands over in batches, the
// keys and modifiers, and the records that describe the desktop.
//
// Strings and slices inside events belong to the backend and stay valid until its
// next `pump`; whoever keeps them copies them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "platform/flags.hpp"

namespace platform {

// A scoped enum with a fixed 32-bit type serves as a handle: it takes any 32-bit value, yet a
// Surface cannot be passed where a Slot is expected. Value-initialising it, as `Surface surface{}`
// does in the events below, gives None.
enum class Surface : std::uint32_t { None = 0 };
enum class Slot : std::uint32_t { None = 0 };

using Vec2 = std::array<float, 2>;
using Vec2i = std::array<std::int32_t, 2>;
using Vec2u = std::array<std::uint32_t, 2>;

// The six members fit the 8-bit Flags below at one bit each; more than eight would need a wider
// type there.
enum class Mod : std::uint8_t { Shift, Ctrl, Alt, Super, Caps_Lock, Num_Lock };
using Mods = Flags<Mod, std::uint8_t>;
enum class Lock_Key : std::uint8_t { Caps, Num };
using Lock_Keys = Flags<Lock_Key, std::uint8_t>;
enum class Mouse_Button : std::uint8_t { Left, Right, Middle, Back, Forward };
enum class Cursor : std::uint8_t {
    Default,
    Pointer,
    Text,
    Crosshair,
    Move,
    Not_Allowed,
    Grab,
    Grabbing,
    Resize_NS,
    Resize_EW,
    Resize_NESW,
    Resize_NWSE,
    Wait,
    Progress,
    Help,
    Hidden,
    Picture
};
enum class Close_Reason : std::uint8_t { User, Compositor };
// This order differs from that of Layer_Placement::margins (top, right, bottom, left), so an Edge
// must not index that array: Bottom is 1, but margins[1] is the right margin.
enum class Edge : std::uint8_t { Top, Bottom, Left, Right };
using Edges = Flags<Edge, std::uint8_t>;
enum class Touch_Phase : std::uint8_t { Down, Move, Up, Cancel };
enum class Pen_Phase : std::uint8_t { Near, Move, Down, Up, Button, Away };
enum class Pen_Tool : std::uint8_t { Pen, Eraser, Brush, Pencil, Airbrush, Finger, Mouse, Lens };
enum class Lock_Event : std::uint8_t { Locked, Shown, Finished };
enum class Notify_Event : std::uint8_t { Shown, Failed, Activated, Closed };
// Expired is 0, so an Ev_Notify whose reason was left unset reads as Expired. Read the reason
// together with the event's kind.
enum class Notify_Close_Reason : std::uint8_t { Expired, Dismissed, By_App, Unknown };
enum class Tray_Event : std::uint8_t { Hosted, Gone, Clicked, Chosen };
enum class Files_Why : std::uint8_t { Chosen, Cancelled, Not_Shown, Unusable };
enum class Watch_Kind : std::uint8_t { Created, Modified, Removed };
enum class Slot_Event_Kind : std::uint8_t { Token, Attached, Detached, Size_Hint };
enum class Drag_Action : std::uint8_t { Default, Copy, Move, Ask };

// Keys as backends report them; the toolkit maps them to its own order.
#define TANVO_PLATFORM_KEYS(KEY)                                                                                         \
    KEY(Unknown)                                                                                                         \
    KEY(A)                                                                                                               \
    KEY(B) KEY(C) KEY(D) KEY(E) KEY(F) KEY(G) KEY(H) KEY(I) KEY(J) KEY(K) KEY(L) KEY(M) KEY(N) KEY(O) KEY(P) KEY(Q) KEY(R) KEY(S) KEY(T) KEY(U) KEY(V) KEY(W) KEY(X) \
        KEY(Y) KEY(Z) KEY(N0) KEY(N1) KEY(N2) KEY(N3) KEY(N4) KEY(N5) KEY(N6) KEY(N7) KEY(N8) KEY(N9) KEY(F1) KEY(F2) KEY(F3) KEY(F4) KEY(F5) KEY(F6)      \
            KEY(F7) KEY(F8) KEY(F9) KEY(F10) KEY(F11) KEY(F12) KEY(F13) KEY(F14) KEY(F15) KEY(F16) KEY(F17) KEY(F18) KEY(F19) KEY(F20) KEY(F21)      \
                KEY(F22) KEY(F23) KEY(F24) KEY(Escape) KEY(Enter) KEY(Tab) KEY(Backspace) KEY(Space) KEY(Left) KEY(Right) KEY(Up) KEY(Down)    \
                    KEY(Home) KEY(End) KEY(Page_Up) KEY(Page_Down) KEY(Insert) KEY(Delete) KEY(Shift_L) KEY(Shift_R) KEY(Ctrl_L)         \
                        KEY(Ctrl_R) KEY(Alt_L) KEY(Alt_R) KEY(Super_L) KEY(Super_R) KEY(Caps_Lock) KEY(Num_Lock) KEY(Scroll_Lock)      \
                            KEY(Print) KEY(Pause) KEY(Menu) KEY(Minus) KEY(Equal) KEY(Bracket_L) KEY(Bracket_R) KEY(Backslash)         \
                                KEY(Semicolon) KEY(Apostrophe) KEY(Grave) KEY(Comma) KEY(Period) KEY(Slash) KEY(KP_0) KEY(KP_1)        \
                                    KEY(KP_2) KEY(KP_3) KEY(KP_4) KEY(KP_5) KEY(KP_6) KEY(KP_7) KEY(KP_8) KEY(KP_9) KEY(KP_Decimal)      \
                                        KEY(KP_Divide) KEY(KP_Multiply) KEY(KP_Subtract) KEY(KP_Add) KEY(KP_Enter) KEY(KP_Equal)   \
                                            KEY(Volume_Up) KEY(Volume_Down) KEY(Volume_Mute) KEY(Mic_Mute) KEY(Media_Play)       \
                                                KEY(Media_Pause) KEY(Media_Play_Pause) KEY(Media_Stop) KEY(Media_Prev)         \
                                                    KEY(Media_Next) KEY(Media_Rewind) KEY(Media_Forward) KEY(Media_Record)     \
                                                        KEY(Brightness_Up) KEY(Brightness_Down) KEY(Kbd_Brightness_Up)       \
                                                            KEY(Kbd_Brightness_Down) KEY(Power) KEY(Sleep) KEY(Wake) KEY(Eject)  \
                                                                KEY(Search) KEY(Home_Page) KEY(Mail) KEY(Calculator)           \
                                                                    KEY(Explorer) KEY(Favorites) KEY(Tools) KEY(Refresh)       \
                                                                        KEY(Browser_Back) KEY(Browser_Forward)             \
                                                                            KEY(Display_Switch) KEY(Touchpad_Toggle)       \
                                                                                KEY(Wlan) KEY(Bluetooth) KEY(Rf_Kill)

// The list order fixes the values: Unknown is 0, A to Z are 1 to 26, N0 to N9 are 27 to 36 and F1
// to F24 are 37 to 60. `Key{}` is therefore Unknown, and a key inserted in the middle shifts the
// value of every key after it.
enum class Key : std::uint16_t {
#define TANVO_X(k) k,
    TANVO_PLATFORM_KEYS(TANVO_X)
#undef TANVO_X
};
// Each key in the list expands to `+1`, so the sum follows the list without upkeep. Unknown is
// counted too: the last key has the value key_count - 1, and a table of key_count entries can be
// indexed by any listed key.
inline constexpr std::size_t key_count = 0
#define TANVO_X(k) +1
    TANVO_PLATFORM_KEYS(TANVO_X)
#undef TANVO_X
    ;
std::string_view name(Key k);

using Rgba = std::array<float, 4>;

struct System_Palette {
    // Tells a real palette from the zeroed default. The colours cannot show this themselves, since
    // four zeros are also a valid colour.
    bool ok = false;
    Rgba window{}, window_text{}, view{}, view_text{}, button{}, button_text{}, selection{}, selection_text{}, link{},
        inactive_text{};
};

// The desktop's appearance; text_scale 1 and everything else empty = nothing known.
struct Ev_Theme {
    // The same record is both the result of `system_theme` and an alternative of Event, so one
    // handler can serve the first query and later changes.
    bool dark = false;
    // Needed beside `accent` because an all-zero colour is a value in its own right and cannot
    // stand for a missing one.
    bool has_accent = false;
    Rgba accent{};
    bool reduce_motion = false;
    bool reduce_transparency = false;
    bool high_contrast = false;
    float text_scale = 1.0f;
    std::string_view icon_theme;
    std::string_view button_layout;
    std::string_view double_click;
    std::string_view font_family;
    std::string_view mono_family;
    float font_size = 0;
    System_Palette palette;
    // A separate flag, because 0 in `caret_blink_ms` already means that nothing is known and so
    // cannot also mean a caret that does not blink.
    bool steady_caret = false;
    float caret_blink_ms = 0;
    float caret_blink_timeout_ms = 0;
};

struct Locale {
    std::string_view tag;
    std::array<std::string_view, 12> months{}, months_short{};
    std::array<std::string_view, 7> weekdays{}, weekdays_short{};
    std::uint8_t first_weekday = 0;
    std::string_view date_format;
    bool time_24h = false;
    std::string_view am, pm, decimal, thousands;
};

struct Ev_Configure {
    Surface surface{};
    Vec2 size{};
    // Unsigned here but signed in Geometry::size_px. The two array types do not compare with `==`,
    // so convert the elements first.
    Vec2u size_px{};
    float scale = 1;
    bool maximized = false, fullscreen = false, activated = false, tiled = false;
    // Edge has no member for "none", so a value left unset reads as Top.
    Edge edge{};
    // Compares member by member, so a field added to the struct joins the comparison by itself.
    // The floats are compared exactly: the smallest change in scale or size makes two configures
    // unequal.
    friend bool operator==(const Ev_Configure&, const Ev_Configure&) = default;
};
struct Ev_Close {
    Surface surface{};
    Close_Reason reason{};
};
struct Ev_Popup_Configure {
    Surface surface{};
    Vec2 pos{};
    Vec2 size{};
};
struct Ev_Popup_Done {
    Surface surface{};
};
struct Ev_Backdrop {
    Surface surface{};
    float min = 0, avg = 0, max = 0;
};
struct Ev_Backdrop_Map {
    Surface surface{};
    int columns = 0, rows = 0, cell = 0;
    Vec2i origin{};
    std::span<const std::uint8_t> cells;
};
struct Ev_Focus {
    Surface surface{};
    bool focused = false;
};
struct Ev_Redraw {
    Surface surface{};
};
struct Ev_Pointer_Enter {
    Surface surface{};
    Vec2 pos{};
};
struct Ev_Pointer_Leave {
    Surface surface{};
};
struct Ev_Pointer_Motion {
    Surface surface{};
    Vec2 pos{};
    // A 32-bit millisecond count wraps after about 49.7 days. Take differences in unsigned 32-bit
    // arithmetic, which survives the wrap: from 4294967290 to 5 gives 11.
    std::uint32_t time_ms = 0;
    Mods mods;
};
struct Ev_Pointer_Button {
    Surface surface{};
    Mouse_Button button{};
    bool pressed = false;
    Vec2 pos{};
    Mods mods;
    // `drag_start` takes a serial of this type. Of the events, just this one and Ev_Pen carry one,
    // so keep it from the press if a drag may follow.
    std::uint32_t serial = 0;
    std::uint32_t time_ms = 0;
};
struct Ev_Scroll {
    Surface surface{};
    Vec2 delta{};
    Vec2 pos{};
    bool precise = false;
    Mods mods;
};
struct Ev_Touch {
    Surface surface{};
    std::int32_t id = 0;
    // A touch can end in Cancel instead of Up, so state kept per `id` has to be dropped on either.
    Touch_Phase phase{};
    Vec2 pos{};
    std::uint32_t time_ms = 0;  // the seat's time of a down, move or up
};
struct Ev_Pen {
    Surface surface{};
    Pen_Phase phase{};
    Pen_Tool tool{};
    Vec2 pos{};
    float pressure = 0;
    Vec2 tilt{};
    float rotation = 0, distance = 0;
    bool contact = false;
    std::uint8_t buttons = 0, button = 0;
    bool pressed = false;
    Mods mods;
    std::uint32_t time_ms = 0, serial = 0;
};
struct Ev_Input_Caps {
    bool touch = false;
};
// What the running backend can do.
enum class Cap : std::uint8_t {
    Transparent,
    Backdrop_Blur,
    Layer_Shell,
    Session_Lock,
    Popups,
    Backdrop_Luminance,
    Applets,
    Toplevels,
    Workspaces,
    // This is member 9, bit 0x200 at one bit per member, which is why Caps is 16 bits wide where
    // most other flag sets here use 8.
    Applet_Slots
};
using Caps = Flags<Cap, std::uint16_t>;
struct Ev_Caps {
    Caps caps;
};
// Carries no data: it says that the screens changed, and the receiver calls `outputs` for the
// current list.
struct Ev_Outputs {};
struct Ev_Surface_Output {
    Surface surface{};
    std::string_view output;
};
struct Ev_Lock {
    Lock_Event event{};
};
struct Ev_Keyboard {
    Lock_Keys locks;
    std::string_view layout;
    int layouts = 0;
};
struct Ev_Url {
    // The number given to `open_url`, which ties this later outcome to its call when several are
    // under way.
    std::uint64_t token = 0;
    bool ok = false;
};
struct Ev_Notify {
    std::uint64_t tag = 0;
    Notify_Event event{};
    std::string_view action;
    Notify_Close_Reason reason{};
    std::string_view error;
};
struct Ev_Tray {
    std::uint64_t tag = 0;
    Tray_Event kind{};
    std::uint32_t id = 0;
};
struct Ev_Frame {
    Surface surface{};
    double ahead_ms = 0, refresh_ms = 0;
    bool estimated = false;
};
// The activation token asked for with `activation_token`; empty when the desktop gave none.
struct Ev_Activation_Token {
    // Echoes the number passed to `activation_token`, so answers can be matched to requests
    // whatever order they arrive in.
    std::uint64_t request = 0;
    std::string_view token;
};
// A bare signal like Ev_Outputs. The list comes from `toplevels`, and calling that again ends the
// life of the strings from the call before.
struct Ev_Toplevels {};
struct Ev_Workspaces {};
struct Ev_Slot {
    Slot slot{};
    // Says which of the fields below count: `token` for Token, `least` and `preferred` for
    // Size_Hint. The others keep their empty or zero defaults.
    Slot_Event_Kind kind{};
    std::string_view token;
    std::uint32_t pid = 0, least = 0, preferred = 0;
};
struct Ev_Key {
    Surface surface{};
    Key key{};
    std::uint32_t native = 0;
    bool pressed = false, repeat = false;
    Mods mods;
    // On Linux this is the evdev code plus 8: the A key is evdev 30 and arrives as 38.
    std::uint32_t code = 0;  // the XKB keycode
    // What the key types with the modifiers held, whatever they are (the release's too);
    // the typed text itself comes as Ev_Text.
    std::string_view text;
};
struct Ev_Text {
    Surface surface{};
    std::string_view text;
};
// One text-input-v3 update, whose parts apply in a fixed order: remove the old preedit, delete
// around the cursor, insert `commit`, then show the new `preedit`. With "abc" before the cursor,
// delete_before 1 and commit "X" leave "abX". Inserting first would delete the new text instead.
struct Ev_Ime {
    Surface surface{};
    // Lengths in UTF-8 bytes, not characters: deleting one "é" before the cursor takes 2.
    std::uint32_t delete_before = 0, delete_after = 0;
    std::string_view commit, preedit;
    // Byte offsets into `preedit`. In text-input-v3 a pair of -1 hides the cursor, hence the
    // signed type; the default 0, 0 puts it at the start.
    std::int32_t cursor_begin = 0, cursor_end = 0;
};
struct Ev_Files {
    std::uint64_t token = 0;
    bool ok = false;
    std::span<const std::string_view> paths;
    // Chosen is 0 and so also the default, even while `ok` is false. Test `ok` first and use this
    // to tell the failures apart.
    Files_Why why{};
    std::span<const std::string_view> uris;
};
struct Ev_Watch {
    std::uint64_t token = 0;
    std::string_view name;
    Watch_Kind kind{};
};
struct Ev_Drag_Enter {
    Surface surface{};
    Vec2 pos{};
    // The drop event does not repeat this list, so a receiver that picks a type only at the drop
    // must copy the names now. The one picked goes to `drag_receive`.
    std::span<const std::string_view> mimes;
    bool own = false;
};
struct Ev_Drag_Motion {
    Surface surface{};
    Vec2 pos{};
};
struct Ev_Drag_Leave {
    Surface surface{};
};
struct Ev_Drag_Drop {
    Surface surface{};
    Vec2 pos{};
    Drag_Action action{};
    Mods mods;
};
struct Ev_Drag_End {
    bool dropped = false;
    Drag_Action action{};
};
// The answer to `drag_receive`. It names neither surface nor type, so the receiver has to remember
// what it asked for.
struct Ev_Drag_Data {
    std::span<const std::uint8_t> data;
    // Separates a failed transfer from one that succeeded with no bytes; `data` is empty in both.
    bool ok = false;
};
struct Ev_Quit {
    bool lost = false;
};

// The variant index is the event's tag: 0 = no event, 1 = Ev_Configure … 41 = Ev_Quit,
// 42 = Ev_Activation_Token.
using Event =
    std::variant<std::monostate, Ev_Configure, Ev_Close, Ev_Popup_Configure, Ev_Popup_Done, Ev_Backdrop,
                 Ev_Backdrop_Map, Ev_Focus, Ev_Redraw, Ev_Pointer_Enter, Ev_Pointer_Leave, Ev_Pointer_Motion,
                 Ev_Pointer_Button, Ev_Scroll, Ev_Touch, Ev_Pen, Ev_Input_Caps, Ev_Caps, Ev_Outputs, Ev_Surface_Output,
                 Ev_Lock, Ev_Keyboard, Ev_Url, Ev_Notify, Ev_Tray, Ev_Frame, Ev_Toplevels, Ev_Workspaces, Ev_Slot,
                 Ev_Key, Ev_Text, Ev_Ime, Ev_Theme, Ev_Files, Ev_Watch, Ev_Drag_Enter, Ev_Drag_Motion, Ev_Drag_Leave,
                 Ev_Drag_Drop, Ev_Drag_End, Ev_Drag_Data, Ev_Quit, Ev_Activation_Token>;

// The variant has 43 alternatives, and the monostate for "no event" is taken off. This is also the
// highest tag, so a table indexed by tag needs event_variants + 1 entries.
inline constexpr std::size_t event_variants = std::variant_size_v<Event> - 1;
// Stops the build when an event is added or removed, a reminder to update whatever depends on the
// tags. Append new events at the end: one put in the middle renumbers all that follow.
static_assert(event_variants == 42);

// A default Event gives 0 and one holding Ev_Close gives 2. The number is the position in the
// variant's list, so reordering that list changes the tags.
inline std::uint64_t tag(const Event& e) {
    return e.index();
}
// The event's variant name ("Ev_Configure"), or "none" for tag 0.
std::string_view name(const Event& e);

}  // namespace platform

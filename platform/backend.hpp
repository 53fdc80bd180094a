// The one record of operations through which the toolkit drives a display system.
// An empty slot means the backend cannot do that thing; callers test the slot first
// and fall back. Every operation but `wake` runs on the loop thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.hpp"

namespace platform {

enum class Surface_Kind : std::uint8_t { Window, Layer, Lock, Applet };
enum class Backdrop : std::uint8_t { None, Blur, Measure };
enum class Window_Edge : std::uint8_t { Top, Bottom, Left, Right };
using Window_Edges = Flags<Window_Edge, std::uint8_t>;
enum class Window_Act : std::uint8_t { Move, Resize, Maximize, Unmaximize, Minimize, Menu };
enum class Toplevel_Action : std::uint8_t {
    Activate,
    Minimize,
    Unminimize,
    Maximize,
    Unmaximize,
    Fullscreen,
    Unfullscreen,
    Close
};
enum class Workspace_Action : std::uint8_t { Activate, Assign };
enum class Popup_Placement : std::uint8_t { Below, Above, Right, Left, At };
enum class Popup_Align : std::uint8_t { Start, Center, End };
enum class Applet_Keyboard : std::uint8_t { On_Demand, None };
// Where a surface's present stands: about to go out (its commit carries the frame callback
// that paces the next frame), or failed after all (nothing was committed).
enum class Present_Step : std::uint8_t { Ahead, Failed };

// Placement of a layer surface.
struct Layer_Placement {
    std::uint32_t layer = 0;  // 0 background, 1 bottom, 2 top, 3 overlay
    Edges anchors;
    std::int32_t exclusive_zone = 0;
    std::uint32_t keyboard = 0;             // 0 none, 1 exclusive, 2 on demand
    std::array<std::int32_t, 4> margins{};  // top, right, bottom, left
    Edges exclusive_edge;
    bool no_auto_focus = false;  // the toolkit gives no first focus when it gains the keyboard; not sent
};

// A window's icon: `width` × `height` pixels, rows from the top, each pixel 0xAARRGGBB.
struct Window_Icon {
    std::int32_t width = 0, height = 0;
    std::span<const std::uint32_t> argb;
};

struct Surface_Desc {
    Surface_Kind kind = Surface_Kind::Window;
    std::string_view title;
    std::string_view app_id;
    Vec2 size{};  // ≤ 0 on an axis: the backend chooses
    Vec2 min_size{}, max_size{};
    bool fixed = false;
    bool fullscreen = false;
    bool maximized = false;
    bool client_decorations = false;
    bool transparent = false;
    Backdrop backdrop = Backdrop::None;
    Layer_Placement layer;
    std::string_view output;
    std::string_view applet_token;
    Applet_Keyboard applet_keyboard = Applet_Keyboard::On_Demand;
    std::string_view lock_output;
    Surface parent{};
    Vec2i pos{};          // top-left corner on the screen, used when `placed`
    bool placed = false;  // put the window at `pos` instead of where the desktop chooses
    Window_Icon icon;     // none when empty
};

struct Output {
    std::string_view name;
    std::string_view description;
    Vec2i pos{};
    Vec2i size{};
    Vec2i size_px{};
    float scale = 1;
    std::uint8_t transform = 0;
    std::int32_t refresh_mhz = 0;
    bool primary = false;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct Geometry {
    Vec2 size{};
    Vec2i size_px{};
    float scale = 1;
};

struct Vk_Surface {
    std::uint64_t surface = 0;
    bool ok = false;
};  // VkSurfaceKHR
struct Surface_Pos {
    Vec2i pos{};
    bool ok = false;
};
struct Slot_Result {
    Slot slot{};
    bool ok = false;
};
struct Text_Result {
    std::pmr::string text;
    bool ok = false;
};
struct Bytes_Result {
    std::pmr::vector<std::uint8_t> bytes;
    bool ok = false;
};

struct Applet_Settings {
    std::string_view token;
    Applet_Keyboard keyboard = Applet_Keyboard::On_Demand;
};

// A popup surface placed against its parent: an anchor rectangle in the parent's card
// coordinates, where the popup's card goes beside it, and the room around the card.
// Positions reported back (Ev_Popup_Configure) are those of the card.
struct Popup_Desc {
    Surface parent{};
    Rect anchor;
    Vec2 card{};  // the visible card's size
    Popup_Placement placement = Popup_Placement::Below;
    Popup_Align align = Popup_Align::Start;
    float gap = 0;     // between the anchor and the card
    Vec2 offset{};     // moved by this after placement, in whole pixels
    float margin = 0;  // transparent border around the card on every side, room for its shadow
    float inset = 0;   // the part of the margin that counts as the popup's window (0 … margin)
    float radius = 0;  // the card's corner radius
    bool grab = false;  // the popup takes an explicit grab
    Backdrop backdrop = Backdrop::None;  // blur behind the card
};

// What an input method helps with, in text-input-v3 order.
enum class Ime_Purpose : std::uint8_t {
    Normal, Alpha, Digits, Number, Phone, Url, Email, Name, Password, Pin, Date, Time, Datetime, Terminal
};
// Content hints, bit n = member n (text-input-v3's 0x1 … 0x200).
enum class Ime_Hint : std::uint8_t {
    Completion, Spellcheck, Auto_Capitalization, Lowercase, Uppercase, Titlecase, Hidden_Text, Sensitive_Data,
    Latin, Multiline
};
using Ime_Hints = Flags<Ime_Hint, std::uint16_t>;
enum class Ime_Cause : std::uint8_t { Input_Method, Other };

// One whole description of the focused text field for the input method.
struct Ime_Request {
    Surface surface{};
    bool on = false;  // a field wants the input method's help
    Ime_Purpose purpose = Ime_Purpose::Normal;
    Ime_Hints hints;
    std::string_view surrounding;  // the text around the cursor, valid during the call
    std::int32_t cursor = 0, anchor = 0;  // byte offsets into `surrounding`
    Ime_Cause cause = Ime_Cause::Input_Method;  // why the text last changed
    Rect caret;  // the caret's rectangle in the surface's logical coordinates
};

// One window of the desktop. Strings and lists are the backend's, valid until its next
// `pump` or the next `toplevels`.
struct Toplevel {
    std::uint64_t id = 0;      // counts from 1, never reused while connected
    std::uint32_t handle = 0;  // the protocol object's id
    std::string_view title, app_id;
    std::span<const std::string_view> outputs;  // names of its screens
    std::uint64_t parent = 0;                   // 0: none or not known
    bool activated = false, maximized = false, minimized = false, fullscreen = false;
};

// One workspace of the desktop, borrowed like `Toplevel`.
struct Workspace {
    std::uint64_t id = 0;  // counts from 1, never reused while connected
    std::string_view stable_id, name;
    std::int32_t coordinate = -1;               // -1: none
    std::span<const std::string_view> outputs;  // the screens of its group
    bool active = false, urgent = false, hidden = false;
    bool can_activate = false, can_assign = false;
};

// Records of the tray, notifications, file dialogs, clipboard and drag and drop,
// declared where they are used.
struct Tray_Icon;
struct Notify_Desc;
struct File_Dialog;
struct Clip_Item;
struct Clip_Reader;

// The picture that follows an outgoing drag: RGBA rows from the top, at least width ×
// height × 4 bytes; `offset` is where its top-left corner sits from the pointer's hot spot
// and `scale` the buffer pixels per logical pixel (0 or less: 1).
struct Drag_Icon {
    std::span<const std::uint8_t> pixels;
    std::int32_t width = 0, height = 0;
    Vec2i offset{};
    float scale = 1;
};

struct Backend;

// The operations, in the order of the contract: X(name, result, arguments after the backend).
#define TANVO_PLATFORM_OPS(X)                                                                              \
    X(init, (std::expected<void, std::string>), ())                                                        \
    X(shutdown, (void), ())                                                                                \
    X(vk_instance_extensions, (std::span<const char* const>), ())                                          \
    X(vk_create_surface, (Vk_Surface), (, Surface, void* instance))                                        \
    X(drawable_create, (Vk_Surface), (, Surface, void* instance))                                          \
    X(surface_create, (Surface), (, const Surface_Desc&))                                                  \
    X(surface_destroy, (void), (, Surface))                                                                \
    X(surface_set_title, (void), (, Surface, std::string_view))                                            \
    X(surface_set_cursor, (void), (, Surface, Cursor))                                                     \
    X(surface_set_cursor_image, (void),                                                                    \
      (, Surface, std::span<const std::uint8_t> rgba, Vec2i size, Vec2i hotspot, float scale))             \
    X(surface_set_dark, (void), (, Surface, bool))                                                         \
    X(frames_wanted, (void), (, Surface, bool))                                                            \
    X(surface_request_frame, (void), (, Surface))                                                          \
    X(surface_geometry, (Geometry), (, Surface))                                                           \
    X(surface_position, (Surface_Pos), (, Surface))                                                        \
    X(surface_set_backdrop, (void), (, Surface, Backdrop))                                                 \
    X(outputs, (std::span<const Output>), ())                                                              \
    X(toplevels, (std::span<const Toplevel>), ())                                                          \
    X(toplevel_request, (void), (, std::uint64_t id, Toplevel_Action))                                     \
    X(toplevel_set_rectangle, (void), (, std::uint64_t id, Surface, Rect))                                 \
    X(workspaces, (std::span<const Workspace>), ())                                                        \
    X(workspace_request, (void), (, std::uint64_t id, Workspace_Action, std::string_view output))          \
    X(slot_create, (Slot_Result), (, Surface, Edge, Rect))                                                 \
    X(slot_set_geometry, (void), (, Slot, Edge, Rect))                                                     \
    X(slot_destroy, (void), (, Slot))                                                                      \
    X(surface_set_layer, (bool), (, Surface, const Layer_Placement&, Vec2 size))                           \
    X(surface_set_input_region, (void), (, Surface, std::span<const Rect>, bool everywhere))               \
    X(surface_set_blur_region, (void), (, Surface, std::span<const Rect>, std::span<const float>))         \
    X(surface_set_applet, (bool), (, Surface, const Applet_Settings&))                                     \
    X(surface_set_size_hint, (void), (, Surface, std::uint32_t least, std::uint32_t preferred))            \
    X(session_lock, (bool), ())                                                                            \
    X(session_unlock, (void), ())                                                                          \
    X(popup_create, (Surface), (, const Popup_Desc&))                                                      \
    X(popup_reposition, (bool), (, Surface, const Popup_Desc&))                                            \
    X(pump, (std::span<const Event>), (, std::int32_t timeout_ms))                                         \
    X(wake, (void), ())                                                                                    \
    X(system_theme, (Ev_Theme), ())                                                                        \
    X(open_url, (bool), (, std::string_view url, std::uint64_t token))                                     \
    X(notify, (bool), (, const Notify_Desc*))                                                              \
    X(notify_close, (void), (, std::uint64_t tag))                                                         \
    X(tray_set, (bool), (, const Tray_Icon*))                                                              \
    X(tray_remove, (void), (, std::uint64_t tag))                                                          \
    X(open_path, (bool), (, std::string_view path, bool reveal, std::uint64_t token))                      \
    X(file_dialog, (bool), (, const File_Dialog*))                                                         \
    X(locale, (Locale), ())                                                                                \
    X(ime_set, (void), (, const Ime_Request*))                                                             \
    X(clipboard_get, (Text_Result), (, std::pmr::memory_resource*))                                        \
    X(clipboard_set, (bool), (, std::string_view))                                                         \
    X(primary_get, (Text_Result), (, std::pmr::memory_resource*))                                          \
    X(primary_set, (bool), (, std::string_view))                                                           \
    X(clipboard_types, (std::pmr::vector<std::pmr::string>), (, std::pmr::memory_resource*))               \
    X(clipboard_get_data, (Bytes_Result), (, std::string_view mime, std::pmr::memory_resource*))           \
    X(clipboard_set_data, (bool), (, std::span<const Clip_Item>))                                          \
    X(clipboard_read, (bool), (, std::string_view mime, Clip_Reader * out))                                \
    X(surface_ack_configure, (void), (, Surface))                                                          \
    X(surface_set_size, (void), (, Surface, Vec2))                                                         \
    X(surface_set_fullscreen, (bool), (, Surface, bool))                                                   \
    X(surface_act, (bool), (, Surface, Window_Act, Window_Edges, Vec2 pos))                                \
    X(surface_post_close, (void), (, Surface))                                                             \
    X(inhibit_shortcuts, (void), (, Surface, bool))                                                        \
    X(keep_awake, (void), (, Surface, bool))                                                               \
    X(surface_activate, (void), (, Surface, std::string_view token))                                       \
    X(key_name, (std::pmr::string), (, std::uint32_t keysym, std::pmr::memory_resource*))                  \
    X(watch_fd, (void), (, std::int32_t fd, bool on))                                                      \
    X(watch, (bool), (, std::string_view path, std::uint64_t token))                                       \
    X(unwatch, (void), (, std::uint64_t token))                                                            \
    X(drag_start, (bool), (, Surface, std::span<const Clip_Item>, std::uint32_t serial, const Drag_Icon*)) \
    X(drag_accept, (void), (, bool))                                                                       \
    X(drag_receive, (bool), (, std::string_view mime))                                                     \
    X(drag_finish, (void), (, bool))                                                                       \
    X(surface_presenting, (void), (, Surface, Present_Step))                                               \
    X(surface_show_pixels, (bool), (, Surface, std::span<const std::uint8_t> rgba, Vec2i size))            \
    X(activation_token, (bool), (, std::uint64_t request))

#define TANVO_UNPAREN(...) __VA_ARGS__
#define TANVO_ARGS(...) (Backend & __VA_ARGS__)

struct Backend {
    std::string_view name;  // "wayland" or "x11"
    void* data = nullptr;   // the backend's own state
    Caps caps;
#define TANVO_X(op, result, args) TANVO_UNPAREN result(*op) TANVO_ARGS args = nullptr;
    TANVO_PLATFORM_OPS(TANVO_X)
#undef TANVO_X
};

inline constexpr std::string_view op_names[] = {
#define TANVO_X(op, result, args) #op,
    TANVO_PLATFORM_OPS(TANVO_X)
#undef TANVO_X
};
inline constexpr std::size_t op_count = std::size(op_names);
static_assert(op_count == 73);

// How many slots are filled, for traces and tests.
std::size_t filled_ops(const Backend& b);
// Whether the slot with this name is filled (false for an unknown name).
bool has_op(const Backend& b, std::string_view op);

}  // namespace platform

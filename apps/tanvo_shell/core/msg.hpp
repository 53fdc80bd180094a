// The shell's messages: one small record per event, in one tagged union. Records that
// carry strings or lists own them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/tanvo_shell/cc/cc_msg.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_data.hpp"
#include "apps/tanvo_shell/core/services_data.hpp"
#include "apps/tanvo_shell/tray/tray_data.hpp"
#include "apps/tanvo_shell/applets/weather_data.hpp"
#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/input/keys.hpp"
#include "veska/picture/image.hpp"
#include "veska/surface/slots.hpp"

namespace launchsearch {
struct File_Index;
struct Settings_Index;
}  // namespace launchsearch

namespace tanvo_shell {

struct App_Db;

// What the compositor says about an applet slot, as the toolkit reports it; `key` is the
// key of the slot's node, the host's cell.
using veska::Slot_Attached;
using veska::Slot_Detached;
using veska::Slot_Event;
using veska::Slot_Size_Hint;
using veska::Slot_Token;

// One window of the compositor's list, as auto-hide needs it (global coordinates).
struct Hide_Window {
    std::string output;
    bool fullscreen = false, minimized = false;
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Hide_Window&, const Hide_Window&) = default;
};

enum class Weather_Kind : std::uint8_t { Conf_Changed, Toggle, Close, Settings };
enum class Backups_Kind : std::uint8_t {
    Conf_Changed,
    State_Changed,
    Status_Changed,
    Toggle,
    Close,
    Now,
    Settings,
    Look
};
enum class Clip_Action : std::uint8_t {
    Toggle,
    Close,
    Super,
    Store_Changed,
    Query,
    Key,
    Take,
    Rest,
    Filter,
    Pin,
    Remove,
    Open,
    Save,
    Save_To,
    Private,
    Clear,
    Clear_Yes,
    Clear_No,
    Settings,
    Noted,
    Note_End,
    Cancel
};
enum class Chip_Kind : std::uint8_t {
    Tasks,
    Settings,
    Rec_Changed,
    Rec_Stop,
    Rec_Stopped,
    Remote_Changed,
    Remote_Toggle,
    Remote_Close,
    Remote_Disconnect,
    Remote_Settings,
    Focus_Changed,
    Focus_Open
};
enum class Launcher_Kind : std::uint8_t {
    Toggle,
    Close,
    Query,
    Key,
    Take,
    Rest,
    Cancel,
    Files_Indexed,
    Settings_Indexed,
    Conf_Changed,
    Show_All,
    Show_Pinned,
    Pin,
    Open_App,
    Open_File,
    Settings,
    Power_Menu,
    Power_Menu_Close,
    Power,
    App_Menu,
    App_Menu_Close,
    Pin_Bar,
    Put_On_Desktop
};
enum class Panel_Kind : std::uint8_t {
    Menu,
    Menu_Close,
    Sheet,
    Sheet_Close,
    Set,
    Size,
    Size_Settle,
    Add,
    Remove,
    Remove_Yes,
    Remove_No,
    Edit,
    Edit_Done,
    Add_Applets,
    Applet_Menu,
    Applet_Menu_Close,
    Drop,
    Move,
    Remove_Applet,
    Applet_Options,
    Applet_Options_Close,
    Applet_Option,
    Gallery,
    Gallery_Close,
    Gallery_Search,
    Gallery_Add
};
enum class Panel_Field : std::uint8_t {
    Edge,
    Style,
    Length,
    Align,
    Floating,
    Rounded,
    Exclusive,
    Lanes,
    Screens,
    Magnify,
    Hide,
    Ends
};

struct Tick {};
struct Update_Check {};
struct Bars_Changed {};
struct Screens_Changed {};
struct Appearance_Changed {};
struct Primary {
    std::string name;
};
struct Toggle_Calendar {};
struct World_Changed {};
struct Close_Calendar {};
struct Apps_Scanned {
    std::shared_ptr<const App_Db> db;
};
struct Apps_Scan_Done {};
struct Apps_Dirs_Changed {};
struct Pins_Changed {};
struct Windows_Changed {};
struct Taskbar_Bounce {};
// What the taskbar's cells send; `group` is a group's key.
struct Taskbar_Click {
    std::uint64_t group = 0;
};
struct Taskbar_Middle {
    std::uint64_t group = 0;
};
struct Taskbar_Context {
    std::uint64_t group = 0;
};
struct Taskbar_Scroll {
    std::uint64_t group = 0;
    std::array<std::int64_t, 2> steps{};
};
struct Taskbar_Rest {
    std::uint64_t group = 0;
};
struct Taskbar_Reorder {
    std::uint64_t from = 0, to = 0;
    bool before = false;
};
struct Taskbar_Open_Files {
    std::uint64_t group = 0;
    std::vector<std::string> files;
};
// What the taskbar's popups send: any popup dismissed, a launch (action −1: the
// application itself), pinning, closing the group's windows, a window picked in the list
// (or rested on by a drag), the overflow cell, and an overflow item (window 0: the group).
struct Taskbar_Menu_Close {};
struct Taskbar_Launch {
    std::uint64_t group = 0;
    std::int64_t action = -1;
};
struct Taskbar_Pin {
    std::uint64_t group = 0;
};
struct Taskbar_Close {
    std::uint64_t group = 0;
};
struct Taskbar_Pick {
    std::uint64_t window = 0;
};
struct Taskbar_Rest_Pick {
    std::uint64_t window = 0;
};
struct Taskbar_More {};
struct Taskbar_More_Pick {
    std::uint64_t group = 0, window = 0;
};
// A window's picture for the window list, from a thumbnail job.
struct Taskbar_Thumb {
    std::uint64_t window = 0;
    std::shared_ptr<veska::Image> img;
};
// The pointer over a dock's cells, and the next step of its magnification's easing.
struct Dock_Pointer {
    veska::Pointer_At at;
};
struct Dock_Ease {
    std::uint64_t tag = 0;  // the dock surface
};
// A dock's view measured a cell at a new length: the update that follows asks the
// compositor for the dock's new length (surfaces follow updates, not views).
struct Dock_Measured {
    std::uint64_t tag = 0;  // the dock surface
};
struct Workspaces_Changed {};
struct Applet_Event {
    Slot_Event ev;
};
struct Applet_Ended {
    std::uint64_t slot = 0;  // the host key
};
struct Applet_Restart {
    std::uint64_t slot = 0;
};
struct Power_Conf_Changed {};
struct Notif_Conf_Changed {};
struct Compositor_Event {
    std::uint32_t id = 0;    // the compositor's event number
    std::string output;      // the focused screen for the events that concern one, else empty
    std::uint8_t level = 0;  // the dictation level of event 22
};
// `entry` names an entry by its key (0: the selected one); `gen` is a note's number.
struct Clip_Event {
    Clip_Action action{};
    int index = 0;
    std::uint64_t entry = 0;
    veska::Key key = veska::Key::Unknown;
    veska::Node node{};
    bool on = false;
    std::string text, output;
    Clip_Note note{};  // Noted: how the worker's copy went
    std::int64_t gen = 0;
};
// `saved` and `file`: a stopped recording, as the stop job posts it.
struct Chip_Event {
    Chip_Kind kind{};
    bool saved = false;
    std::string file;
};
struct Weather_Event {
    Weather_Kind kind{};
};
// A fetch's end, good or not, under the generation it was started in.
struct Weather_Fetched {
    std::int64_t gen = 0;
    bool ok = false;
    Weather_Now now;
    veska::Time updated;
};
struct Backups_Event {
    Backups_Kind kind{};
};
// A destination check's end, under the number it was started with.
struct Backups_Located {
    std::int64_t gen = 0;
    bool here = false;
};
enum class Notes_Kind : std::uint8_t { Toggle, Close, New, Open, Open_Note };
struct Notes_Event {
    Notes_Kind kind{};
    std::string stem;
    std::uint64_t tag = 0;  // the bar surface the button was built on
};
struct Panel_Event {
    Panel_Kind kind{};
    Panel_Field field{};
    std::int64_t value = 0, target = 0;
    veska::Drop_Position position = veska::Drop_Position::On;
    std::string text;
    std::uint64_t gen = 0;
};
struct Hide_Windows {
    std::vector<Hide_Window> windows;
};
// The launcher's one message. `text` is a query, `index` a hit, app or row, `row` the key of
// the row an app menu hangs on; the indexes come whole from their jobs.
struct Launcher_Event {
    Launcher_Kind kind{};
    std::string text;
    veska::Key key = veska::Key::Unknown;
    int index = 0;
    std::uint64_t row = 0;
    std::shared_ptr<const launchsearch::File_Index> files;
    std::shared_ptr<const launchsearch::Settings_Index> settings;
};

// From the services thread: the daemon's state, its answers and what it signals.
struct Services_Changed {
    std::shared_ptr<const Services_Snapshot> snap;
};
struct Network_Failed {
    std::string target;  // the network name, tunnel id or device address
    std::string error;   // the D-Bus error name
};
struct Inhibitors_Read {
    std::vector<Inhibitor> list;
};
struct Secrets_Requested {
    std::uint32_t id = 0;
    std::string kind, name;
    std::vector<std::string> fields;
    bool retry = false;
};
// An id of 0 ends whichever prompt is open; only the services thread's own notice of the
// daemon's departure sends it.
struct Secrets_Cancelled {
    std::uint32_t id = 0;
};
struct Pairing_Requested {
    std::uint32_t id = 0;
    std::string address, name, kind;
    std::uint32_t passkey = 0;
};
struct Pairing_Cancelled {
    std::uint32_t id = 0;
};
struct Pairing_Failed {
    std::string address, problem;
};
struct Notification_Posted {
    Notification n;
    bool replaced = false;
};
struct Notification_Removed {
    std::uint32_t id = 0, reason = 0;
};
struct Notifications_Listed {
    std::vector<Notification> list;
    bool present = false;  // false: the daemon went away
};

enum class Notif_Kind : std::uint8_t {
    Toggle,
    Close,
    Dismiss,
    Clear_All,
    Action,
    Open,
    Expire,
    Expire_Held,
    Rest,
    Linger_End,
    Dnd
};
// What the toasts, the bell and their timers ask of the notification state.
struct Notif {
    Notif_Kind kind{};
    std::uint32_t id = 0;
    std::int64_t index = 0;
    std::int64_t gen = 0;
    bool on = false;
};
struct Osd_Hide {
    std::int64_t gen = 0;
};

// From the tray thread: an item's new record, its end, the end of every item, and the
// levels of the open menu.
struct Tray_Item_Changed {
    std::shared_ptr<Tray_Item> item;
};
struct Tray_Item_Gone {
    std::int64_t id = 0;
};
struct Tray_Reset {};
struct Tray_Menu_Loaded {
    std::int64_t item = 0;
    std::int32_t parent = 0;
    std::vector<Tray_Menu_Entry> entries;
};
struct Tray_Menu_Failed {
    std::int64_t item = 0;
};
// What the tray buttons and the tray menu send; `id` is an item's.
struct Tray_Click {
    std::int64_t id = 0;
};
struct Tray_Middle_Click {
    std::int64_t id = 0;
};
struct Tray_Context {
    std::int64_t id = 0;
};
struct Tray_Scroll {
    std::int64_t id = 0;
    std::array<std::int64_t, 2> steps{};  // x, y
};
struct Tray_Menu_Pick {
    std::int64_t id = 0;
    std::int32_t entry = 0;
};
struct Tray_Menu_Close {};

// The shell's own status items in the tray: the overflow popover, an item's menu, a
// bar's choice for an item, and hiding or showing a program's tray icon.
enum class Status_Kind : std::uint8_t { Overflow, Overflow_Close, Menu, Menu_Close, Set, Hide_App, Show_App };
enum class Status_Show : std::uint8_t { Shown, Hidden, Auto };
struct Status_Event {
    Status_Kind kind{};
    int index = 0;
    Status_Show show = Status_Show::Shown;
    std::int64_t item = 0;
};

// The workspace switcher: `id` is a workspace's, `output` the FNV-1a 64 of a screen's name.
struct Ws_Activate {
    std::uint64_t id = 0;
};
struct Ws_Scroll {
    std::uint64_t id = 0;
    std::int64_t steps = 0;
};
struct Ws_Context {
    std::uint64_t id = 0;
};
struct Ws_Menu_Close {};
struct Ws_Move {
    std::uint64_t id = 0, output = 0;
};

// The tiling applet: its popover and controls, and the compositor's workspaces as a job
// read them (held in the result's own arena).
enum class Tiling_Kind : std::uint8_t { Toggle, Close, Set_Tiling, Set_Mode };
struct Tiling_Event {
    Tiling_Kind kind{};
    bool on = false;
    int index = 0;
};
struct Tiling_Workspace {
    int num = 0;
    std::pmr::string name, tile_mode, output;
    bool focused = false, visible = false, tiling = false;
};
struct Tiling_Result {
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::vector<Tiling_Workspace> workspaces{&arena};
};
struct Tiling_Loaded {
    std::int64_t gen = 0;
    std::shared_ptr<Tiling_Result> result;
};

// The overview button.
struct Overview_Event {};

using Msg_Variant = std::variant<
    Tick, Update_Check, Bars_Changed, Screens_Changed, Appearance_Changed, Primary, Toggle_Calendar, World_Changed,
    Close_Calendar, Apps_Scanned, Apps_Scan_Done, Apps_Dirs_Changed, Pins_Changed, Windows_Changed, Taskbar_Bounce,
    Taskbar_Click, Taskbar_Middle, Taskbar_Context, Taskbar_Scroll, Taskbar_Rest, Taskbar_Reorder, Taskbar_Open_Files,
    Taskbar_Menu_Close, Taskbar_Launch, Taskbar_Pin, Taskbar_Close, Taskbar_Pick, Taskbar_Rest_Pick, Taskbar_More,
    Taskbar_More_Pick, Taskbar_Thumb, Workspaces_Changed, Applet_Event, Applet_Ended, Applet_Restart,
    Power_Conf_Changed, Notif_Conf_Changed, Compositor_Event, Clip_Event, Clip_Store, Chip_Event, Weather_Event,
    Weather_Fetched, Backups_Event, Backups_Located, Notes_Event,
    Panel_Event, Hide_Windows, Launcher_Event, Services_Changed, Network_Failed, Inhibitors_Read, Secrets_Requested,
    Secrets_Cancelled, Pairing_Requested, Pairing_Cancelled, Pairing_Failed, Notification_Posted, Notification_Removed,
    Notifications_Listed, Notif, Osd_Hide, Dock_Pointer, Dock_Ease, Dock_Measured, Tray_Item_Changed, Tray_Item_Gone, Tray_Reset,
    Tray_Menu_Loaded, Tray_Menu_Failed, Tray_Click, Tray_Middle_Click, Tray_Context, Tray_Scroll, Tray_Menu_Pick,
    Tray_Menu_Close, Status_Event, Ws_Activate, Ws_Scroll, Ws_Context, Ws_Menu_Close, Ws_Move, Tiling_Event,
    Tiling_Loaded, Cc, Quick_Event, Display_Event, Display_Loaded, Record_Geom, Record_Windows, Overview_Event>;

// The message union. Many of its records own strings or lists, so its copy, move and
// destruction visit a table of every alternative; they are compiled once (msg.cpp) rather
// than in every file that makes or passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};

// "tanvo-shell: message Compositor_Event{id=4, output=<5 bytes>, level=0}": what a message
// is, for the debug trace. Strings are given by their length only: they may hold
// clipboard text, typed passwords or other things a log must not keep.
std::string trace_text(const Msg& m);

}  // namespace tanvo_shell

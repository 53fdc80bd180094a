// The panel's one message record: a kind and the fields the kinds carry (unused ones zero).
// Widgets built in a frame carry ready messages; `update` applies them after the frame.
#pragma once

#include <cstdint>
#include <string>

#include "apps/morrin_panel/core/state.hpp"

namespace morrin_panel {

enum class Kind : std::uint8_t {
    None,
    Selftest_Click,
    Ws_Switch,
    Ws_Menu,
    Ws_Move_To_Output,
    Calendar_Toggle,
    Calendar_Prev_Month,
    Calendar_Next_Month,
    Calendar_This_Month,
    Center_Toggle,
    Dnd_Toggle,
    Notif_Clear_All,
    Notif_Dismiss,      // notif_id
    Toast_Hide,         // notif_id
    Notif_Clear_App,    // notif_id: of the group's oldest listed
    Notif_Mute_App,     // notif_id
    Notif_Action,       // notif_id, choice: the action's index
    Center_Tab_Notifications,
    Center_Tab_Log,
    Launcher_Open = 19,
    Launcher_Close,
    Overview,
    Launcher_Query,  // name: the query
    Launcher_Run,    // num: the result
    Launcher_Launch, // num: the app
    Launcher_Item_Menu,  // num: the app
    Launcher_Item_Menu_Close,
    Launcher_Item_Dock_Pin,
    Launcher_Item_Panel_Pin,
    Launcher_Item_Desktop,
    Launcher_Folder = 30,  // num: the place
    Start_Category,        // num: the category's index
    Start_Pin,             // num: the app
    Power_Open = 33,
    Power_Close,
    Open_Settings,
    Open_Remote_Settings,
    Remote_Signal,
    Open_Tasks,
    Open_Notification_Settings = 39,
    Power_Select = 40,  // action
    Power_Confirm,
    Power_Cancel,
    Window_Focus = 43,
    Window_Minimize,
    Window_Preview_Toggle,
    Task_Menu_Launch,
    Task_Menu_Open,
    Task_Close,
    Task_Float,
    Task_Move_To_Workspace,
    Task_Pin_Toggle,
    Pinned_Launch,
    Tray_Activate = 53,  // item
    Tray_Context_Menu,   // item
    Tray_Menu_Open,      // item
    Tray_Menu_Item,      // item, entry
    Tray_Submenu_Enter,  // item, entry
    Tray_Submenu_Back,   // item
    Display_Open = 59,
    Display_Close,
    Display_Settings,
    Display_Toggle,       // name: the output
    Display_Cycle_Mode,   // name
    Display_Scale,        // name, choice: the step
    Display_Rotate,       // name
    Display_Profile,      // choice: the layout
    Display_Mode_Picker,  // name
    Display_Set_Mode,     // name, choice: the mode
    Display_Mirror_Screen,  // name
    Display_Mirror_Window,  // name, win_id
    Display_Mirror_Off,     // name
    Display_Mirror_Picker,  // name
    Night_Light_Set,        // choice: 0 off, 1 auto, 2 on
    Audio_Open,
    Audio_Close,
    Audio_Volume,  // volume
    Audio_Nudge,   // num: +1 or -1
    Audio_Mute,
    Audio_Sink,     // name: the node
    Audio_Profile,  // name: the card, text: the profile
    Audio_Source_Volume,  // volume
    Audio_Source_Mute,
    Audio_Source,  // name: the node
    Media_Previous,
    Media_Play_Pause,
    Media_Next,
    Weather_Open = 87,
    Weather_Settings,
    Tiling_Open,
    Tiling_Close,
    Tiling_Set,  // num: the workspace; mode: empty for floating
    Notes_Open = 92,
    Notes_Close,
    Notes_Open_Note,  // name: the note; num: the notes program's window, -1 for none
    Notes_New,        // num: as for Notes_Open_Note
    Notes_App,
    Notes_Delete,  // name: the note
    Battery_Open = 98,
    Battery_Close,
    Brightness_Set,  // brightness
    Profile_Set,     // name: the profile
    Record_Stop,
    Replay_Save,
    Replay_Menu,
    Replay_Mark,
    Replay_Studio,
    Replay_Stop,
    Replay_Settings,
    Clip_Open = 109,
    Clip_Close,
    Clip_Query,   // text
    Clip_Copy,    // index: the entry
    Clip_Save,    // index
    Clip_Delete,  // index
    Clip_Pin,     // index
    Clip_Clear,
    Clip_Private,
};

// Runs of kinds end where the next numbered kind begins: no two kinds share a number.
static_assert(int(Kind::Center_Tab_Log) < int(Kind::Launcher_Open));
static_assert(int(Kind::Launcher_Item_Desktop) < int(Kind::Launcher_Folder));
static_assert(int(Kind::Start_Pin) < int(Kind::Power_Open));
static_assert(int(Kind::Open_Tasks) < int(Kind::Open_Notification_Settings));
static_assert(int(Kind::Pinned_Launch) < int(Kind::Tray_Activate));
static_assert(int(Kind::Tray_Submenu_Back) < int(Kind::Display_Open));
static_assert(int(Kind::Media_Next) < int(Kind::Weather_Open));
static_assert(int(Kind::Weather_Settings) < int(Kind::Tiling_Open));
static_assert(int(Kind::Notes_Delete) < int(Kind::Battery_Open));
static_assert(int(Kind::Replay_Settings) < int(Kind::Clip_Open));

struct Msg {
    Kind kind = Kind::None;
    int num = 0;
    std::int64_t win_id = 0;
    std::string name;    // app key or app id
    std::string exec;    // a desktop action's command line
    std::string output;  // output name
    int choice = 0;      // a step, layout, mode or night-light choice
    int index = 0;       // a clipboard entry
    std::string text;    // typed text, a profile name
    float volume = 0;    // a level 0..1
    std::uint32_t notif_id = 0;
    int item = 0;            // tray item number
    std::int32_t entry = 0;  // tray menu entry id
    int action = 0;          // a power action
    float brightness = 0;    // 0..1
    std::string mode;        // a tile mode
};

// Applies one message; the state counter back (one more for Selftest_Click).
int update(Panel& p, int state, const Msg& m);
// The window criterion of a task command: only ever a window id, "id:N".
std::string tb_crit(const Panel& p, const Msg& m);
void switch_workspace(Panel& p, int num);
// Pins or unpins (the first pin naming the same application goes); saving is the caller's.
void toggle_pin(Panel& p, std::string_view app_id);
// Starts a pinned application: only one the application database knows.
bool launch_pinned(std::string_view app_id);
// The keyboard interactivity the open pop-ups need: 1 (exclusive) while any pop-up the user
// opened (a click, a key, the compositor's keys) is open, so that no key reaches the window
// below it, else 0; a preview shown under the pointer and the shortcut sheet take none.
std::uint32_t keyboard_mode(const Panel& p);

// The messages of the sound, display and clipboard pop-ups (false: not one of theirs).
bool sound_update(Panel& p, const Msg& m);
bool display_update(Panel& p, const Msg& m);
bool clip_update(Panel& p, const Msg& m);
// The loop's rereads: the output volume every 1.5 s, now playing while it shows.
void sound_tick(Panel& p, std::int64_t now_ms);
void open_clipboard(Panel& p);
void close_clipboard(Panel& p);

}  // namespace morrin_panel

// Every message of the video editor, in union order: the views, menus and keys, the timers,
// the background jobs and the toolkit's own answers. Tag 0 is the empty message.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "apps/veska_clips/core/state.hpp"
#include "apps/videocore/look/layers.hpp"
#include "apps/videocore/sounds/library.hpp"
#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska_clips {

// Records of the background work that messages point to; the engine fills them in.
struct Import_Job;
// Forward declarations are enough because the messages hold plain pointers. Copying a message
// copies the pointer and destroying one leaves the record alone, so a record has to outlive each
// message that still points to it.
struct Track_Dec;
struct Try;
struct Drop_Group;
using Import_Step = videocore::Import_Step;
// Sound has the value zero, so an Export_Progress with default fields reports that phase.
enum class Export_Phase : std::uint8_t { Sound, Frames, Finish, Done };
// Unknown comes first so that a value-initialised trouble, as in Export_Ended, names no cause it
// doesn't know.
enum class Trouble : std::uint8_t {
    Unknown,
    Disk_Full,
    Not_Allowed,
    Folder_Gone,
    Graphics_Encoder,
    Sound,
    Frame_Size,
    Read_Back,
    Not_Placed,
    Footage
};
// One picture layer of an export frame: the layer at the frame's time and, for a media
// layer, its decoded pixels (I420 when `yuv`, else straight RGBA8); a title's are drawn later.
struct Export_Layer {
    videocore::Layer_Ref ref;
    std::vector<std::uint8_t> px;
    std::array<int, 2> size{};
    // Nothing else in the record tells the two pixel layouts apart, so yuv has to be looked at
    // before px is read.
    bool yuv = false;
};
// A time-stretched sound: speed and noise cleaning.
struct Variant {
    float speed = 1;
    bool clean = false;
    // Gives equality as well as order: speed is compared first, then clean, so a Variant can serve
    // as a lookup key. A speed that is not a number would compare equal to nothing, itself
    // included.
    auto operator<=>(const Variant&) const = default;
};
// A field of the inspector (its undo step names: FX_NAMES, look/look.hpp).
enum class Fx_Field : std::uint8_t {
    // Fx_Set carries a single float whichever field it names, so switches and kinds travel as
    // numbers too. A new field needs its undo name in the table as well.
    Fit, Pos_X, Pos_Y, Scale, Rotate, Flip_X, Flip_Y, Crop_L, Crop_T, Crop_R, Crop_B, Opacity, Fade_In, Fade_Out,
    Kb, Kb_Kind, Bright, Contrast, Saturation, Warmth, Bw, Blur, Key, Key_Blue, Key_Tol, Key_Soft, Colour_Look,
    Fade, Film, Vignette, Grain, Duck, Clean, Volume, Mute, Speed, Reverse, Tr_Kind, Tr_Len,
    T_Style, T_Font, T_Size, T_Colour, T_Outline, T_Box, T_Align, T_Anim, T_Pos_X, T_Pos_Y, T_Fill, T_Tail, T_Tilt,
    T_Shake, T_Hide_Kind, T_Width, T_Height, T_Amount, T_Shape_Kind, T_Stroke, T_Edge, T_Shape_Anim, T_Spot_Anim,
    T_Card_Colour, T_Card_To, T_Blend, T_Count, T_Tenths
};

// A batch of pointer samples owned by the message (the board's batch lives only for its frame).
struct Samples {
    // A deep copy made by samples_of, so the message can wait in a queue after the frame that
    // produced the samples has ended.
    std::vector<veska::Pointer_Sample> samples;
    veska::Vec2 size{};
};
Samples samples_of(const veska::Pointer_Samples& p);

namespace msg {
// The answer to the Gpu_Open command that start() issues, made by the gpu_ready handler in
// start.cpp. Plain fields in these records have initialisers, so a message built with no arguments
// holds no indeterminate value.
struct Gpu_Ready {
    veska::Gpu g;
};
struct New_Project {};
struct Open_Ask {};
struct Opened {
    veska::Files f;
};
struct Save {};
struct Save_As {};
struct Save_To {
    veska::Files f;
};
// Sent when the main window is asked to close. The window is declared again on each pass until the
// state says it is quitting, so this is a question and not yet the end.
struct Close_Ask {};
struct Close_Discard {};
struct Close_Save {};
struct Close_Keep {};
struct Add_Media {};
struct Media_Picked {
    veska::Files f;
};
struct Dropped {
    veska::Drop d;
    bool on_board = false;
};
struct Folder_Found {
    std::vector<std::string> files;
    std::int64_t skipped = 0;
    bool more = false;
    std::int64_t track = 0;
    Time at = 0;
};
struct Import_Probed {
    // The import messages carry the same kind of job pointer, which is how an answer finds its
    // import again. All of them leave an open continuous edit open, so an import running behind a
    // drag doesn't cut it in two.
    Import_Job* job = nullptr;
    videocore::Media m;
    std::string dir;
};
struct Import_Step {
    Import_Job* job = nullptr;
    // The outer namespace has to be spelled out: inside this struct the bare name Import_Step
    // means the message itself.
    veska_clips::Import_Step step{};
    std::int64_t percent = 0;
};
struct Import_Ready {
    Import_Job* job = nullptr;
};
struct Import_Done {
    Import_Job* job = nullptr;
};
struct Bin_Pick {
    std::uint32_t media = 0;
};
struct Bin_Add {
    std::uint32_t media = 0;
};
struct Bin_Remove {
    std::uint32_t media = 0;
};
struct Bin_Menu {
    std::uint32_t media = 0;
};
struct Clip_Menu {
    std::uint32_t clip = 0;
};
struct Menu_Close {};
// Unlike View_Samples, this message is not in continues_gesture, so it closes an open continuous
// edit.
struct Tl_Samples {
    Samples s;
};
// Scrolling the view leaves an open continuous edit open, as Heads_Scroll does.
struct Tl_Scroll {
    veska::Scroll s;
};
struct Heads_Scroll {
    veska::Scroll s;
};
struct Zoom_Step {
    int step = 0;
};
struct Zoom_Fit {};
struct Track_Lock {
    std::uint32_t track = 0;
};
struct Track_Hide {
    std::uint32_t track = 0;
};
struct Track_Solo {
    std::uint32_t track = 0;
};
struct Add_Track {
    videocore::Track_Kind kind{};
};
struct Remove_Track {
    std::uint32_t track = 0;
};
struct Split_Here {};
struct Delete_Sel {
    bool ripple = false;
};
struct Undo {};
struct Redo {};
struct Copy_Sel {
    bool cut = false;
};
struct Paste_Here {};
struct Duplicate_Sel {};
struct Select_All {};
struct Unlink_Sel {};
struct Link_Sel {};
struct Marker_Here {};
struct Marker_Go {
    std::int64_t index = 0;
};
struct Marker_Remove {
    std::int64_t index = 0;
};
struct Marker_Name_Ask {
    std::int64_t index = 0;
};
// Holds neither the marker's index nor its new name, so both have to be in the state by the time
// this arrives.
struct Marker_Name_Done {
    bool ok = false;
};
struct Open_Recent {
    std::int64_t index = 0;
};
struct Recent_Clear {};
struct Find_File {
    std::uint32_t media = 0;
};
struct File_Found {
    veska::Files f;
};
struct Space_Open {};
struct Space_Close {};
struct Space_Clear {};
struct Space_Sized {
    std::int64_t total = 0, freeable = 0;
};
struct Space_Cleared {
    std::int64_t freed = 0;
};
struct Space_Tidied {
    std::int64_t freed = 0;
};
struct Report_Close {};
struct Report_Again {};
struct Report_Copy {};
struct Report_Details {
    bool on = false;
};
struct Versions_Open {};
struct Versions_Close {};
struct Version_Pick {
    std::int64_t index = 0;
};
struct Markers_Clear {};
struct Snap_Toggle {};
struct Close_Gap_Here {};
struct Play_Toggle {};
struct Shuttle {
    int direction = 0;
};
struct Step_Frame {
    std::int64_t frames = 0;
};
struct Go_Start {};
struct Go_End {};
struct Go_Cut {
    int direction = 0;
};
// The timer's nominal period and not a measured time: 250 while playing, 500 when playback has
// stopped but the player still runs. A late timer still reports the same number.
struct Tick {
    std::int64_t ms = 0;
};
// lead_ns is the time from now until the frame is shown, in nanoseconds, while the other two are
// in milliseconds. See frame_tick in start.cpp for the conversion.
struct Frame_Tick {
    std::int64_t lead_ns = 0;
    double present_ms = 0, refresh_ms = 0;
};
struct Nothing {};
// Also sent by a 100 ms timer while a recording runs without playback, so its arrival doesn't
// prove that a new picture was decoded.
struct Frame_Ready {};
struct Dec_Done {
    Track_Dec* td = nullptr;
};
struct Notice_Gone {
    std::int64_t serial = 0;
};
struct Export_Ask {};
struct Export_Free {
    std::int64_t bytes = 0;
};
struct Export_Pick {
    // The bare name finds the outer Export_As here because the message of that name is declared
    // further down. Moving this struct below that one would silently change the field's type.
    Export_As preset{};
};
struct Export_Start {};
struct Export_Close {};
struct Export_Cancel {};
struct Export_Pause {
    bool on = false;
};
struct Export_Frame {
    std::int64_t id = 0, k = 0;
    // Copying this message copies the pixels of each layer. Moving it hands over the buffers, so
    // pass it on with std::move.
    std::vector<Export_Layer> layers;
};
struct Export_Read {
    std::int64_t id = 0, k = 0;
    veska::Canvas_Read r;
};
// Progress arrives in the middle of other work and leaves an open continuous edit open.
// Export_Ended and Export_Job_Done are not in that list and close it.
struct Export_Progress {
    std::int64_t id = 0;
    Export_Phase phase{};
    std::int64_t done = 0;
};
struct Export_Ended {
    std::int64_t id = 0;
    bool ok = false;
    // Starts as Trouble::Unknown, so it says something about the export when ok is false and
    // nothing when ok is true.
    Trouble trouble{};
    bool gpu = false;
    std::string detail;
};
struct Export_Job_Done {
    std::int64_t id = 0;
};
struct Export_Reveal {};
struct Export_Reveal_Done {};
struct Export_Paint {};
struct Save_Still {};
struct Export_As {
    // Qualified for the same reason as in Import_Step: the message hides the outer enum of the
    // same name.
    veska_clips::Export_As preset{};
};
struct Export_Choose {};
struct Export_To {
    veska::Files f;
};
struct Export_Part {
    int choice = 0;
};
struct Export_Loud {
    bool on = false;
};
struct Full_Toggle {};
struct Full_Moved {};
struct Full_Seek {
    float position = 0;
};
struct Bin_Tab_Pick {
    int tab = 0;
};
struct Snd_Search {};
struct Snd_Key {
    veska::Key_Press k;
};
struct Snd_Every {
    bool on = false;
};
// The answer repeats the question, query and every, so that it can be compared with what is being
// searched for when it arrives.
struct Snd_Found {
    std::string query;
    bool every = false;
    std::vector<videocore::Sound_Result> results;
    bool ok = false;
};
struct Snd_Try {
    std::int64_t row = 0;
};
struct Snd_Tried {
    std::int64_t row = 0, gen = 0;
    Try* t = nullptr;
};
struct Snd_Get {
    std::int64_t row = 0;
};
struct Snd_Got {
    std::string id, path;
    Drop_Group* group = nullptr;
};
// Sent every 150 ms while a sound is being tried, that is while snd_trying is 0 or more. It leaves
// an open continuous edit open.
struct Snd_Tick {};
struct Snd_Openverse {};
// The media number and the Variant together name the sound that was made, since one medium can be
// stretched at several speeds, cleaned or not.
struct Stretched {
    std::int64_t media = 0;
    Variant v;
    bool ok = false;
};
// A drag sends a run of these with commit false, which continues_gesture lets belong to one edit.
// The one with commit true ends the run, so a control that never commits leaves the edit open
// until some other message closes it.
struct Fx_Set {
    Fx_Field field{};
    float value = 0;
    bool commit = false;
};
// Carries no field or value and is not in continues_gesture, so it closes the open edit whatever
// field that was about.
struct Fx_Commit {};
struct Fx_Reset {};
// Carries no text, so the typed title has to be read from the state. It counts as part of a
// continuous edit, which keeps a run of typing together.
struct Title_Text {};
struct Normalise {};
// With default fields this reads as a failure with gain 0, so ok has to be checked before gain is
// used.
struct Normalised {
    std::int64_t clip = 0;
    float gain = 0;
    bool ok = false;
};
struct Add_Title {
    videocore::Title_Style style{};
};
// Belongs to a continuous edit, so a drag made of many batches isn't split at each one.
struct View_Samples {
    Samples s;
};
// A safety copy can fall due in the middle of a drag and must not end it, so this one leaves the
// edit open.
struct Autosave {
    std::int64_t serial = 0;
};
struct Autosaved {};
struct Recover_Pick {
    bool bring = false;
};
struct Recover_Later {};
struct Palette_Open {};
struct Palette_Close {};
struct Palette_Typed {};
struct Palette_Key {
    veska::Key_Press k;
};
struct Palette_Run {
    std::int64_t entry = 0;
};
struct Set_Shape {
    videocore::Shape shape{};
};
struct Set_Rate {
    float fps = 0;
};
struct Track_Menu {
    std::uint32_t track = 0;
};
struct Track_Close {};
struct Track_Named {};
// Names no track, so the state has to say whose volume is meant. It leaves a continuous edit open,
// so a slider's run of values stays together.
struct Track_Volume {
    float volume = 0;
};
struct Track_Duck {
    bool on = false;
};
struct Snd_Folder {};
struct Snd_Folder_Picked {
    veska::Files f;
};
// Carries no value: the new setting has to be worked out from the current one. Fx_Set is the
// message that states the value outright.
struct Fx_Toggle {
    Fx_Field field{};
};
struct Board_Context {};
struct Save_Here_Done {
    bool ok = false;
};
struct Save_Here_Place {
    std::int64_t index = 0;
};
// Window changes come from the desktop at any moment, so they leave an open continuous edit open.
struct Win_State {
    veska::Window_State st;
};
struct Boomerang_Sel {};
struct Paste_Insert {};
struct Title_Menu {};
// The topic -1 closes the help window, and that is what its own close button sends. The default 0
// is a real topic: surfaces() shows the window for anything but -1.
struct Help_Open {
    std::int64_t topic = 0;
};
struct Freeze_Here {};
struct Snd_For_Title {};
struct Key_Here {};
struct Key_Remove {};
struct Key_Jump {
    int direction = 0;
};
struct Keys_Clear {};
struct Sticker_Pick {
    std::int64_t index = 0;
};
struct Voice_Toggle {};
struct Tool_Pick {
    Tool tool{};
};
struct Help_Typed {};
struct Replay_Sel {
    std::int64_t times = 0;
    float speed = 0;
};
struct Go_Clip {
    int end = 0;
};
struct Title_Pick {
    videocore::Title_Style style{};
};
struct Sticker_Add {
    std::int64_t index = 0;
};
struct Overview_Samples {
    Samples ps;
};
struct Snd_Place {
    std::int64_t row = 0;
};
struct Follow_Pick {};
struct Follow_Stop {};
struct Zoom_Pick {};
struct Look_Copy {};
struct Look_Paste {};
struct Flip_Sel {
    bool upside_down = false;
};
struct Nudge {
    std::array<float, 2> step{};
};
struct Trim_To {
    bool start = false;
};
struct Key_Ease_Pick {
    int ease = 0;
};
struct Track_Stop {};
struct Track_Progress {
    // The clip is a signed 64-bit number here but 32-bit unsigned in messages such as Clip_Menu.
    // Each such id fits, while going back needs a narrowing cast.
    std::int64_t clip = 0, pct = 0;
};
struct Track_Done {
    std::int64_t clip = 0;
    std::vector<videocore::Follow_Point> points;
    Time lost = 0;
    bool ok = false;
    Time from = 0;
};
struct Steady_Start {};
struct Steady_Stop {};
struct Steady_Progress {
    std::int64_t clip = 0, pct = 0;
};
// The recorder has ended: its file, where recording began and how long it ran.
struct Voice_Stopped {
    // A message's place in this namespace has no bearing on its tag. Steady_Done is declared after
    // this one, yet has tag 185 against 188 here, because the group lists below decide.
    std::string path;
    Time from = 0, length = 0;
};
struct Steady_Done {
    std::int64_t clip = 0;
    bool ok = false;
    std::string path;
    Time from = 0, length = 0;
};
// Which recent projects exist, as checked off the loop thread for the list `list`.
struct Recent_Found {
    // The list that was checked travels with the answer, since the recent list may have changed
    // while the check ran.
    std::vector<std::string> list;
    std::vector<std::int64_t> there;
};
// The sounds folder's matching files, from the walk numbered `asked`.
struct Snd_Mine_Found {
    std::vector<std::string> paths;
    // Lets the answer of an earlier, slower walk be told from that of the latest one.
    std::uint64_t asked = 0;
};
// The GPU is back after the device was lost, every canvas lost with it.
struct Gpu_Reset {};
}  // namespace msg

// The messages in groups of at most 24, in union order: a flat union of 189 compiled each
// copy, move and construction through a recursion as deep as the list (a minute a file).
using Msg_Group_0 = std::monostate;
using Msg_Group_1 = std::variant<msg::Gpu_Ready, msg::New_Project, msg::Open_Ask, msg::Opened, msg::Save, msg::Save_As,
                                 msg::Save_To, msg::Close_Ask, msg::Close_Discard, msg::Close_Save, msg::Close_Keep,
                                 msg::Add_Media, msg::Media_Picked, msg::Dropped, msg::Folder_Found, msg::Import_Probed,
                                 msg::Import_Step, msg::Import_Ready, msg::Import_Done, msg::Bin_Pick, msg::Bin_Add,
                                 msg::Bin_Remove, msg::Bin_Menu, msg::Clip_Menu>;
using Msg_Group_2 =
    std::variant<msg::Menu_Close, msg::Tl_Samples, msg::Tl_Scroll, msg::Heads_Scroll, msg::Zoom_Step, msg::Zoom_Fit,
                 msg::Track_Lock, msg::Track_Hide, msg::Track_Solo, msg::Add_Track, msg::Remove_Track, msg::Split_Here,
                 msg::Delete_Sel, msg::Undo, msg::Redo, msg::Copy_Sel, msg::Paste_Here, msg::Duplicate_Sel,
                 msg::Select_All, msg::Unlink_Sel, msg::Link_Sel, msg::Marker_Here, msg::Marker_Go, msg::Marker_Remove>;
using Msg_Group_3 =
    std::variant<msg::Marker_Name_Ask, msg::Marker_Name_Done, msg::Open_Recent, msg::Recent_Clear, msg::Find_File,
                 msg::File_Found, msg::Space_Open, msg::Space_Close, msg::Space_Clear, msg::Space_Sized,
                 msg::Space_Cleared, msg::Space_Tidied, msg::Report_Close, msg::Report_Again, msg::Report_Copy,
                 msg::Report_Details, msg::Versions_Open, msg::Versions_Close, msg::Version_Pick, msg::Markers_Clear,
                 msg::Snap_Toggle, msg::Close_Gap_Here, msg::Play_Toggle, msg::Shuttle>;
using Msg_Group_4 =
    std::variant<msg::Step_Frame, msg::Go_Start, msg::Go_End, msg::Go_Cut, msg::Tick, msg::Frame_Tick, msg::Nothing,
                 msg::Frame_Ready, msg::Dec_Done, msg::Notice_Gone, msg::Export_Ask, msg::Export_Free, msg::Export_Pick,
                 msg::Export_Start, msg::Export_Close, msg::Export_Cancel, msg::Export_Pause, msg::Export_Frame,
                 msg::Export_Read, msg::Export_Progress, msg::Export_Ended, msg::Export_Job_Done, msg::Export_Reveal,
                 msg::Export_Reveal_Done>;
using Msg_Group_5 = std::variant<msg::Export_Paint, msg::Save_Still, msg::Export_As, msg::Export_Choose, msg::Export_To,
                                 msg::Export_Part, msg::Export_Loud, msg::Full_Toggle, msg::Full_Moved, msg::Full_Seek,
                                 msg::Bin_Tab_Pick, msg::Snd_Search, msg::Snd_Key, msg::Snd_Every, msg::Snd_Found,
                                 msg::Snd_Try, msg::Snd_Tried, msg::Snd_Get, msg::Snd_Got, msg::Snd_Tick,
                                 msg::Snd_Openverse, msg::Stretched, msg::Fx_Set, msg::Fx_Commit>;
using Msg_Group_6 =
    std::variant<msg::Fx_Reset, msg::Title_Text, msg::Normalise, msg::Normalised, msg::Add_Title, msg::View_Samples,
                 msg::Autosave, msg::Autosaved, msg::Recover_Pick, msg::Recover_Later, msg::Palette_Open,
                 msg::Palette_Close, msg::Palette_Typed, msg::Palette_Key, msg::Palette_Run, msg::Set_Shape,
                 msg::Set_Rate, msg::Track_Menu, msg::Track_Close, msg::Track_Named, msg::Track_Volume, msg::Track_Duck,
                 msg::Snd_Folder, msg::Snd_Folder_Picked>;
using Msg_Group_7 =
    std::variant<msg::Fx_Toggle, msg::Board_Context, msg::Save_Here_Done, msg::Save_Here_Place, msg::Win_State,
                 msg::Boomerang_Sel, msg::Paste_Insert, msg::Title_Menu, msg::Help_Open, msg::Freeze_Here,
                 msg::Snd_For_Title, msg::Key_Here, msg::Key_Remove, msg::Key_Jump, msg::Keys_Clear, msg::Sticker_Pick,
                 msg::Voice_Toggle, msg::Tool_Pick, msg::Help_Typed, msg::Replay_Sel, msg::Go_Clip, msg::Title_Pick,
                 msg::Sticker_Add, msg::Overview_Samples>;
using Msg_Group_8 =
    std::variant<msg::Snd_Place, msg::Follow_Pick, msg::Follow_Stop, msg::Zoom_Pick, msg::Look_Copy, msg::Look_Paste,
                 msg::Flip_Sel, msg::Nudge, msg::Trim_To, msg::Key_Ease_Pick, msg::Track_Stop, msg::Track_Progress,
                 msg::Track_Done, msg::Steady_Start, msg::Steady_Stop, msg::Steady_Progress, msg::Steady_Done,
                 msg::Recent_Found, msg::Snd_Mine_Found, msg::Voice_Stopped, msg::Gpu_Reset>;
using Msg_Variant = std::variant<std::monostate, Msg_Group_1, Msg_Group_2, Msg_Group_3, Msg_Group_4, Msg_Group_5,
                                 Msg_Group_6, Msg_Group_7, Msg_Group_8>;
// Both must agree with the lists above. Tags are computed as if each group before the last were
// full, so a shorter group in the middle would leave gaps. Group 8 holds 21 messages, which leaves
// room for three.
inline constexpr std::size_t msg_groups = 8, msg_group_size = 24;

// Seven full groups and the last one: 7 * 24 + 21 = 189. It is written by hand, so adding a
// message means raising it too.
inline constexpr std::size_t msg_count = 189;

namespace detail {
// The answer for whatever is not a std::variant; the specialisation below handles the groups.
template <class T, class G>
struct in_group : std::false_type {};
template <class T, class... A>
struct in_group<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
// The group (1 …) that holds message T; 0 for none.
template <class T, std::size_t K = 1>
constexpr std::size_t group_of() {
    // Ends the recursion at K = 9, before variant_alternative_t could be asked for a group that
    // doesn't exist. The search runs upwards, so a type listed in two groups would be found in the
    // lower one; Steady_Done fails seven tests and gives 8.
    if constexpr (K > msg_groups)
        return 0;
    else if constexpr (in_group<T, std::variant_alternative_t<K, Msg_Variant>>::value)
        return K;
    else
        return group_of<T, K + 1>();
}
}  // namespace detail

// Reference and const are stripped first. Msg itself, the groups and std::monostate give 0, which
// keeps the converting constructor below from competing with copy and move.
template <class T>
concept Message = detail::group_of<std::remove_cvref_t<T>>() != 0;

// Made, copied, moved and freed in msg.cpp, msg_copy.cpp and msg_move.cpp, not in every
// file that passes a message.
struct Msg : Msg_Variant {
    // Holds std::monostate, the empty message with tag 0.
    Msg();
    // Left implicit so that a function returning Msg can return a plain message struct. Group and
    // type are fixed at compile time, and a type listed twice within its group would not compile
    // here.
    template <Message T>
    Msg(T m) : Msg_Variant(std::in_place_index<detail::group_of<T>()>, std::in_place_type<T>, std::move(m)) {}
    Msg(const Msg&);
    // noexcept lets a std::vector of messages move them when it grows instead of copying them. The
    // source keeps its kind of message, with its fields moved from.
    Msg(Msg&&) noexcept;
    // The copy is finished before the old value is destroyed, so a copy that throws leaves this
    // message as it was. Assigning a message to itself does nothing.
    Msg& operator=(const Msg&);
    // Destroys the old value and constructs the new one in the same place. That is sound because
    // the move constructor cannot throw and leave a destroyed object behind.
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};

// A message boxed for a widget's event; made here once, not in every view.
veska::Msg_Box box(Msg m);

// The message inside, when it is a T.
template <Message T>
T* msg_if(Msg& m) {
    // Two steps, as the union is nested: first the group that holds T, then T within it. A null
    // result at either step means another message. The pointer leads into m and ends with it or
    // with its next assignment.
    auto* g = std::get_if<detail::group_of<T>()>(static_cast<Msg_Variant*>(&m));
    return g ? std::get_if<T>(g) : nullptr;
}
template <Message T>
const T* msg_if(const Msg& m) {
    // The same lookup for a message that may not be changed.
    auto* g = std::get_if<detail::group_of<T>()>(static_cast<const Msg_Variant*>(&m));
    return g ? std::get_if<T>(g) : nullptr;
}
template <Message T>
bool msg_is(const Msg& m) {
    return msg_if<T>(m) != nullptr;
}
// The message's tag: its place in the union's order, 1 … msg_count (0 the empty message).
std::size_t msg_tag(const Msg& m);

// The message with tag `index` (0 … msg_count), its fields at their defaults (the tests' kit).
Msg msg_at(std::size_t index);
// Whether the update cycle leaves an open continuous edit open for this message.
bool continues_gesture(const Msg& m);

}  // namespace veska_clips

// The video player's state, its messages and the procedures of the program: start-up, the
// window, the update step, notices and readouts. One record owned by the loop's thread;
// the helper's reader thread reaches it only through the mailbox.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"
#include "veska/run/cmd.hpp"
#include "veska/theme/theme.hpp"
#include "veska/tree/containers.hpp"

namespace veska_videos {

// A running helper: its process (leading a group of its own), the app's end of the socket
// pair (non-blocking, close-on-exec) and the frame memory mapped read-only.
struct Player {
    int pid = -1;
    int sock = -1;
    const std::uint8_t* frames = nullptr;
    std::size_t frames_size = 0;
    std::int64_t gen = 0;
};

// The frame memory: four slots of one 1920 × 1080 RGBA picture; 0–2 frames, 3 previews.
inline constexpr std::size_t slot_bytes = 8'294'400;
inline constexpr std::size_t frames_bytes = 4 * slot_bytes;

// A GPU buffer of the helper imported as a canvas.
struct Buf {
    std::int64_t id = 0;
    std::uint32_t canvas = 0;
    bool release = false;    // no longer shown: waits to be handed back
    bool forgotten = false;  // the helper destroyed it: the canvas goes once the GPU is done
};

enum class Track_Kind : std::uint8_t { Video, Audio, Sub };
struct Track {
    Track_Kind kind = Track_Kind::Video;
    std::int64_t id = 0;
    std::string title, lang;
    bool selected = false;
    std::string codec, external_filename;
    bool external = false, forced = false, hearing_impaired = false;
    bool is_default = false;    // the file marks it as the track to show
    std::int64_t channels = 0;  // of a sound track; 0: not given
    bool sized = false;         // of a picture track: the file gives its width and height
};
struct Chapter {
    std::string title;
    double time = 0;
};

struct Toast {
    std::int64_t id = 0;
    std::string text;
    bool action = false;  // offers "Start Over"
};

enum class Menu_Set : std::uint8_t { None, Context, Subs, Audio, More };

// One video of Continue Watching: where it was left and its last picture.
struct Recent {
    std::string fp, path, title;
    double at = 0, duration = 0;  // seconds; duration 0: not known
    std::int64_t when = 0;        // Unix time of the last save
    std::shared_ptr<veska::Image> img;
};

namespace msg {
struct Gpu_Ready {
    veska::Gpu g;
};
// One message of the helper `gen`, as received, with the descriptor that came with it.
struct Said {
    std::int64_t gen = 0;
    std::string line;
    int fd = -1;
};
struct Helper_Gone {
    std::int64_t gen = 0;
};
struct Bufs_Tick {};
struct Toggle_Pause {};
struct Seek_By {
    double seconds = 0;
};
struct Seek_To {
    double seconds = 0;
};
struct Scrub {
    float seconds = 0;
};
struct Scrub_End {
    float seconds = 0;
};
struct Start_Over {
    std::int64_t toast = 0;
};
struct Volume_Set {
    float volume = 0;
};
struct Volume_By {
    double step = 0;
};
struct Mute_Toggle {};
struct Speed_Set {
    double speed = 1;
};
struct Speed_Step {
    int step = 0;
};
struct Sub_Set {
    std::int64_t id = 0;
};
struct Audio_Set {
    std::int64_t id = 0;
};
struct Sub_Cycle {};
struct Audio_Cycle {};
struct Sub_Delay_By {
    double step = 0;
};
struct Audio_Delay_By {
    double step = 0;
};
struct Sub_Size {
    double size = 1;
};
struct Sub_Place {
    double place = 100;
};
struct Sub_Box {
    bool on = false;
};
struct Chapter_Go {
    int index = 0;
};
struct Chapter_Step {
    int step = 0;
};
struct Frame_Step {
    int frames = 1;
};
struct Notice_Gone {
    std::int64_t id = 0;
};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Controls_Tick {};
struct Appearance_Changed {};
struct Gpu_Reset {};
struct Close {};
struct Pointer_Moved {
    std::array<float, 2> at{};
};
struct Window_Changed {
    veska::Window_State w;
};
struct Pick {};
struct Open_File {
    std::string path;
};
// Media-player commands wait in the bus module's ring.
struct Bus_Wake {};
struct Bar_Hover {
    bool inside = false;
};
// The pointer over the seek bar's row: its x, the row's width and whether it is inside.
struct Seek_Hover {
    float x = 0, width = 0;
    bool inside = false;
};
struct Menu_Open {
    Menu_Set menu = Menu_Set::None;
};
struct Menu_Close {};
struct Full_Screen {
    bool on = false;
};
struct Go_Prev {};
struct Go_Next {};
struct Full_Toggle {};
// Escape: out of full screen.
struct Leave {};
struct Picked {
    veska::Files files;
};
struct Pick_Sub {};
struct Sub_Picked {
    veska::Files files;
};
struct Dropped {
    std::vector<std::string> paths;
};
struct Up_Next_Tick {};
struct Up_Next_Now {};
struct Up_Next_Stop {};
struct Play_Next_Set {
    bool on = false;
};
struct Recent_Loaded {
    std::vector<Recent> list;
};
// A picture the helper made of a place (RGBA, may be empty) and the video's length.
struct Recent_Picture {
    std::string fp;
    std::vector<std::uint8_t> pixels;
    std::array<std::int64_t, 2> size{};
    double duration = 0;
};
// The history's missing pictures may be made now (a while after the first picture).
struct Recent_Stills {};
struct Recent_Hover {
    int i = 0;
    bool inside = false;
};
struct Recent_Open {
    int i = 0;
};
struct Recent_Remove {
    int i = 0;
};
struct Recent_Menu {
    int i = -1;
};
struct Clear_Ask {};
struct Clear_Close {};
struct Clear_History {};
struct Pip_Set {
    bool on = false;
};
// The pointer over the picture-in-picture surface: where it is and where the press began.
struct Pip_Drag {
    std::array<float, 2> pos{}, press{};
    bool inside = false, held = false;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Gpu_Ready, msg::Said, msg::Helper_Gone, msg::Bufs_Tick, msg::Toggle_Pause, msg::Seek_By,
                 msg::Seek_To, msg::Scrub, msg::Scrub_End, msg::Start_Over, msg::Volume_Set, msg::Volume_By,
                 msg::Mute_Toggle, msg::Speed_Set, msg::Speed_Step, msg::Sub_Set, msg::Audio_Set, msg::Sub_Cycle,
                 msg::Audio_Cycle, msg::Sub_Delay_By, msg::Audio_Delay_By, msg::Sub_Size, msg::Sub_Place, msg::Sub_Box,
                 msg::Chapter_Go, msg::Chapter_Step, msg::Frame_Step, msg::Notice_Gone, msg::Toast_Done,
                 msg::Controls_Tick, msg::Appearance_Changed, msg::Gpu_Reset, msg::Close, msg::Pointer_Moved,
                 msg::Window_Changed, msg::Pick, msg::Open_File, msg::Bus_Wake, msg::Bar_Hover, msg::Seek_Hover,
                 msg::Menu_Open, msg::Menu_Close, msg::Full_Screen, msg::Go_Prev, msg::Go_Next, msg::Full_Toggle,
                 msg::Leave, msg::Picked, msg::Pick_Sub, msg::Sub_Picked, msg::Dropped, msg::Up_Next_Tick,
                 msg::Up_Next_Now, msg::Up_Next_Stop, msg::Play_Next_Set, msg::Recent_Loaded, msg::Recent_Picture,
                 msg::Recent_Stills, msg::Recent_Hover, msg::Recent_Open, msg::Recent_Remove, msg::Recent_Menu,
                 msg::Clear_Ask, msg::Clear_Close, msg::Clear_History, msg::Pip_Set, msg::Pip_Drag>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
// A message boxed for a widget's event; made here once, not in every view.
veska::Msg_Box box(Msg m);
using Cmd = veska::Cmd<Msg>;

struct State {
    veska::Gpu gpu;
    bool gpu_ok = false;
    std::uint32_t frame_canvas = 0;  // shown now; 0: none
    bool has_frame = false;          // since the last open
    std::uint32_t copy_canvas = 0;   // copied frames are written here; survives `open`
    std::array<std::int64_t, 2> copy_size{};
    bool frames_gpu = false;  // the helper said frames come as GPU buffers
    std::vector<Buf> bufs;
    std::int64_t buf_shown = 0;
    // Whether the GPU may still read a buffer's canvas (the fence of the last frame that
    // sampled it has not signalled); none: never.
    bool (*buf_reading)(const State& s, const Buf& b) = nullptr;
    bool frames_copied = false;  // a buffer was refused: copied frames for the rest of the process
    bool load_sent = false;
    bool thumb_asked = false;

    Player* player = nullptr;  // none between files and after the helper died
    std::int64_t player_gen = 0;
    std::array<std::int64_t, 2> size_sent{};

    std::string path;         // the open file; empty: none
    std::string fp;           // its place key; empty: no place
    std::string media_title;  // as the helper reports it
    std::string error;        // shown in place of the video; empty: none
    bool loaded = false;
    double pos = 0, duration = 0;
    bool paused = false, ended = false, buffering = false;
    std::int64_t video_w = 0, video_h = 0;
    std::vector<Track> tracks;
    std::vector<Chapter> chapters;
    std::int64_t chapter = -1;
    std::int64_t sid = 0, aid = 0;
    bool tracks_chosen = false;                     // the track choice is the user's: kept in the place
    std::optional<double> carry_on_from;            // a resumed file's place, told once its first picture shows
    bool default_sub_done = false;                  // the file's default subtitle track was looked for
    std::map<std::int64_t, std::int64_t> replaced;  // subtitle track → its cleaned copy
    double subtitle_delay = 0;
    double speed = 1;
    double volume = 100;
    bool muted = false;
    double subtitle_size = 1;
    double subtitle_place = 100;
    std::int64_t sub_margin = 0;  // last "sub-margin-y" sent; -1: none since the file opened
    bool subtitle_box = false;
    double audio_delay = 0;
    std::string prev_path, next_path;
    std::int64_t up_next_at = 0;
    bool up_next_dismissed = false, up_next_held = false;
    bool play_next = false;

    std::array<float, 2> pointer{};
    std::vector<std::uint8_t> thumb_pixels;  // the kept frame for the place's picture, RGBA
    std::int64_t thumb_w = 0, thumb_h = 0;
    std::int64_t thumb_at = 0;  // wall-clock ms; 0: never
    // Seek-bar previews by cell (0..239), for the open file; at most one on its way and one
    // wished for next (-1: none).
    std::map<int, std::unique_ptr<veska::Image>> previews;
    int preview_asked = -1, preview_next = -1;
    std::vector<std::shared_ptr<veska::Image>> leaving;  // pictures the window lets go of

    bool pip = false;
    // The picture-in-picture surface's distance from the screen's right and bottom edges.
    std::array<std::int32_t, 2> pip_offset{24, 24};
    bool pip_hover = false, pip_held = false;
    double scrub_at = 0;
    bool scrubbing = false;
    std::int64_t controls_until = 0;  // wall-clock ms
    bool bar_hover = false;
    bool seek_hover = false;   // the pointer is over the seek bar's row
    double seek_hover_at = 0;  // where, 0..1 of the row
    Menu_Set menu = Menu_Set::None;
    bool full_wanted = false, full = false;
    bool full_seen = false;  // the window reported full screen since it was asked
    std::array<float, 2> window_size{960, 600};
    float window_scale = 1;
    std::array<float, 2> fit_size{};  // width 0: none yet
    bool fitted = false;
    std::vector<std::array<float, 2>> screens;  // sizes of the screens known, for fitting

    std::string extras_dir;         // the per-process runtime folder; empty: none
    std::int64_t extras_count = 0;  // numbered folders of copied subtitles made so far

    std::vector<Recent> recent;  // Continue Watching, newest first
    // The history's missing pictures wait for the first picture of the video the program was
    // started with, and a while after it (`stills_wait_ms`): made meanwhile, each would run a
    // helper beside its own as it starts.
    bool stills_held = false;
    int recent_hover = -1, recent_menu = -1;
    bool clear_asking = false;
    std::string notice;
    std::int64_t notice_gen = 0;
    std::vector<Toast> toasts;
    std::int64_t toast_gen = 0;
    veska::Theme theme;
    std::string appearance_path;
    bool on_bus = false;
};

// ---- start-up, the window and what the program listens to (app.cpp, bus.cpp) ----

extern std::string g_first;
extern std::string g_refused;  // why the command line's file was not opened, for the window to say
extern bool g_on_bus;

State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
Cmd gpu_reset(State& s);
// The media-player bus's listener job: Bus_Wake whenever commands wait.
void bus_listen(veska::Job& job);
// The commands that wait, applied: playback, seeking, rate, volume, the neighbours (or
// chapters), raising the window, a handed-over file opened (a subtitle file added) and
// quitting.
Cmd bus_commands(State& s);
std::string window_title(const State& s);
// Fits the window once per file to the video's size within the screens (s.screens).
void fit_window(State& s);
// The first argument as the file to open: a file URI decoded; empty for none; for an
// address of another kind the sentence that says it can't be opened.
std::expected<std::string, std::string> first_file(int argc, const char* const* argv);
// The URI a second start hands over: "file://" and the path with every byte but letters,
// digits and "-._~/" as "%XX"; empty without a path.
std::string hand_over_uri(std::string_view path);
int main(int argc, char** argv);

// ---- the update step (update.cpp) ----

Cmd update(State& s, Msg m);
void toggle_pause(State& s);
void volume_set(State& s, double volume);
void speed_set(State& s, double speed);
// Wall-clock milliseconds; tests may put a clock of their own in `g_clock`.
std::int64_t now_ms();
extern std::int64_t (*g_clock)();
// Whether the controls count as shown now (the view and the subtitle margin agree).
bool controls_shown(const State& s);

// ---- opening, subtitle files, Up Next and the watch history (core/lists.cpp) ----

// The dialogs "Open a Video" and "Add Subtitles".
Cmd pick(State& s);
Cmd pick_sub(State& s);
// A subtitle file is added to the running video; anything else is opened.
Cmd open_or_add(State& s, const std::string& path);
// The first subtitle file of a drop is added while a video runs; else the first path opens.
Cmd dropped(State& s, const std::vector<std::string>& paths);
// Makes a subtitle file reachable for the helper (copied into the extras folder when the
// sandbox can't see it) and has it added; a named pipe, a socket or a device is refused.
Cmd subtitles_add(State& s, const std::string& path);
// Empties the extras folder; `final` leaves no folder behind.
void extras_clear(State& s, bool final);
// Play Next Automatically switched: a held end starts its countdown, a countdown is held.
void play_next_set(State& s, bool on);
// The Up Next countdown's whole seconds left, at least 1 while it runs; 0 past it or held.
std::int64_t up_next_seconds(const State& s, std::int64_t now);

// ---- the watch history (store/recent.cpp) ----

inline constexpr std::size_t recent_max = 12;
inline constexpr std::int64_t stills_wait_ms = 2000;
// The history job's work: the places read, Recent_Loaded posted, then the missing
// pictures made by the helper's still mode, one Recent_Picture each.
void recent_load(veska::Job& job);
// The history job; each still run is killed after `deadline_ms`. Without `stills` it only
// posts the list.
Cmd recent_job(std::int64_t deadline_ms = 20'000, bool stills = true);
// The places of a places folder that show, newest first, at most 12, with the pictures kept.
std::vector<Recent> recent_read(const std::string& places);
// One run of the helper's still mode for an entry: its picture and the video's length;
// none when it failed, hung past the deadline or said nothing usable.
std::optional<msg::Recent_Picture> still_picture(const Recent& r, std::int64_t deadline_ms);
// Stores a picture and length the helper made, in the places folder and in its entry.
void recent_picture(State& s, msg::Recent_Picture& p);
// Lets go of the whole list (the window forgets the pictures on its next pass).
void recent_drop(State& s);
// Removes a place's two files; every place.
void recent_forget(std::string_view fp);
void history_clear();

// ---- notices, toasts, error texts and readouts (notices.cpp) ----

Cmd note(State& s, std::string_view text);
Cmd toast(State& s, std::string_view text, bool action);
void toast_drop(State& s, std::int64_t id);
void set_err(State& s, std::string_view text);
void clear_err(State& s);
std::string clock(double seconds);
std::string speed_name(double speed);
std::string audio_delay_name(double delay);
std::string sub_delay_name(double delay);

// ---- tracks and languages (tracks.cpp) ----

// The label of a subtitle or sound track, `number` its place among the shown tracks of its
// kind: "English — Commentary (SDH, 5.1)".
std::string track_label(const Track& t, int number);
// Adds the language codes of one locale entry ("de_DE.UTF-8" → de, deu, ger) to out.
void user_languages_add(std::vector<std::string>& out, std::string_view entry);
// Switches to the next subtitle (off among them) or sound track and tells which.
Cmd cycle(State& s, Track_Kind kind);
// Once a file's tracks are known: when no subtitle track shows, the user chose none for this
// file and the file marks one as its default, that one is shown (the player passes it over
// when the sound is in one of the user's languages).
void default_sub(State& s);

// ---- the view (view/view.cpp) and the controls bar (view/bar.cpp) ----

void view(State& s, veska::Ui_Of<Msg> ui);
// The main window's keyboard shortcuts, declared on each pass.
void shortcuts(const State& s, veska::Ui& ui);

// The floating controls bar in a window of w × h logical pixels: its offset and width; a
// narrow bar has no Previous button, volume slider or picture-in-picture button.
struct Bar_Place {
    float x = 0, y = 0, width = 0;
    bool narrow = false;
};
Bar_Place bar_place(float w, float h);
inline constexpr int preview_cells = 240;
// The seek bar's cell under a share 0..1 of its width, and the middle of a cell in seconds.
int preview_cell(double at);
double cell_time(int cell, double duration);
// The preview panel's offset over the bar for the pointer's x, with pictures pw × ph.
std::array<float, 2> preview_place(float w, float h, float pointer_x, float pw, float ph);
// The bar and the seek preview over it; part of the main window's pass while a helper runs.
void bar(State& s, veska::Ui& ui);
// Keeps where the pointer is over the seek bar's row.
void preview_hover(State& s, const msg::Seek_Hover& ev);
// A floating panel: the theme's popover glass at `at`, `width` wide (0: its content's).
veska::Line_Opts panel(const veska::Ui& ui, veska::Vec2 at, float width);

// ---- picture in picture (view/pip.cpp) ----

// The surface's logical size for the video's shape: 400 wide (120 to 360 high), or 360 high.
std::array<float, 2> pip_size(const State& s);
// The picture-in-picture surface's content.
void pip_view(State& s, veska::Ui& ui);
// Moves the surface by 0.6 of a held drag and keeps whether the pointer is over it.
void pip_drag(State& s, const msg::Pip_Drag& ev);

// ---- Continue Watching, Up Next and the clear-history dialog (view/recent.cpp) ----

// Columns of cards for a window w wide (1 to 4); the width of a card's progress fill.
int recent_columns(float w);
float recent_fill(double at, double duration);
// The Up Next card's x, y and width in a window of w × h.
std::array<float, 3> up_next_place(float w, float h);
// "Play Now · 4" while counting down, "Play Now" past it, "Play" while held.
std::string up_next_label(const State& s, std::int64_t now);
// The cards (at most 12) and their menu, inside the empty window's centred area.
void recent_view(State& s, veska::Ui& ui, float w);
// The Up Next card, styled as a floating panel `o`.
void up_next_card(const State& s, veska::Ui& ui, float w, float h, veska::Line_Opts o);
void clear_dialog(const State& s, veska::Ui& ui);

}  // namespace veska_videos

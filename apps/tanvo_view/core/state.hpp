// The viewer's state, its messages and the procedures the update step, the jobs and the
// view share. Everything here lives on the run loop's thread; jobs get copies of what
// they need and answer with one message.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace tanvo_view {

inline constexpr std::string_view app_name = "Image Viewer";
inline constexpr std::string_view app_id = "tanvo-view";

// The endings (lower-cased) that make a folder entry a picture.
inline constexpr std::string_view picture_exts[] = {
    ".png", ".jpg", ".jpeg", ".jpe",  ".jfif", ".gif",  ".bmp", ".tga",  ".psd", ".hdr",  ".pnm", ".ppm",
    ".pgm", ".pbm", ".webp", ".avif", ".heic", ".heif", ".tif", ".tiff", ".svg", ".svgz", ".jxl", ".ico"};

// One decoded picture: its pixels (at most 4096 a side) and the size the file declares,
// upright.
struct Pic {
    std::string path;
    veska::Image img;
    std::array<int, 2> own{};
    bool vector = false;   // an SVG, rasterised for the screen
    bool damaged = false;  // the file is damaged: what could be read of it is shown
};

// What a toast's Undo puts back: the wallpaper lines of the settings file at `path` as
// `before` had them, or a binned picture from its bin record to `path`.
enum class Undo_Kind : std::uint8_t { None, Wallpaper, Unbin };
struct Undo {
    Undo_Kind kind = Undo_Kind::None;
    std::string path, record;
    std::vector<std::string> keys;
    std::string before;
};

// An application that opens the picture's kind, from its desktop entry.
struct Open_App {
    std::string name, icon;
    std::string exec;  // Exec as written, field codes included
    bool terminal = false;
};

struct Toast_Item {
    std::int64_t id = 0;
    std::string text;
    bool danger = false;  // a failure (else a report)
    Undo undo;
};

// ---- messages ----

// Why a path gave no picture: a file it can't read, one too large to show, or no file but a
// pipe or a device.
enum class Unshown : std::uint8_t { Unreadable, Too_Large, Not_A_File };

namespace msg {
struct Decoded {
    std::string path;
    std::shared_ptr<Pic> pic;  // none: the picture could not be decoded
    bool too_large = false;    // none, as it needs more memory than a picture is given
    bool special = false;      // …as it is no regular file but a pipe or a device
};
struct Step {
    std::int64_t n = 0;
};
struct Jump {
    std::int64_t i = 0;
};
struct Fullscreen {
    bool on = false;
};
struct Leave {};
struct Close {};
struct Appearance_Changed {};
struct Copy_Picture {};
struct Edit_In_Paint {};
struct Show_In_Files {};
struct Done {
    std::string text;
    bool bad = false;
    Undo undo;
};
struct Set_Wallpaper {};
struct Open_With_Apps {
    std::string path;
    std::vector<Open_App> apps;
};
struct Open_With {
    std::int64_t index = 0;
};
struct Bin {};
struct Binned {
    std::string path, record, reason;  // record: the bin's record of it, when found
    bool ok = false;
};
struct Unbinned {
    std::string path, reason;
    bool ok = false;
};
struct Toast_Undo {
    std::int64_t id = 0;
};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Zoom_By {
    float factor = 1;
};
struct Zoom_Fit {};
struct Zoom_Actual {};
struct Zoom_Toggle {};
struct Menu_Open {};
struct Menu_Close {};
struct Window_Changed {
    veska::Window_State state;
};
struct Slideshow {
    bool on = false;
};
struct Slide_Tick {};
// Frames from the animation job: packed (apps/picdecode), each with its time on screen.
struct Anim_Batch {
    std::string path;
    std::int64_t gen = 0;
    int w = 0, h = 0, n = 0;
    std::vector<std::vector<std::uint32_t>> frames;
    std::vector<int> delays;
    bool done = false;
    bool cut_short = false;  // the stream ended before the frames it announced
    bool too_large = false;  // refused: a canvas too large to play (w × h), no frames
};
struct Anim_Tick {
    std::int64_t gen = 0, tick = 0;
};
struct Anim_Pause {
    bool paused = false;
};
struct Anim_Toggle {};
struct Anim_Scrub {
    float frame = 0;
};
struct Anim_Seek {
    float frame = 0;
};
struct Anim_Step {
    int frames = 0;
};
struct Zoom_Wheel {
    float delta = 0;
};
// The pointer over the picture area, relative to it.
struct Pointer {
    std::array<float, 2> pos{};
    bool inside = false, held = false;
    std::array<float, 2> press{};
};
struct Wheel {
    std::array<float, 2> delta{};
    bool precise = false, ctrl = false;
    std::array<float, 2> pos{};
};
struct Hide_Pointer {
    std::int64_t gen = 0;
};
struct Rotate {
    int quarters = 0;  // clockwise; negative: anticlockwise
};
struct Turned {
    std::string path;
    std::int64_t gen = 0;
    std::shared_ptr<veska::Image> img;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Decoded, msg::Step, msg::Jump, msg::Fullscreen, msg::Leave, msg::Close, msg::Appearance_Changed,
                 msg::Copy_Picture, msg::Edit_In_Paint, msg::Show_In_Files, msg::Done, msg::Toast_Done, msg::Zoom_By,
                 msg::Zoom_Fit, msg::Zoom_Actual, msg::Zoom_Toggle, msg::Menu_Open, msg::Menu_Close,
                 msg::Window_Changed, msg::Slideshow, msg::Slide_Tick, msg::Anim_Batch, msg::Anim_Tick, msg::Anim_Pause,
                 msg::Anim_Toggle, msg::Anim_Scrub, msg::Anim_Seek, msg::Anim_Step, msg::Zoom_Wheel, msg::Pointer,
                 msg::Wheel, msg::Hide_Pointer, msg::Rotate, msg::Turned, msg::Bin, msg::Binned, msg::Unbinned,
                 msg::Toast_Undo, msg::Set_Wallpaper, msg::Open_With_Apps, msg::Open_With>;
// Made, copied, moved and freed in core/msg.cpp alone, so that each file passing a
// message does not compile the table of every alternative.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

inline constexpr std::int64_t slideshow_period_ms = 4000;
inline constexpr std::int64_t pointer_hide_ms = 2000;
inline constexpr std::int64_t frames_wait_ms = 30;

// The animation of the current picture: its frames packed as they arrived.
struct Anim {
    int width = 0, height = 0, count = 0;
    std::vector<std::vector<std::uint32_t>> frames;
    std::vector<int> delays;
    std::int64_t bytes = 0;
    bool done = false, cut_short = false;
};

// ---- state ----

struct State {
    std::vector<std::string> files;  // the folder's pictures, in name_less order
    std::int64_t index = 0;
    std::map<std::string, std::shared_ptr<Pic>> pics;  // decoded, near the current picture only
    std::map<std::string, std::uint64_t> decoding;     // decode jobs running, by tag
    std::uint64_t decode_seq = 0;
    // Why each path that gave no picture gave none; it is never decoded again.
    std::map<std::string, Unshown> failed;
    std::string title;
    bool fullscreen = false;  // asked for
    veska::Theme theme;       // its name tells themes apart
    std::string appearance_path;
    std::vector<Toast_Item> toasts;
    std::int64_t toast_seq = 0;
    bool menu_open = false;
    // Zoom and pan (see geometry/geometry.hpp).
    bool fit = true;
    float zoom = 0;
    std::array<float, 2> centre{};
    std::array<float, 2> viewport{};  // the picture area, written by each view pass
    float scale = 1;                  // the window's output scale, written by each view pass
    std::array<float, 2> pointer{};
    bool pointer_inside = false;
    bool dragging = false;
    std::array<float, 2> drag_from{}, drag_centre{};
    bool pointer_hidden = false;  // rested in fullscreen
    std::int64_t pointer_gen = 0;
    bool slideshow = false;
    // Animation playback (core/anim.cpp).
    std::shared_ptr<Anim> anim;
    std::shared_ptr<veska::Image> anim_img;
    int anim_frame = 0;  // drawn into anim_img; -1 until one is
    std::int64_t anim_gen = 0, anim_tick = 0;
    std::string anim_path;
    bool anim_paused = false, anim_scrubbing = false;
    bool anim_start_paused = false;  // what anim_paused becomes on another picture
    // Quarter turns clockwise of the current picture, shown from a turned copy.
    int turns = 0;
    std::int64_t turn_gen = 0;
    std::shared_ptr<veska::Image> turned;
    bool binning = false;  // a bin job runs
    // Open With: the applications for one path, found when the menu opened on it.
    std::string open_with_path;
    std::vector<Open_App> open_with_apps;
    bool open_with_ready = false;
    // The window as the desktop last reported it.
    std::array<float, 2> window{1200, 800};
    float window_scale = 1;
    bool window_fullscreen = false;
};

// The current path ("" when there are no files) and the current picture (none until decoded).
const std::string& current_path(const State& s);
Pic* current_pic(const State& s);

// ---- the program (core/) ----

// The path or file URI of the command line, made a path; empty when none was given; for an
// address of another kind the sentence that says it can't be opened.
std::expected<std::string, std::string> open_argument(std::span<const std::string> args);
State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
Cmd update(State& s, Msg m);
void view(State& s, veska::Ui_Of<Msg> ui);
// The play bar's words: the frame shown, the frames, and the time into the animation.
std::string frame_text(const State& s);
int main(int argc, char** argv);

// The folder's pictures for a file or folder given at start: the list and the position of
// the given file in it.
struct Listing {
    std::vector<std::string> files;
    std::int64_t index = 0;
};
Listing list_folder(const std::string& path);

// ---- order, navigation, toasts and title (core/order.cpp) ----

// By lower-cased file name, then by the whole path; no natural number order.
bool name_less(std::string_view a, std::string_view b);
Cmd go_to(State& s, std::int64_t position);
void set_title(State& s);
void toast_add(State& s, std::string text, bool danger = false, Undo undo = {});
void toast_remove(State& s, std::int64_t id);
// The last element of a path ("." for an empty one).
std::string_view file_name(std::string_view path);

}  // namespace tanvo_view

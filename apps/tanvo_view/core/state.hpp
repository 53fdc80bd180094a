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
    ".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".bmp", ".tga", ".psd", ".hdr", ".pnm", ".ppm",
    ".pgm", ".pbm", ".webp", ".avif", ".heic", ".heif", ".tif", ".tiff", ".svg", ".svgz", ".jxl", ".ico"};

// One decoded picture: its pixels (at most 4096 a side) and the size the file declares,
// upright.
struct Pic {
    std::string path;
    veska::Image img;
    std::array<int, 2> own{};
    bool vector = false;  // an SVG, rasterised for the screen
};

struct Toast_Item {
    std::int64_t id = 0;
    std::string text;
    bool danger = false;  // a failure (else a report)
};

// ---- messages ----

namespace msg {
struct Decoded {
    std::string path;
    std::shared_ptr<Pic> pic;  // none: the picture could not be decoded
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
}  // namespace msg

using Msg = std::variant<msg::Decoded, msg::Step, msg::Jump, msg::Fullscreen, msg::Leave, msg::Close,
                         msg::Appearance_Changed, msg::Copy_Picture, msg::Edit_In_Paint, msg::Show_In_Files,
                         msg::Done, msg::Toast_Done, msg::Zoom_By, msg::Zoom_Fit, msg::Zoom_Actual, msg::Zoom_Toggle,
                         msg::Menu_Open, msg::Menu_Close, msg::Window_Changed>;
using Cmd = veska::Cmd<Msg>;

// ---- state ----

struct State {
    std::vector<std::string> files;  // the folder's pictures, in name_less order
    std::int64_t index = 0;
    std::map<std::string, std::shared_ptr<Pic>> pics;  // decoded, near the current picture only
    std::map<std::string, std::uint64_t> decoding;     // decode jobs running, by tag
    std::uint64_t decode_seq = 0;
    std::map<std::string, bool> failed;  // gave no picture; never decoded again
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
    // The window as the desktop last reported it.
    std::array<float, 2> window{1200, 800};
    float window_scale = 1;
    bool window_fullscreen = false;
};

// The current path ("" when there are no files) and the current picture (none until decoded).
const std::string& current_path(const State& s);
Pic* current_pic(const State& s);

// ---- the program (core/) ----

// The path or file URI of the command line, made a path; empty when none was given.
std::string open_argument(std::span<const std::string> args);
State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
Cmd update(State& s, Msg m);
void view(State& s, veska::Ui_Of<Msg> ui);
int main(int argc, char** argv);

// The folder's pictures for a file or folder given at start: the list and the position of
// the given file in it.
struct Listing {
    std::vector<std::string> files;
    std::int64_t index = 0;
};
Listing list_folder(const std::string& path);

// ---- order, navigation, toasts and title (core/order.cpp) ----

std::string percent_decode(std::string_view s);
// By lower-cased file name, then by the whole path; no natural number order.
bool name_less(std::string_view a, std::string_view b);
Cmd go_to(State& s, std::int64_t position);
void set_title(State& s);
void toast_add(State& s, std::string text, bool danger = false);
void toast_remove(State& s, std::int64_t id);
// The last element of a path ("." for an empty one).
std::string_view file_name(std::string_view path);

}  // namespace tanvo_view

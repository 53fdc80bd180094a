// The overlay's model: every screen frozen under one layer surface, the selection, the
// picked window and its own picture, the tool, colour and width chosen, and the messages
// that copy, save, pick a colour or record — each ending in a job that owns its data.
// The view and the pointer handling that draw and edit the selection build on this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/veska_shot/annotate/annotate.hpp"
#include "apps/veska_shot/capture/capture.hpp"
#include "apps/veska_shot/cli/cli.hpp"
#include "apps/veska_shot/record/record.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/run/app.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_shot {

// The tool and width pictures the overlay draws itself, kept per scale and colour.
enum class Icon_Kind : std::uint8_t { Fill, Arrow, Pen, Text, Step, Width_0, Width_1, Width_2 };
struct Icon_Cache {
    std::array<veska::Image, 8> pics;
    float scale = 0;
    std::array<float, 4> ink{};
};

inline constexpr float text_size_min = 10, text_size_max = 160;

namespace msg {
struct Frozen {
    veska_shot::Frozen desk;
};
struct Win_Captured {
    std::uint32_t id = 0;
    compipc::Picture pic;
};
struct Pointer_Samples {
    std::vector<veska::Pointer_Sample> samples;  // on the surface of the screen
    int screen = 0;                              // index into the screens
};
struct Scroll {
    std::array<std::int64_t, 2> steps{};
};
struct Copy {};
struct Save {};
struct Save_To {
    std::string path;  // empty: the dialog was cancelled
};
struct Pick_Colour {};
struct Cancel {};
struct Done {};
struct Tick {};
struct Note_Off {};
struct Set_Tool {
    Tool tool = Tool::None;
};
struct Set_Color {
    int index = 0;
};
struct Undo {};
struct Text_Done {};
struct Text_Cancel {};
struct Record {};
struct Set_Width {
    int index = 0;
};
struct Size_Step {
    int steps = 0;
};
struct Blurred {
    std::uint64_t id = 0;
    compipc::Picture pic;
};
}  // namespace msg

struct Msg {
    std::variant<msg::Frozen, msg::Win_Captured, msg::Pointer_Samples, msg::Scroll, msg::Copy, msg::Save, msg::Save_To,
                 msg::Pick_Colour, msg::Cancel, msg::Done, msg::Tick, msg::Note_Off, msg::Set_Tool, msg::Set_Color,
                 msg::Undo, msg::Text_Done, msg::Text_Cancel, msg::Record, msg::Set_Width, msg::Size_Step, msg::Blurred>
        v;
    Msg();
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, Msg>)
    Msg(T&& m) : v(std::forward<T>(m)) {}
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

struct State {
    Launch launch;     // the target and action of the command line
    int lock_fd = -1;  // the overlay's lock while it is held
    std::vector<Screen> screens;
    std::vector<Win> wins;
    bool frozen = false;   // screens came: surfaces are declared
    bool leaving = false;  // the result was handed over: no surface any more
    std::array<float, 2> pointer{};
    int pointer_screen = -1;
    Rect sel;
    bool has_sel = false;
    std::uint32_t win_id = 0;  // the picked window whose own picture is wanted or held
    compipc::Picture win_pic;
    std::string note;  // shown in place of the hint ("Copied #1A2B3C")
    int serial = 0;    // raised where a toolbar click must give the keys back to the overlay
    int key_screen = 0;
    Tool tool = Tool::None;
    int colour = 0;
    int width = 1;
    bool typing = false;
    std::array<float, 2> text_at{};
    veska::Text text;
    float text_size = 22;
    // The pointer's press and what it drags.
    bool pressed = false, dragged = false, press_on_bar = false;
    Point press_at{};
    Rect bar;               // the toolbar, desktop units; width 0 when there is none
    std::uint8_t grab = 0;  // 0 none, 1 whole, 2 top, 3 bottom, 4 right, 5 left, 6–9 corners
    Rect grab_sel;
    int moving = -1;  // the annotation dragged
    Point move_at{};
    // The annotations, oldest first, and the one being drawn.
    std::vector<Annot> annots;
    bool drawing = false;
    Annot live;
    int waits = 0;                       // turns a copy or save has waited for the annotations to be baked
    std::vector<Blur_Work> blur_wanted;  // left by draw_end for jobs
    std::uint64_t blur_serial = 0;
    // What the view shows: the frozen pictures and the picked window's, and the icons.
    std::vector<veska::Image> stills;
    veska::Image win_shown;
    std::uint32_t win_shown_id = 0;
    Icon_Cache icons;
};

// Sets the selection's grab code for a press at p; 0 when nothing is hit.
std::uint8_t grab_at(const State& s, Point p);

State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);

// Presses, drags and releases on one screen's surface: the selection drawn, moved and
// resized, a window picked, annotations drawn, placed and moved. The command the batch
// decides: the picked window's capture, or in a one-shot region the Copy or Save.
Cmd pointer(State& s, const msg::Pointer_Samples& p);
// The topmost window under a desktop point.
std::optional<Win> window_at(const State& s, Point p);
// Picks the window (0 none) and fetches its own picture; the one picked already: nothing.
Cmd pick_window(State& s, std::uint32_t id);

// The jobs' work, each with the data it owns.
void freeze_work(veska::Job& job);
void win_capture_work(veska::Job& job);  // a std::uint32_t
void copy_work(veska::Job& job);         // a compipc::Picture
struct Save_Job {
    compipc::Picture pic;
    std::string path;
};
void save_work(veska::Job& job);       // a Save_Job
void copy_text_work(veska::Job& job);  // a std::string
void record_work(veska::Job& job);     // a Record_Request
void blur_work(veska::Job& job);       // a Blur_Work
// The jobs for the Blurs that draw_end left.
Cmd blur_jobs(State& s);

// The overlay as a program: the App record and the run; the program's status.
int run_overlay(Launch launch, int lock_fd);

}  // namespace veska_shot

// The overlay's model: every screen frozen under one layer surface, the selection, the
// picked window and its own picture, the tool, colour and width chosen, and the messages
// that copy, save, pick a colour or record — each ending in a job that owns its data.
// The view and the pointer handling that draw and edit the selection build on this.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "apps/veska_shot/capture/capture.hpp"
#include "apps/veska_shot/cli/cli.hpp"
#include "apps/veska_shot/record/record.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/run/app.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_shot {

enum class Tool : std::uint8_t { None, Box, Fill, Arrow, Pen, Mark, Blur, Text, Step };
inline constexpr int palette_size = 8, width_count = 3;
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
    std::vector<veska::Pointer_Sample> samples;  // in desktop coordinates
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
}  // namespace msg

struct Msg {
    std::variant<msg::Frozen, msg::Win_Captured, msg::Pointer_Samples, msg::Scroll, msg::Copy, msg::Save, msg::Save_To,
                 msg::Pick_Colour, msg::Cancel, msg::Done, msg::Tick, msg::Note_Off, msg::Set_Tool, msg::Set_Color,
                 msg::Undo, msg::Text_Done, msg::Text_Cancel, msg::Record, msg::Set_Width, msg::Size_Step>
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
};

State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);

// The picture the selection stands for: the picked window's own picture when it came,
// else the frozen screens cut out.
compipc::Picture picture(const State& s);
// The job that fetches the picked window's own picture.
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

// The overlay as a program: the App record and the run; the program's status.
int run_overlay(Launch launch, int lock_fd);

}  // namespace veska_shot

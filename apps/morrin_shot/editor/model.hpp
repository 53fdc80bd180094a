// The capture editor's model: the shot, the tool, the pending label, the undo copies, and
// `update`, which applies one message. Edits are burnt into the pixels at once; undo
// restores whole earlier copies.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "apps/morrin_shot/cli/args.hpp"
#include "apps/morrin_shot/cli/shell.hpp"
#include "apps/morrin_shot/paint/raster.hpp"
#include "morrin/morrin.hpp"

namespace morrin_shot {

enum class Tool : std::uint8_t { None, Rectangle, Blur, Text };
enum class Record_Kind : std::uint8_t { Region, Display };

inline constexpr std::size_t undo_max = 24;
inline constexpr int blur_min = 4, blur_max = 64, text_size_min = 8, text_size_max = 160;

using Point = std::array<float, 2>;

// A label placed on the picture and not yet burnt in.
struct Pending_Label {
    bool active = false;
    Point pos{};  // picture pixels of its top-left corner
    std::string text;
    int size = 0;
};

struct State {
    bool has_shot = false;  // the editor; otherwise the chooser
    Picture pic;
    std::vector<std::vector<std::uint8_t>> undo;  // earlier pixels, oldest first
    Tool tool = Tool::None;
    bool dragging = false;
    Point drag_start{}, drag_cur{};
    int blur = 14;
    std::string text_draft;
    int text_size = 28;
    Pending_Label pending;
    Point grab{};
    bool text_focus = false;
    std::string status;
    morrin::Theme theme;
    std::uint64_t picture_version = 0;  // grows with every change of the pixels
    Work_Dir dir;                       // where Copy writes the shot
    // Takes the window off the screen, the compositor told before it returns: what this
    // process starts next (a capture, a recording) must not find it there.
    std::function<void()> leave_screen;
};

namespace msg {
struct Capture {
    Mode mode;
};
struct Set_Tool {
    Tool tool;
};
struct Drag_Begin {
    Point p;
};
struct Drag_Move {
    Point p;
};
struct Drag_End {};
struct Blur_Delta {
    int d;
};
struct Set_Text_Draft {
    std::string text;
};
struct Text_Size_D {
    int d;
};
struct Text_Place {
    Point p;
};
struct Text_Grab {
    Point p;
};
struct Text_Drag {
    Point p;
};
struct Text_Drop {};
struct Text_Commit {};
struct Text_Focus_Done {};
struct Text_Discard {};
struct Undo {};
struct Do_Copy {};
struct Do_Save {};
struct New_Shot {};
struct Quit_App {};
struct Record {
    Record_Kind kind;
};
}  // namespace msg

struct Msg {
    std::variant<msg::Capture, msg::Set_Tool, msg::Drag_Begin, msg::Drag_Move, msg::Drag_End, msg::Blur_Delta,
                 msg::Set_Text_Draft, msg::Text_Size_D, msg::Text_Place, msg::Text_Grab, msg::Text_Drag, msg::Text_Drop,
                 msg::Text_Commit, msg::Text_Focus_Done, msg::Text_Discard, msg::Undo, msg::Do_Copy, msg::Do_Save,
                 msg::New_Shot, msg::Quit_App, msg::Record>
        v;
    template <class T>
    Msg(T t) : v(std::move(t)) {}
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};

// The first state: the theme, and the shot when one was taken (the chooser otherwise).
State initial_state(Picture shot, Work_Dir dir, const morrin::Theme& theme);
morrin::Command update(State& s, const Msg& m);

// Keeps a copy of the pixels for undo; at most `undo_max` stay, the oldest going first.
void push_undo(State& s);
void commit_pending_text(State& s);
// A saved file's name: ".png" added unless it ends so exactly.
std::string with_png_suffix(std::string path);

}  // namespace morrin_shot

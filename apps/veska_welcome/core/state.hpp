// The welcome program's state, its messages and the procedures of its application record.
// Every choice is written to the settings files when it is made, and a job then has the
// running desktop take it up (look.cpp); quitting early keeps what was chosen so far.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/keybinds/keybinds.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace veska_welcome {

enum class Page : std::uint8_t {
    Hello,
    Layout,
    Windows,
    Look,
    Wallpaper,
    Screens,
    Ready,
    Restore_Drive,
    Restore_Unlock,
    Restore_Pick,
    Restore_Summary,
    Restoring,
    Restored,
};

enum class Style : std::uint8_t { Light, Dim, Dark };
inline constexpr std::array<std::string_view, 3> STYLE_KEYS = {"light", "dim", "dark"};
inline constexpr std::array<std::string_view, 3> GLASS_KEYS = {"clear", "frosted", "solid"};
// The accent swatches; a negative index is Pellet's grey, one past the end the last.
inline constexpr std::array<std::string_view, 9> ACCENTS = {"3399ff", "33b7b3", "4cbf73", "f2b340", "e8853d",
                                                            "d96659", "e0668c", "b373e6", "64748b"};
inline constexpr std::string_view pellet_grey = "8a8a8a";
inline constexpr std::string_view wallpapers_folder = "/usr/share/tanvo/wallpapers";

// One wallpaper on offer; `img` is null until its thumbnail arrives (and stays null when
// none could be had).
struct Wall {
    std::string path;
    std::shared_ptr<veska::Image> img;
};

namespace msg {
struct Go {
    int step = 0;
};
struct Choose_Layout {
    std::uint8_t preset = 0;  // a panelconf::Preset
};
struct Put_Back {};
struct Set_Desk_Style {
    std::uint8_t style = 0;  // a deskstyle::Style
};
struct Set_Style {
    Style style{};
};
struct Set_Accent {
    int index = 0;
};
struct Set_Glass {
    int index = 0;
};
struct Set_Glow {
    bool on = false;
};
struct Set_Tiling {
    bool on = false;
};
struct Set_Desk_Icons {
    bool on = false;
};
struct Set_Wallpaper {
    int index = 0;
};
struct Pick_Wallpaper {};
struct Picked {
    std::string path;  // empty: the dialog was cancelled
};
struct Thumb {
    std::string path;
    std::shared_ptr<veska::Image> img;  // null: no thumbnail
};
struct Screens_Counted {
    int count = 0;
};
struct Open_Displays {};
struct Finish {};
struct Appearance_Changed {};
struct Told {};
struct Set_Restore {
    bool on = false;
};
struct Open_Files {};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Go, msg::Choose_Layout, msg::Put_Back, msg::Set_Desk_Style, msg::Set_Style, msg::Set_Accent,
                 msg::Set_Glass, msg::Set_Glow, msg::Set_Tiling, msg::Set_Desk_Icons, msg::Set_Wallpaper,
                 msg::Pick_Wallpaper, msg::Picked, msg::Thumb, msg::Screens_Counted, msg::Open_Displays, msg::Finish,
                 msg::Appearance_Changed, msg::Told, msg::Set_Restore, msg::Open_Files>;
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
using Cmd = veska::Cmd<Msg>;

struct State {
    std::vector<Page> pages;  // the current flow, in order; never empty after init
    int page_at = 0;
    std::string conf_dir;  // "<config home>/tanvo"
    std::string appearance_path, compositor_path;
    std::uint8_t desk_style = 0;  // 0 Tanvo, 1 Pellet
    Style style = Style::Dim;
    bool style_known = true;  // the stored theme is one of the three, or none is stored
    std::string accent = "4cbf73";
    int glass = 1;
    bool glow = false;
    bool tiling = false;
    bool desk_icons = true;
    std::uint8_t super_tap = 0;                   // 0 the launcher, 1 the menu, 2 the overview
    std::array<int, 2> layout_chosen = {-1, -1};  // by desk_style: the preset last applied
    std::array<std::string, 2> put_back;          // by desk_style: the snapshot before the first change
    std::vector<Wall> walls;
    std::string wallpaper;
    int screens = 0;  // active screens; 0 until counted
    keybinds::Bindings keys;
    veska::Theme theme;
    bool restore = false;  // the restore flow is chosen
    bool running = false;  // a restore runs: the window does not close
    std::string host;
    std::string notice;  // the last choice that could not be written, for the page to show
};

// ---- the program (state.cpp) ----

State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
int main();

Page page(const State& s);
void set_pages(State& s);
void read_settings(State& s);
bool yes(std::string_view text);
// The config folder's "tanvo": XDG_CONFIG_HOME when set and not empty, else HOME's .config.
std::string conf_dir();
// The pictures on offer in `folder`: .png, .jpg, .jpeg and .webp in any case, by full path.
std::vector<Wall> walls_in(std::string_view folder);
// The number of active outputs in the compositor's answer to the outputs query; -1 when it
// does not read.
int active_outputs(std::string_view json);
void count_screens_work(veska::Job& job);

// ---- applying choices (look.cpp) ----

Cmd save_look(State& s);
Cmd set_wallpaper(State& s, const std::string& path);
// The job that has the desktop reread its settings: `Told` when it is done. It carries
// whether GTK programs get the new look and the compositor commands, one a line.
struct Tell_Job {
    bool gtk = false;
    std::string commands;
};
Cmd tell(bool gtk, std::string commands);
void tell_work(veska::Job& job);
// Starts a program detached from this one (its own session, streams on /dev/null).
void run_detached(std::vector<std::string> argv);
// The job that finds or makes a picture's thumbnail and posts `Thumb`.
Cmd thumb_job(std::string path);
void thumb_work(veska::Job& job);
// The folder the picture dialog starts in: the user's pictures folder.
std::string pictures_folder();

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);

// ---- view (view/) ----

void view(State& s, veska::Ui_Of<Msg> ui);

}  // namespace veska_welcome

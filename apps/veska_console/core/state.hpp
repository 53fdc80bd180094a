// The terminal's state, its tabs and messages, and the procedures of its application
// record. Each tab owns a terminal of termcore; its pty is watched by a job of its own that
// only posts messages; everything else runs on the loop thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/termcore/conf.hpp"
#include "apps/termcore/term.hpp"
#include "veska/draw/terminal.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace veska_console {

// What a tab shares with its watch job.
struct Pty_Watch {
    int fd = -1;
    std::int64_t tab = 0;
    std::counting_semaphore<1 << 20> ack{0};  // the update step has read what was waiting
};

// What lies under a cell: a web or mail address, or an existing file or folder.
enum class Target_Kind : std::uint8_t { None, Url, File, Folder };
struct Target {
    Target_Kind kind = Target_Kind::None;
    std::string text;  // the address, or the absolute path
    int line = 0;      // a file's line number found with its path; 0 for none
    long long start_line = 0, end_line = 0;  // the cells it covers, both included
    int start_col = 0, end_col = 0;
    bool ask = false;  // a link whose text reads otherwise: shown before it opens
};

struct Tab {
    std::int64_t id = 0;
    std::unique_ptr<termcore::Term> term;
    std::shared_ptr<Pty_Watch> watch;
    veska::Term_Screen screen;
    std::string label;
    bool dirty = true;
    bool flash = false;
    bool flush_pending = false;
    int scroll = 0;  // lines scrolled back; 0 follows the output
    termcore::Pos sel_from, sel_to;
    bool has_sel = false;
    termcore::Pos press;
    std::uint8_t drag = 0;
    std::uint8_t held = 0;
    termcore::Pos pointer;
    std::vector<termcore::Pos> matches;
    int match = -1;
    Target hover;                    // under the pointer while Ctrl is held
    std::string running;             // the foreground program as the last Tick saw it
    std::int64_t running_since = 0;  // monotonic nanoseconds
};

namespace msg {
struct Pty_Ready {
    std::int64_t tab = 0;
};
struct Pty_Hup {
    std::int64_t tab = 0;
};
struct Tick {};
struct Flush {
    std::int64_t tab = 0;
};
struct Flash_Off {
    std::int64_t tab = 0;
};
struct Notified {};
struct Typed {
    std::string text;
};
// The samples copied out of the toolkit's handler value, which lends them.
struct Pointer_Samples {
    std::vector<veska::Pointer_Sample> samples;
};
struct Pasted {
    std::string text;
};
struct Dropped {
    std::string text;
};
struct Copy {};
struct Paste {};
struct Select_All {};
struct Zoom {
    int step = 0;
};
struct Page {
    int step = 0;
};
struct Edge {
    bool oldest = false;
};
struct Tab_New {};
struct Tab_Select {
    int index = 0;
};
struct Tab_Step {
    int step = 0;
};
struct Tab_Close {
    std::int64_t tab = 0;
};
struct Tab_Close_Do {};
struct Find_Open {};
struct Find_Close {};
struct Find_Changed {};
struct Find_Step {
    int step = 0;
};
struct Menu_Open {};
struct Menu_Close {};
struct Open_Target {};
struct Copy_Target {};
struct Clear_Scrollback {};
struct New_Window {};
struct Settings_Open {};
struct Settings_Close {};
struct Set_Font {
    float size = 0;
};
struct Set_Family {
    int index = 0;
};
struct Set_Scheme {
    int scheme = 0;
};
struct Set_Cursor {
    int style = 0;
};
struct Set_Blink {
    bool on = false;
};
struct Set_Bell {
    bool on = false;
};
struct Set_Opacity {
    float opacity = 1;
};
struct Set_Scrollback {
    int index = 0;
};
// The answer to "Open this link?".
struct Link_Answer {
    bool open = false;
};
struct Close_Asked {};
struct Close_Cancel {};
struct Close_Do {};
struct Appearance_Changed {};
struct Conf_Changed {};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Pty_Ready, msg::Pty_Hup, msg::Tick, msg::Flush, msg::Flash_Off, msg::Notified, veska::Term_Size,
                 veska::Term_Key, msg::Typed, msg::Pointer_Samples, veska::Scroll, msg::Pasted, msg::Dropped,
                 msg::Copy, msg::Paste, msg::Select_All, msg::Zoom, msg::Page, msg::Edge, msg::Tab_New, msg::Tab_Select,
                 msg::Tab_Step, msg::Tab_Close, msg::Tab_Close_Do, msg::Find_Open, msg::Find_Close, msg::Find_Changed,
                 msg::Find_Step, msg::Menu_Open, msg::Menu_Close, msg::Open_Target, msg::Copy_Target,
                 msg::Clear_Scrollback, msg::New_Window, msg::Settings_Open, msg::Settings_Close, msg::Set_Font,
                 msg::Set_Family, msg::Set_Scheme, msg::Set_Cursor, msg::Set_Blink, msg::Set_Bell, msg::Set_Opacity,
                 msg::Set_Scrollback, msg::Link_Answer, msg::Close_Asked, msg::Close_Cancel, msg::Close_Do, msg::Appearance_Changed,
                 msg::Conf_Changed>;
// Position a comes before b on the screen (by line, then column).
bool before(termcore::Pos a, termcore::Pos b);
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
    std::vector<std::unique_ptr<Tab>> tabs;
    int current = 0;
    std::int64_t next_id = 0;
    veska::Term_Size size;
    termcore::Conf conf;
    std::string conf_path;
    int zoom = 18;
    termcore::Term_Colors colors;
    std::vector<std::string> families;
    std::uint64_t menu_serial = 0;
    Target target;     // the context menu's
    Target link_ask;   // a link waiting for the user to confirm where it leads
    bool find_open = false, find_focus = false;
    veska::Text find_text;
    int find_len = 0;
    bool menu_open = false, settings_open = false, close_confirm = false;
    std::int64_t close_tab = 0;
    bool focus_term = true;
    bool focused = false;
    veska::Theme theme;
    std::string theme_key;
    std::string appearance_path;
    std::vector<std::string> argv;  // the command line, for -e and new windows
};

// ---- the program and its tabs (tabs.cpp) ----

State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
int main(int argc, char** argv);
// The command the first tab runs: after "-e" when the command line starts with it, else
// the shell.
std::vector<std::string> first_command(const std::vector<std::string>& args);
Tab* current_tab(State& s);
Tab* tab_by_id(State& s, std::int64_t id);
// Opens a tab running argv in `folder` (empty: this process's folder) and makes it
// current; false and no command when it cannot be started.
bool tab_open(State& s, const std::vector<std::string>& argv, const std::string& folder, Cmd& cmd);
void tab_show(State& s, int index);
void fit(State& s, Tab& t);
Cmd tab_close(State& s, std::int64_t id);
void tab_label(Tab& t);
std::string default_shell();
void new_window(State& s, const termcore::Term& t);
// The watch job of one tab: Pty_Ready when output waits, Pty_Hup when the pty hung up.
void watch_work(veska::Job& job);
// Follows the foreground program of a tab; the notice when a long one ended out of sight.
Cmd watch_busy(State& s, Tab& t);
// "12 s", "1 min 2 s", "1 h 2 min".
std::string duration_text(std::int64_t ns);
// Closes tabs whose child ended, relabels the others and follows their programs.
Cmd tick(State& s);

// ---- settings and colours (colors.cpp) ----

void save_conf(State& s);
termcore::Desktop_Look desktop_look(const veska::Theme& theme);
void apply_colors(State& s);
void set_background(State& s, Tab& t);
veska::Color linear(std::uint32_t rgb, float alpha = 1);

// ---- input (input.cpp) ----

void key_in(Tab& t, const veska::Term_Key& k);

// ---- the screen (screen.cpp) ----

// Copies what changed of the tab's terminal into its screen; the bell flash's end and a
// retry of input the pty did not take as Delays.
Cmd refresh(State& s, Tab* t);
veska::Term_Cell convert_cell(const termcore::Term& t, const VTermScreenCell& c);

// ---- pointer, wheel and find (pointer.cpp) ----

// Handles the samples in order: selections, the middle-button paste, drags that scroll,
// and reports to a program that turned mouse reporting on (never with Shift held or the
// view scrolled back). The pastes and copies they made, then the tab's refresh.
Cmd pointer(State& s, Tab& t, std::span<const veska::Pointer_Sample> samples);
// One wheel or touchpad scroll: zoom with Ctrl, arrow keys on the alternate screen,
// scrollback, or wheel reports. None when nothing scrolled, else the tab's refresh.
Cmd scrolled(State& s, Tab& t, const veska::Scroll& sc);
// Rebuilds the tab's matches of the find query; with `keep` the current match stays the
// one nearest where it was, else the last match is selected and scrolled into view.
void find_run(State& s, Tab& t, bool keep);
// Searches lines from `from` on again (after output pushed them), keeping the matches
// above and the current match where it was.
void find_more(State& s, Tab& t, long long from);
// The next (+1) or previous (-1) match, wrapping, selected and scrolled into view.
void find_step(State& s, Tab& t, int step);

// ---- link and path targets (targets.cpp) ----

bool is_url_char(char32_t c);
bool is_path_char(char32_t c);
// A path resolved against HOME ("~", "~/…") or the terminal's working folder, when it
// exists; its span is left zero.
Target local(const termcore::Term& t, const std::string& path, int line);
// An OSC 8 link whose cells still hold its text, else an address in the text, else a path.
// Only web and mail addresses and files of this machine: other links open nothing.
Target target_at(const termcore::Term& t, termcore::Pos p);
// The program and arguments that open a target: the file manager for a folder, the editor
// at the line for a file with one, xdg-open otherwise; empty for none.
std::vector<std::string> target_argv(const Target& t);
void target_open(const Target& t);
void target_free(Target& t);
bool target_contains(const Target& t, termcore::Pos p);
// Opens a target, or keeps a link whose text reads otherwise for the user to confirm.
void open_or_ask(State& s, Target target);
// Follows the pointer with Ctrl held; the tab is marked dirty when what it underlines changed.
void hover_link(Tab& tab, termcore::Pos p, bool ctrl);

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);

// ---- view (view.cpp) ----

void view(State& s, veska::Ui_Of<Msg> ui);

}  // namespace veska_console

// The task manager's state, its messages and the procedures of its run loop. Everything
// here lives on the loop thread; the sampling job hands its snapshot over in Sampled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/veska_tasks/model/model.hpp"
#include "apps/veska_tasks/perf/perf.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"
#include "veska/views/selection.hpp"

namespace appdb { struct App_List; }

namespace veska_tasks {

inline constexpr std::string_view app_name = "Task Manager";
inline constexpr std::string_view app_id = "tanvo-tasks";
inline constexpr std::int64_t first_delay_ms = 700, sample_delay_ms = 2000;
inline constexpr float sidebar_min = 190, sidebar_max = 360;

enum class Page_Kind : std::uint8_t { Processes, Cpu, Memory, Disk, Network, Gpu };

namespace msg {
struct Tick {};
struct Sampled {
    std::shared_ptr<Snapshot> snap;
};
struct Show {
    Page_Kind kind = Page_Kind::Processes;
    int index = 0;  // the device of that kind
};
struct Query_Changed {};
// A column to sort by: a header's click turns the sorted column's direction about, a choice
// of the "Sort by" menu (`flip` false) keeps it.
struct Sort_By {
    int col = 0;
    bool flip = true;
};
struct Sort_Dir {
    bool descending = false;
};
struct Select {
    int line = 0;
};
struct Activate {
    int line = 0;
};
struct Toggle {
    int group = 0;
};
struct Open_Selected {
    bool open = false;
};
struct Row_Menu {
    int line = 0;
};
struct Menu_Close {};
struct End_Task {};
struct Force_Ask {};
struct Force_Cancel {};
struct Force_Do {};
struct Go_To_Window {};
struct Show_In_Files {};
struct Copy_Command {};
struct Toast_Done {
    int id = 0;
};
struct Appearance_Changed {};
struct Close {};
struct Sidebar_Width {
    float w = 0;
};
}  // namespace msg

using Msg =
    std::variant<msg::Tick, msg::Sampled, msg::Show, msg::Query_Changed, msg::Sort_By, msg::Sort_Dir, msg::Select,
                 msg::Activate, msg::Toggle, msg::Open_Selected, msg::Row_Menu, msg::Menu_Close, msg::End_Task,
                 msg::Force_Ask, msg::Force_Cancel, msg::Force_Do, msg::Go_To_Window, msg::Show_In_Files,
                 msg::Copy_Command, msg::Toast_Done, msg::Appearance_Changed, msg::Close, msg::Sidebar_Width>;
using Cmd = veska::Cmd<Msg>;

struct Toast {
    int id = 0;
    std::string text;
    bool alert = false;  // reports a failure
};

struct State {
    Model model;
    std::string cpu_model;
    int cpu_logical = 0, cpu_cores = 0;
    Perf perf;
    msg::Show page;
    veska::Text query;
    veska::Selection sel;
    std::string sel_key;  // the selected line's identity (line_key); empty: none
    int samples = 0;
    bool menu_shown = false, force_shown = false;
    std::vector<Toast> toasts;
    int toast_seq = 0;
    float sidebar_w = 250;
    veska::Theme theme;  // its name sums up the settings it was built from
    std::string conf_path;
    std::shared_ptr<const appdb::App_List> apps;
};

State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
void view(State& s, veska::Ui_Of<Msg> ui);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
// The program: 0 after a normal end, 1 when the toolkit could not run it.
int main(int argc, char** argv);

// The sampling job, which start returns, and its work: one thread for the program's life
// that takes a snapshot of the machine each time it is asked (sample_ask, at start and on
// each Tick) and posts it as Sampled.
Cmd sample_job();
void sample_work(veska::Job& job);
void sample_ask();
// Selects the line (nothing for a heading or an index out of range).
void select_line(State& s, std::int64_t line);
int selected_proc(const State& s);
int selected_group(const State& s);
// The lines again for the state's query, sort and open groups.
void relayout(State& s);

// ---- what is done to the selection (core/actions.cpp) ----

// A notice over the window; `alert` for a failure.
void toast(State& s, std::string text, bool alert);
// Sends the signal to the selected process, or to every process of the selected group,
// and says in a toast whether it reached any.
void signal_selection(State& s, int sig);
// Sends the signal to the process when the pid still belongs to it (its start time is the
// snapshot's); false when it ended, its pid went to another process, or it was refused.
bool signal_process(const PSample& p, int sig);
// Raising the window of a group, or of the selection's group: a job asking the compositor;
// nothing for a group without a window.
Cmd focus_group_window(const State& s, int group);
Cmd go_to_window(const State& s);
// The file manager on the folder of the selected process's program.
void show_in_files(State& s);
// The folder of a program's path: "/usr/bin" for "/usr/bin/sleep", "/" for "/init"; empty
// for a path without a '/'.
std::string program_folder(std::string_view exe);
// The selected process's command line on the clipboard.
Cmd copy_command(const State& s);

}  // namespace veska_tasks

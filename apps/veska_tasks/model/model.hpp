// The process model: each snapshot's processes with their rates, gathered into
// applications (the "Apps" section: groups with a window) and background processes, then
// sorted, filtered by the search text and laid out as the lines of the processes table.
//
// A process is known by its pid and start time, so a pid the kernel hands to a new
// process is a new row. An application is the window's application id with every
// process below the window's owner; a process with no windowed ancestor is grouped by its
// executable, an interpreter by its script.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/veska_tasks/sample/snapshot.hpp"

namespace appdb { struct App_List; }
namespace veska { struct Selection; }

namespace veska_tasks {

struct Proc {
    PSample s;
    float cpu_pct = 0;   // share of the machine's processor time since the last snapshot, not per core
    float disk_bps = 0;  // storage bytes a second
    float gpu_pct = 0;   // engine time per wall time, 0 to 100
    int group = 0;
};

struct Group {
    std::string key;        // the window's application id, or the executable (or script) name
    bool windowed = false;  // an application with a window: the "Apps" section
    std::string name, icon;
    std::string name_lc, key_lc;  // lower-cased, for sorting and the search
    std::vector<int> procs;       // indexes into the model's procs
    std::uint32_t window = 0;     // one of its windows
    float cpu_pct = 0;
    std::int64_t mem_kb = 0;
    float disk_bps = 0;
    float gpu_pct = 0;  // capped at 100
    std::uint64_t gpu_vram = 0;
    std::int64_t threads = 0;
};

enum class Line_Kind : std::uint8_t { Heading, Group, Process };
struct Line {
    Line_Kind kind = Line_Kind::Heading;
    int group = 0, proc = 0;
    bool apps = false;  // a heading: "Apps", else "Background processes"
    int count = 0;      // a heading: its group lines
};

struct Proc_Id {
    std::int64_t pid = 0;
    std::uint64_t start = 0;
    bool operator==(const Proc_Id&) const = default;
};
struct Proc_Id_Hash {
    std::size_t operator()(const Proc_Id& p) const noexcept {
        return std::hash<std::uint64_t>{}(std::uint64_t(p.pid) * 0x9e3779b97f4a7c15ull ^ p.start);
    }
};

// Column numbers of the table: 0 name, 1 CPU, 2 memory, 3 disk, 4 GPU, 5 GPU memory.
inline constexpr int sort_columns = 6;

struct Model {
    std::vector<Proc> procs;    // in snapshot order
    std::vector<Group> groups;  // in order of first appearance
    std::vector<Line> lines;
    std::vector<Window> windows;
    struct Counters {
        std::uint64_t ticks = 0, io = 0, gpu = 0;
        std::uint64_t round = 0;  // the adoption that saw it last
    };
    std::unordered_map<Proc_Id, Counters, Proc_Id_Hash> prev;  // the last snapshot's counters
    std::uint64_t round = 0;                                   // adoptions so far
    std::uint64_t prev_total = 0;
    std::int64_t prev_mono = 0;
    std::map<std::string, bool, std::less<>> expanded;  // group line keys shown open
    int sort_col = 1;
    bool sort_asc = false;
    std::string sel_kept;  // the selection key the lines were last laid out for
};

// Takes the snapshot's processes and windows (leaving both empty in it) with their rates
// and groups, names from the application list.
void model_adopt(Model& m, Snapshot& snap, const appdb::App_List& apps);
// Rebuilds the lines for the search text and brings the selection back to `sel_key`; the
// selection's version changes only when another line is selected, not when the same line
// has moved (readers would hear the selection again at every refresh).
void relayout(Model& m, std::string_view query, veska::Selection& sel, std::string_view sel_key);

// The identity of a line: "g:" and the group's, "p:" and the process's ("p:1234/5678", its
// pid and start time); empty for a heading or an index out of range.
std::string group_id(const Group& g);
std::string line_key(const Model& m, std::int64_t line);
// The process or group the key names; -1 when none does.
int key_proc(const Model& m, std::string_view sel_key);
int key_group(const Model& m, std::string_view sel_key);

bool name_has(const Group& g, std::string_view q);       // q lower-cased
bool proc_matches(const Proc& p, std::string_view q);    // q lower-cased and trimmed

}  // namespace veska_tasks

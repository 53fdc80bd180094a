// The process model: rates between snapshots, processes known by pid and start time,
// applications gathered by their windows and their descendants, sort orders and their
// ties, the search, the sections, and the selection across snapshots.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_tasks/model/model.hpp"
#include "apps/veska_tasks/testing/rows.hpp"
#include "veska/views/selection.hpp"

namespace veska_tasks {
namespace {

using testing::row;

// Empty, so the names expected in these tests come from the processes themselves.
const appdb::App_List no_apps;

// Holds what lasts between snapshots: the model, the selection and the key the selection should
// follow. A test changes sel_key and adopts again to see where the selection lands.
struct Fixture {
    Model m;
    veska::Selection sel;
    std::string sel_key;
    // Takes the snapshot by value, since adoption empties it. The layout follows at once, with no
    // search text, so the lines match the new groups.
    void adopt(Snapshot s) {
        model_adopt(m, s, no_apps);
        EXPECT_TRUE(s.rows.empty() && s.windows.empty()) << "taken over";
        relayout(m, "", sel, sel_key);
    }
    // Returns the first group with this key, windowed or not. The pointer holds only until the
    // next adoption, which rebuilds the groups.
    const Group* group(std::string_view key) const {
        auto it = std::ranges::find(m.groups, key, &Group::key);
        return it == m.groups.end() ? nullptr : &*it;
    }
    // The pid must be in the last adopted snapshot, because the result of the search is used
    // without a check.
    const Proc& proc(std::int64_t pid) const {
        return *std::ranges::find(m.procs, pid, [](const Proc& p) { return p.s.pid; });
    }
    // The lines as text: "#Apps 1", "=name", "-name".
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const Line& l : m.lines) {
            if (l.kind == Line_Kind::Heading)
                out.push_back(std::string(l.apps ? "#Apps " : "#Background ") + std::to_string(l.count));
            else if (l.kind == Line_Kind::Group)
                out.push_back("=" + m.groups[std::size_t(l.group)].name);
            else
                out.push_back("-" + m.procs[std::size_t(l.proc)].s.name);
        }
        return out;
    }
};

// With total and mono left at 0 no rates arise, so each CPU share is 0 and the default sort falls
// back on names.
Snapshot snap(std::vector<PSample> rows, std::vector<Window> windows = {}, std::uint64_t total = 0,
              std::int64_t mono = 0) {
    Snapshot s;
    s.rows = std::move(rows);
    s.windows = std::move(windows);
    s.total = total;
    s.mono_ns = mono;
    return s;
}

TEST(Model, GroupsByWindowAndDescendants) {
    Fixture f;
    // 10 owns a window of org.x.Editor; 11 its child, 14 its great-grandchild (through 12, 13);
    // 20 and 21 are unrelated python3 -c; 30 is a second editor process with its own window;
    // 40 is a daemon named like the editor's executable.
    std::vector<PSample> rows = {row(10, 1, "editor"), row(11, 10, "python3"), row(12, 11, "sh"),
                                 row(13, 12, "sh"),    row(14, 13, "helper"),  row(20, 1, "python3"),
                                 row(21, 1, "python3"), row(30, 1, "editor"),  row(40, 1, "editor")};
    // Process 10 owns windows 7 and 8 and process 30 owns 9, and the shared application id joins
    // them all in one group.
    f.adopt(snap(rows, {{7, 10, "org.x.Editor", "a"}, {8, 10, "org.x.Editor", "b"}, {9, 30, "org.x.Editor", "c"}}));
    const Group* ed = f.group("org.x.Editor");
    ASSERT_TRUE(ed);
    EXPECT_TRUE(ed->windowed);
    EXPECT_EQ(ed->window, 7u) << "the first window of the first owner";
    EXPECT_EQ(ed->procs.size(), 6u) << "10, its descendants 11 to 14, and 30";
    EXPECT_EQ(ed->name, "editor") << "unknown to the application list: the owner's executable";
    const Group* py = f.group("python3");
    ASSERT_TRUE(py);
    EXPECT_FALSE(py->windowed);
    EXPECT_EQ(py->procs.size(), 2u) << "the unrelated python3 stay out of the editor";
    // The editor's own group has the application id as its key, so the plain executable name finds
    // only the daemon.
    const Group* daemon = f.group("editor");
    ASSERT_TRUE(daemon);
    EXPECT_FALSE(daemon->windowed) << "a same-named process that no window owns";
    EXPECT_EQ(daemon->procs.size(), 1u);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"#Apps 1", "=editor", "#Background 2", "=editor", "=python3"}));
}

TEST(Model, AncestorChainsStopAfter32Steps) {
    Fixture f;
    std::vector<PSample> rows = {row(1000, 1, "shell")};
    // Each process is the child of the one before it, from 1001 below the owner 1000 down to 1040.
    for (int i = 1; i <= 40; ++i) rows.push_back(row(1000 + i, 1000 + i - 1, "step"));
    f.adopt(snap(rows, {{1, 1000, "shell", "t"}}));
    const Group* shell = f.group("shell");
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->procs.size(), 33u) << "the owner and 32 generations below it";
    ASSERT_TRUE(f.group("step"));
    // 1000 to 1032 reach the window within 32 steps. 1033 to 1040 stop short of it and fall into a
    // background group under their own name.
    EXPECT_EQ(f.group("step")->procs.size(), 8u);
}

TEST(Model, RatesAndAReusedPid) {
    Fixture f;
    PSample a = row(5, 1, "a", 100);
    a.io_bytes = 1000;
    a.gpu_ns = 0;
    // Total and clock start above 0, because the model takes 0 as no earlier snapshot.
    f.adopt(snap({a, row(6, 1, "b", 50)}, {}, 10'000, 1'000'000'000));
    EXPECT_EQ(f.proc(5).cpu_pct, 0.0f) << "first snapshot";
    a.ticks = 150;
    a.io_bytes = 3000;
    a.gpu_ns = 500'000'000;
    PSample reborn = row(6, 1, "b2", 60, /*start=*/900);  // pid 6 again, a later process
    f.adopt(snap({a, reborn}, {}, 10'500, 3'000'000'000));
    EXPECT_FLOAT_EQ(f.proc(5).cpu_pct, 10.0f) << "50 of 500 ticks";
    EXPECT_FLOAT_EQ(f.proc(5).disk_bps, 1000.0f) << "2000 bytes in 2 s";
    // 500'000'000 ns of engine time over 2 s of wall time.
    EXPECT_FLOAT_EQ(f.proc(5).gpu_pct, 25.0f);
    EXPECT_EQ(f.proc(6).cpu_pct, 0.0f) << "a new process under a used pid starts without a rate";
    a.ticks = 120;  // went back
    f.adopt(snap({a}, {}, 11'000, 5'000'000'000));
    EXPECT_EQ(f.proc(5).cpu_pct, 0.0f);
    a.io_bytes = 9000;
    // Both the clock and the total stand still, so the 6000 bytes added have no span to be divided
    // by.
    f.adopt(snap({a}, {}, 11'000, 5'000'000'000));
    EXPECT_EQ(f.proc(5).disk_bps, 0.0f) << "no time passed";
}

TEST(Model, SelectionFollowsAProcessNotAPid) {
    Fixture f;
    Snapshot s = snap({row(10, 1, "app"), row(11, 10, "app"), row(12, 1, "other")}, {{1, 10, "app", "t"}});
    // The key has the form that line_key gives a group line. It is set before adopting, so the
    // first layout already shows the processes.
    f.m.expanded["g:w:app"] = true;
    f.adopt(std::move(s));
    ASSERT_EQ(f.lines(), (std::vector<std::string>{"#Apps 1", "=app", "-app", "-app", "#Background 1", "=other"}));
    f.sel_key = line_key(f.m, 3);
    EXPECT_EQ(f.sel_key, "p:11/100");
    // An index into the model's processes, not a line number: process 11 was the second row of the
    // snapshot.
    EXPECT_EQ(key_proc(f.m, f.sel_key), 1);
    EXPECT_EQ(key_group(f.m, f.sel_key), 0);
    EXPECT_EQ(key_group(f.m, "g:w:app"), 0);
    // The application is windowed, so the same key with the background prefix names no group.
    EXPECT_EQ(key_group(f.m, "g:b:app"), -1);
    // Process 11 ends and its pid goes to another process: nothing is selected.
    f.adopt(snap({row(10, 1, "app"), row(11, 10, "app", 0, 777), row(12, 1, "other")}, {{1, 10, "app", "t"}}));
    EXPECT_TRUE(f.sel.rows.empty());
    EXPECT_EQ(key_proc(f.m, f.sel_key), -1);
    EXPECT_EQ(f.sel_key, "p:11/100") << "the key stays";
    f.adopt(snap({row(10, 1, "app"), row(11, 10, "app"), row(12, 1, "other")}, {{1, 10, "app", "t"}}));
    EXPECT_EQ(f.sel.rows, (std::unordered_set<std::int64_t>{3})) << "the same process is selected again";
}

// A refresh that keeps the selected process selected where it has moved to changes no
// selection a reader hears; another selected line does.
TEST(Model, ASelectionThatOnlyMovesKeepsItsVersion) {
    Fixture f;
    f.adopt(snap({row(5, 1, "a", 100), row(6, 1, "b", 100)}, {}, 10'000, 1'000'000'000));
    // Neither has a CPU share in the first snapshot, so the names decide and a comes first.
    ASSERT_EQ(f.lines(), (std::vector<std::string>{"#Background 2", "=a", "=b"}));
    f.sel_key = line_key(f.m, 1);
    // This adoption selects the line of a for the first time. The version is read only after it,
    // so that change does not count.
    f.adopt(snap({row(5, 1, "a", 100), row(6, 1, "b", 100)}, {}, 10'500, 2'000'000'000));
    ASSERT_EQ(f.sel.rows, (std::unordered_set<std::int64_t>{1}));
    const std::uint64_t version = f.sel.version;
    // b takes the processor: the lines sort anew and the selected a moves down.
    f.adopt(snap({row(5, 1, "a", 100), row(6, 1, "b", 400)}, {}, 11'000, 3'000'000'000));
    ASSERT_EQ(f.lines(), (std::vector<std::string>{"#Background 2", "=b", "=a"}));
    EXPECT_EQ(f.sel.rows, (std::unordered_set<std::int64_t>{2}));
    EXPECT_EQ(f.sel.cursor, 2);
    EXPECT_EQ(f.sel.version, version) << "the same line, moved";
    f.sel_key = line_key(f.m, 1);
    f.adopt(snap({row(5, 1, "a", 100), row(6, 1, "b", 700)}, {}, 11'500, 4'000'000'000));
    EXPECT_EQ(f.sel.rows, (std::unordered_set<std::int64_t>{1}));
    EXPECT_NE(f.sel.version, version) << "another line";
}

TEST(Model, SortOrdersAndTies) {
    Fixture f;
    // Keys are compared with their case, so "Beta" and "beta" are two groups even though their
    // names sort as equal.
    PSample a = row(1, 1, "Beta"), b = row(2, 1, "beta"), c = row(3, 1, "alpha");
    PSample k1 = row(10, 1, "kit"), k2 = row(11, 1, "kit"), k3 = row(12, 1, "kit");
    k1.name = "zed";
    k2.name = "Zed";
    k3.name = "zed";
    f.m.expanded["g:b:kit"] = true;
    f.m.sort_col = 0;
    f.m.sort_asc = true;
    f.adopt(snap({a, b, c, k1, k2, k3}));
    // Group names compare lower-cased, but process names compare as they are, which puts "Zed"
    // before "zed".
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"#Background 4", "=alpha", "=Beta", "=beta", "=kit", "-Zed", "-zed",
                                                   "-zed"}));
    EXPECT_EQ(f.m.procs[std::size_t(f.m.lines[6].proc)].s.pid, 10) << "equal names by pid";
    f.m.sort_asc = false;
    // A new sort order needs only a layout, not another snapshot.
    relayout(f.m, "", f.sel, "");
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"#Background 4", "=kit", "-zed", "-zed", "-Zed", "=Beta", "=beta",
                                                   "=alpha"}))
        << "names equal but for case keep group order both ways";
    // CPU: all 0, so by name A to Z also descending.
    f.m.sort_col = 1;
    // The processes in the open group tie as well, but they go by pid and not by name: 10 is
    // "zed", 11 "Zed" and 12 "zed".
    relayout(f.m, "", f.sel, "");
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"#Background 4", "=alpha", "=Beta", "=beta", "=kit", "-zed", "-Zed",
                                                   "-zed"}));
}

TEST(Model, SearchAndSections) {
    Fixture f;
    f.m.sort_col = 0;
    f.m.sort_asc = true;
    PSample w1 = row(100, 1, "web"), w2 = row(101, 100, "render"), w3 = row(102, 100, "render");
    PSample d = row(230, 1, "daemon");
    // The capital letter shows that the user name is folded before it is compared with the
    // lower-cased query.
    d.user = "Alice";
    f.adopt(snap({w1, w2, w3, d}, {{1, 100, "web", "page"}}));
    // Lays out the same model for another query, with an empty key so that no line is selected.
    auto with = [&](std::string_view q) {
        relayout(f.m, q, f.sel, "");
        return f.lines();
    };
    EXPECT_EQ(with("  WEB "), (std::vector<std::string>{"#Apps 1", "=web"})) << "found by name, closed";
    f.m.expanded["g:w:web"] = true;
    // A match by name in an open group lists all its processes, including those whose own names do
    // not match.
    EXPECT_EQ(with("web"), (std::vector<std::string>{"#Apps 1", "=web", "-render", "-render", "-web"}));
    // Closed again, so that process lines in the searches below come from matching processes
    // alone.
    f.m.expanded.clear();
    EXPECT_EQ(with("rend"), (std::vector<std::string>{"#Apps 1", "=web", "-render", "-render"}))
        << "found through its processes, listed though closed";
    // Pids 100, 101 and 102 all begin with 10, so the web process is listed this time too.
    EXPECT_EQ(with("10"), (std::vector<std::string>{"#Apps 1", "=web", "-render", "-render", "-web"})) << "pid prefix";
    EXPECT_EQ(with("23"), (std::vector<std::string>{"#Background 1", "=daemon"}));
    EXPECT_EQ(with("alice"), (std::vector<std::string>{"#Background 1", "=daemon"})) << "by user";
    // With no group found, both headings go as well.
    EXPECT_EQ(with("nothing"), std::vector<std::string>{});
    Fixture empty;
    empty.adopt(snap({}));
    EXPECT_TRUE(empty.m.lines.empty());
}

TEST(Model, GroupGpuShareIsCapped) {
    Fixture f;
    PSample a = row(1, 1, "g"), b = row(2, 1, "g");
    // Sets the starting counters. The clock is above 0 so that the next adoption has a span to
    // measure.
    f.adopt(snap({a, b}, {}, 100, 1'000'000'000));
    a.gpu_ns = b.gpu_ns = 800'000'000;
    a.gpu_vram = 5;
    b.gpu_vram = 6;
    f.adopt(snap({a, b}, {}, 200, 2'000'000'000));
    // Each process is busy for 0.8 s of 1 s, 80 %, and the sum of 160 is cut to 100. Memory is
    // added up without a cap, 5 and 6 giving 11.
    EXPECT_EQ(f.group("g")->gpu_pct, 100.0f);
    EXPECT_EQ(f.group("g")->gpu_vram, 11u);
}

}  // namespace
}  // namespace veska_tasks

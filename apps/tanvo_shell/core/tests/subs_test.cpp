/*
 * Checks which rows subscriptions() yields for a given State, and the small functions that derive
 * a folder's watch key and the update period. One State is changed step by step and its rows are
 * rebuilt and counted after the changes, so the expected totals build on each other and the order
 * of the edits matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "apps/tanvo_shell/core/subs.hpp"

namespace {

using namespace tanvo_shell;

// The text comes from each field's address, so it can differ between runs; compare with the field,
// never with a literal.
State with_paths() {
    State s;
    for (std::string* p :
         {&s.panels_conf, &s.panels_dir, &s.appearance_conf, &s.power_conf, &s.compositor_conf, &s.notifications_conf,
          &s.launcher.conf_path, &s.clock_conf, &s.pins_conf, &s.recording_pid_file, &s.remote_session_file, &s.focus_conf,
          &s.backup_conf, &s.backup_state_file, &s.backup_progress_file, &s.weather_conf, &s.panel_conf})
        *p = "/cfg/" + std::to_string(reinterpret_cast<std::uintptr_t>(p) % 1000);
    return s;
}

std::vector<veska::Sub<Msg>> subs_of(State& s) {
    std::vector<veska::Sub<Msg>> out;
    subscriptions(s, out);
    return out;
}

TEST(ShellSubscriptions, AlwaysOnRowsAndTheConditionalOnes) {
    State s = with_paths();
    auto base = subs_of(s);
    EXPECT_EQ(base.size(), 20u);
    EXPECT_EQ(base[0].core.kind, veska::Sub_Kind::Every);
    EXPECT_EQ(base[0].core.every_ms, 1000);
    EXPECT_EQ(base[1].core.tag, update_check_key);
    EXPECT_EQ(base[1].core.every_ms, update_every);
    // Counts in base, the first snapshot, whatever is later changed in s.
    auto kinds = [&](veska::Sub_Kind k) {
        return std::ranges::count_if(base, [&](auto& x) { return x.core.kind == k; });
    };
    EXPECT_EQ(kinds(veska::Sub_Kind::Outputs), 1);
    EXPECT_EQ(kinds(veska::Sub_Kind::Toplevels), 1);
    EXPECT_EQ(kinds(veska::Sub_Kind::Workspaces), 1);
    // With the one row of each kind above and the two leading rows checked by index, this makes 15
    // + 3 + 2 = 20.
    EXPECT_EQ(kinds(veska::Sub_Kind::Watch), 15);

    s.apps_dirs = {"/usr/share/applications", "/home/u/.local/share/applications"};
    s.clip_dir = "/data/clipboard";
    s.backup_set_up = true;
    auto more = subs_of(s);
    EXPECT_EQ(more.size(), 26u);
    // The set drops duplicates, so a size of 2 proves the two application folders got different
    // tags.
    std::set<std::uint64_t> dir_keys;
    for (auto& x : more)
        if (x.core.path == s.apps_dirs[0] || x.core.path == s.apps_dirs[1]) dir_keys.insert(x.core.tag);
    EXPECT_EQ(dir_keys.size(), 2u);
    s.backups_surface = 5;
    EXPECT_EQ(subs_of(s).size(), 27u);  // the popover's look timer
    s.remote_session_file.clear();      // no runtime folder: nothing to watch there
    s.backup_progress_file.clear();
    // Each emptied path takes away one row: 27 - 2 = 25.
    EXPECT_EQ(subs_of(s).size(), 25u);
}

TEST(ShellSubscriptions, FolderKeysAndTheUpdatePeriod) {
    EXPECT_EQ(dir_watch_key(""), 40645u);
    EXPECT_NE(dir_watch_key("/a"), dir_watch_key("/b"));
    EXPECT_GE(dir_watch_key("/usr/share/applications"), 256u);
    EXPECT_LT(dir_watch_key("/usr/share/applications"), 256u + 65536u);
    struct Case {
        const char* value;
        std::int64_t period;
    };
    // Unset, empty, malformed or below 100 falls back to 30000; hex is read, so 0x64 gives 100,
    // while a trailing unit as in 250ms rejects the whole value.
    const Case cases[] = {{nullptr, 30000}, {"", 30000},   {"50", 30000}, {"abc", 30000},  {"99", 30000},
                          {"100", 100},     {"0x64", 100}, {"250", 250},  {"250ms", 30000}};
    for (const Case& c : cases) EXPECT_EQ(update_period_of(c.value), c.period) << (c.value ? c.value : "unset");
}

}  // namespace

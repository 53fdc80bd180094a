// For the backup tests: a real repository made by the engine with this computer's key file
// and two backups of a small home folder (notes.txt edited between them), and a state whose
// probed destination it is.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

namespace veska_files {

inline backupcore::Key32 key_of(std::uint8_t fill) {
    backupcore::Key32 k;
    k.b.fill(fill);
    return k;
}

// A repository with this computer's key file and two backups of a small home folder.
struct Repo_Made {
    testkit::Temp_Dir t{"files-bk"};
    std::string home = (t.path / "home").string(), root = (t.path / "repo").string(), id;
    backupcore::Key32 key = key_of(0x5a);
    backupcore::Repo_Ptr repo;
    Repo_Made() {
        bk_key_drop();
        bk_let_go();
        testing::put(home + "/notes.txt", "hello");
        auto r = backupcore::new_repo(root);
        EXPECT_TRUE(r.has_value());
        repo = std::move(*r);
        EXPECT_TRUE(backupcore::add_key_file(*repo, backupcore::Key_Kind::Machine, key.b));
        EXPECT_TRUE(backupcore::write_config(*repo));
        backupcore::load_index(*repo);
        id = repo->config.id;
        back_up(1'700'000'000);
        back_up(1'700'003'600);
    }
    ~Repo_Made() {
        bk_key_drop();
        bk_let_go();
    }
    // notes.txt rewritten ("at SECONDS"), then a backup made at that time.
    void back_up(std::int64_t unix_seconds) {
        testing::put(home + "/notes.txt", "at " + std::to_string(unix_seconds));
        back_up_as_is(unix_seconds);
    }
    void back_up_as_is(std::int64_t unix_seconds) {
        EXPECT_TRUE(backupcore::backup(*repo, {.home = home, .host = "here", .time = unix_seconds * 1'000'000'000})
                        .has_value());
    }
    // A window's state with this repository as the probed destination.
    State state() const {
        State s = testing::state_for({});
        s.bk_set_up = true;
        s.bk_kind = Bk_Kind::Drive;
        s.bk_name = "Ext";
        s.bk_mount = t.path.string();
        s.bk_root = root;
        s.bk_repo_id = id;
        return s;
    }
    static void bk_let_go() {
        veska::Job j;
        bk_let_go_work(j);
    }
};

// The window's rows of these names selected.
inline void select_rows(State& s, const std::vector<std::string>& want) {
    const std::vector<std::string> names = testing::row_names(s);
    s.win->selection.rows.clear();
    for (const std::string& n : want) {
        const auto at = std::ranges::find(names, n);
        ASSERT_NE(at, names.end()) << n;
        s.win->selection.rows.insert(std::int64_t(at - names.begin()));
        s.win->selection.cursor = std::int64_t(at - names.begin());
    }
    ++s.win->selection.version;
}

inline std::string last_toast(const State& s) {
    return s.win->toasts.empty() ? std::string() : s.win->toasts.back().text;
}

// The newest backup of the repository whose key is held; empty when none opens.
inline std::string newest_backup() {
    Bk_Lease l;
    return l.got.repo && l.got.snaps && !l.got.snaps->empty() ? l.got.snaps->back().name : std::string();
}

// The repository of the fixture with a home folder of its own (HOME and the data folder
// inside the test's folder), unlocked, and a window on one of its backups.
struct Restore_Rig {
    Repo_Made m;
    testkit::Env_Guard home{"HOME", m.home};
    testkit::Env_Guard data{"XDG_DATA_HOME", (m.t.path / "data").string()};
    std::vector<std::string> names;  // the backups, oldest first
    State s;
    Restore_Rig() {
        testing::put(m.home + "/Docs/a.txt", "a then");
        testing::put(m.home + "/Docs/b.txt", "b then");
        m.back_up(1'700'007'200);  // notes.txt reads "at 1700007200"
        s = m.state();
        s.host_name = "here";  // the computer the fixture's backups were made on
        bk_key_hold(m.root, m.key);
        s.bk_unlocked = true;
        Bk_Lease l;
        for (const backupcore::Snapshot& snap : *l.got.snaps) names.push_back(snap.name);
    }
    void go(const std::string& location) { testing::settle(s, update(s, Msg(msg::Nav_To{location}))); }
    std::string newest() const { return names.back(); }
};

}  // namespace veska_files

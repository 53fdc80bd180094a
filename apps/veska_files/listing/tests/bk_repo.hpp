// For the backup tests: a real repository made by the engine with this computer's key file
// and two backups of a small home folder (notes.txt edited between them), and a state whose
// probed destination it is.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/testing/fixture.hpp"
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
        EXPECT_TRUE(backupcore::backup(*repo, {.home = home, .host = "here", .time = unix_seconds * 1'000'000'000}).has_value());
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

}  // namespace veska_files

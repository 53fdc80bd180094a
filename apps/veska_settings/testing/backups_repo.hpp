// A backup repository for the Backups pane's tests, made by the engine itself: this
// computer's machine key, and backups of a small home one day apart, the newest made on
// this computer and the others on "elsewhere".
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/backupcore/backupcore.hpp"

namespace settings_test {

struct Backups_Repo {
    std::string place;  // the folder that holds "Tanvo Backups"
    std::string repo;   // the repository's folder
    std::string id;     // its id, the keyring item's account
    backupcore::Key32 key;
    bool ok = false;

    // The key as the keyring holds it: 64 lower-case hexadecimal characters.
    std::string key_hex() const { return backupcore::hex_bytes(key.b); }

    Backups_Repo(const std::filesystem::path& folder, int count, const std::filesystem::path& source) {
        namespace fs = std::filesystem;
        place = folder.string();
        repo = (folder / "Tanvo Backups").string();
        fs::create_directories(folder);
        fs::create_directories(source);
        backupcore::random_bytes(key.b);
        auto made = backupcore::new_repo(repo);
        if (!made) return;
        backupcore::Repo& r = **made;
        if (!backupcore::add_key_file(r, backupcore::Key_Kind::Machine, key.b) || !backupcore::write_config(r)) return;
        backupcore::load_index(r);
        id = r.config.id;
        ok = true;
        for (int i = 0; i < count; ++i) {
            std::ofstream(source / ("notes-" + std::to_string(i) + ".txt"), std::ios::binary)
                << std::string(std::size_t(20000 + i * 1000), char('a' + i));
            backupcore::Backup_Options o{.home = source.string(), .user = "me"};
            o.host = i == count - 1 ? backupcore::host_name() : "elsewhere";
            o.time = (1700000000 + std::int64_t(i) * 86400) * 1000000000;  // nanoseconds
            o.threads = 1;
            ok = backupcore::backup(r, o).has_value() && ok;
        }
        backupcore::repo_close(*made);
    }
};

}  // namespace settings_test

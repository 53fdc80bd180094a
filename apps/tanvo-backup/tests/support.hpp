// Running the built tanvo-backup on repositories made in the test's private HOME.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "testkit/testkit.hpp"

namespace backuptool::test {

inline const std::string password = "correct horse battery";

struct Ran {
    int status = -1;
    std::string out, err;
};
std::string tool_path();
// Runs the tool without a terminal, with `input` on standard input and `env` (NAME=value)
// over the test's environment.
Ran run_tool(const std::vector<std::string>& args, const std::string& input = "",
             const std::vector<std::string>& env = {});
// The same with --password-stdin and the password.
Ran run_open(const std::vector<std::string>& args);

// The folder of these tests' peers and stand-ins (nm_peer.py, logging_stub.sh, …): the
// source tree's, or in a run as an unprivileged user the copy TANVO_BACKUP_FIXTURES names.
std::filesystem::path fixtures();
// Runs the test `filter` names again as an unprivileged user, with a copy of the tool and
// of the fixtures in a folder of /tmp that user can enter (it may not reach the build or
// source tree). Nothing started (`started` false) when there is no such user.
testkit::Unprivileged_Run rerun_unprivileged(const std::string& filter);

// Runs fn in a child of its own mount namespace with a tmpfs of `size` ("4m") at `at`: a
// drive of its own that it may fill, make read-only or unplug. The child's exit status is
// what fn returns; 77 when this machine gives no private mounts.
int on_own_drive(const std::string& at, const char* size, const std::function<int()>& fn);

std::string fresh_dir(const std::string& name);
void write_text(const std::string& path, std::string_view text);
std::string read_text(const std::string& path);
// Flips one byte of a file; a negative offset counts from the end.
void flip_byte(const std::string& path, std::int64_t offset);

// A repository at `folder` with cheap password and recovery key files; the recovery
// key's 24 symbols.
struct Made {
    std::string folder;
    std::string recovery;
};
Made make_repo(const std::string& folder);
backupcore::Repo_Ptr open_repo(const std::string& folder);
// A backup of `home` stamped at `unix_seconds`, from `host`, with the apps list given.
backupcore::Snapshot add_backup(const std::string& folder, const std::string& home, std::int64_t unix_seconds,
                                const std::string& host = "desk", std::optional<std::string> manifest = std::nullopt);

}  // namespace backuptool::test

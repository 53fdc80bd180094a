/*
 * Runs the built tool as a child process and prepares the files, repositories and drives it works
 * on. make_repo writes a repository with its key files, open_repo unlocks it with the shared
 * password, and add_backup goes through open_repo to put a snapshot in it, straight through
 * backupcore. run_open hands the same password to the tool, so both ways reach the same
 * repository. tool_path and fixtures look at the environment on each call, which is how
 * rerun_unprivileged points a second run at its copies.
 */
#include "apps/tanvo-backup/tests/support.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"

namespace backuptool::test {

namespace fs = std::filesystem;

// The built tool, or the copy TANVO_BACKUP_TOOL names (for a run as another user).
std::string tool_path() {
    // A variable that is set but empty counts as unset.
    if (const char* named = std::getenv("TANVO_BACKUP_TOOL"); named && *named) return named;
    // Two levels up from the running test, then into bin: /build/tests/some_test gives
    // /build/bin/tanvo-backup.
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-backup").string();
}

Ran run_tool(const std::vector<std::string>& args, const std::string& input, const std::vector<std::string>& env) {
    spawn::Options o;
    o.argv = {tool_path()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    std::vector<std::string> changes = env;
    bool named = false;
    for (auto& e : env) named = named || e.starts_with("TANVO_BACKUP_PASSWORD=");
    // Unless the caller names a password, the variable is emptied, so one set where the tests run
    // doesn't reach the tool.
    if (!named) changes.push_back("TANVO_BACKUP_PASSWORD=");
    o.env = spawn::env_with(changes);
    o.input = spawn::Input::Bytes;
    o.input_bytes = input;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    o.new_session = true;  // no controlling terminal: nothing is asked
    auto r = spawn::run(o, std::chrono::seconds(120));
    EXPECT_TRUE(r.has_value());
    // A run that couldn't be made or finished gives status -1, which no exit of the tool can give.
    if (!r) return {};
    // Death by a signal is told as a shell does: signal 9 gives 137.
    return {r->exit.exited ? r->exit.code : 128 + r->exit.signal, r->out, r->err};
}

fs::path fixtures() {
    if (const char* named = std::getenv("TANVO_BACKUP_FIXTURES"); named && *named) return named;
    return testkit::source_dir() / "apps/tanvo-backup/tests";
}

testkit::Unprivileged_Run rerun_unprivileged(const std::string& filter) {
    char bin[] = "/tmp/tanvo-backup-tool-XXXXXX";
    // mkdtemp fills in the X's in place, so `bin` is the real name from here on. The folder starts
    // out for its owner only, hence the permissions set below.
    if (::mkdtemp(bin) == nullptr) return {};
    const fs::path tool = fs::path(bin) / "tanvo-backup";
    fs::copy_file(tool_path(), tool);
    const fs::path peers = fs::path(bin) / "fixtures";
    fs::create_directories(peers);
    for (const auto& e : fs::directory_iterator(fixtures()))
        if (e.path().extension() == ".py" || e.path().extension() == ".sh")
            fs::copy_file(e.path(), peers / e.path().filename());
    for (const fs::path& p : {fs::path(bin), peers}) fs::permissions(p, fs::perms(0755));
    // Set only after the copying: with these in place, tool_path() and fixtures() name the copies
    // themselves.
    testkit::Env_Guard named("TANVO_BACKUP_TOOL", tool.string());
    testkit::Env_Guard reachable("TANVO_BACKUP_FIXTURES", peers.string());
    auto run = testkit::run_unprivileged(filter);
    fs::remove_all(bin);
    return run;
}

Ran run_open(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--password-stdin"};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool(all, password + "\n");
}

int on_own_drive(const std::string& at, const char* size, const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string opts = std::string("size=") + size;
        // The mounts are made private before the tmpfs goes on; otherwise it could spread to the
        // namespace the tests run in.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", at.c_str(), "tmpfs", 0, opts.c_str()) != 0)
            ::_exit(77);
        ::_exit(fn());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives -1. An exit status keeps only the low 8 bits, so fn has to
    // return 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Deletes what an earlier call left under that name. HOME has to be set and `name` relative, as an
// absolute one would replace HOME in the path.
std::string fresh_dir(const std::string& name) {
    fs::path p = fs::path(std::getenv("HOME")) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

void write_text(const std::string& path, std::string_view text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that isn't there reads as "", the same as an empty one.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void flip_byte(const std::string& path, std::int64_t offset) {
    std::string bytes = read_text(path);
    ASSERT_FALSE(bytes.empty()) << path;
    // In a file of 10 bytes, -1 is byte 9. An offset before the start, such as -11, wraps round to
    // a huge number and fails the check below.
    std::size_t at = offset < 0 ? bytes.size() - std::size_t(-offset) : std::size_t(offset);
    ASSERT_LT(at, bytes.size());
    // The mask isn't zero, so the byte surely changes; a second flip at the same place puts it
    // back.
    bytes[at] = char(bytes[at] ^ 0x5a);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Made make_repo(const std::string& folder) {
    const backupcore::Kdf_Params cheap{64, 1, 4};
    auto repo = backupcore::new_repo(folder);
    EXPECT_TRUE(repo.has_value());
    Made made{folder, "ABCDEFGHJKLMNPQRSTUVWXYZ"};
    EXPECT_TRUE(
        backupcore::add_key_file(**repo, backupcore::Key_Kind::Password, backupcore::as_bytes(password), cheap));
    EXPECT_TRUE(
        backupcore::add_key_file(**repo, backupcore::Key_Kind::Recovery, backupcore::as_bytes(made.recovery), cheap));
    EXPECT_TRUE(backupcore::write_config(**repo));
    backupcore::repo_close(*repo);
    return made;
}

backupcore::Repo_Ptr open_repo(const std::string& folder) {
    auto repo = backupcore::open(folder);
    EXPECT_TRUE(repo.has_value());
    EXPECT_TRUE(backupcore::unlock_with(**repo, backupcore::as_bytes(password), backupcore::Unlock_Password));
    backupcore::load_index(**repo);
    return std::move(*repo);
}

backupcore::Snapshot add_backup(const std::string& folder, const std::string& home, std::int64_t unix_seconds,
                                const std::string& host, std::optional<std::string> manifest) {
    auto repo = open_repo(folder);
    backupcore::Backup_Options o;
    o.home = home;
    o.manifest = std::move(manifest);
    o.excludes = std::vector<std::string>{};
    o.host = host;
    // The engine's time is in nanoseconds. In 64 bits that leaves room for about 9.2 billion
    // seconds.
    o.time = unix_seconds * 1000000000;
    auto snap = backupcore::backup(*repo, o);
    EXPECT_TRUE(snap.has_value()) << repo->why;
    backupcore::repo_close(repo);
    // A failed backup has already failed the test; the caller gets an empty snapshot.
    return snap ? *snap : backupcore::Snapshot{};
}

}  // namespace backuptool::test

// One overlay at a time: the lock file in the runtime folder, else in a folder of this
// user's alone; a link planted at its name is not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "apps/morrin_shot/overlay/surfaces.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

// tqo_single_instance in a child of its own: what it answered.
int in_child() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(morrin_shot::tqo_single_instance());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
}

struct Runtime {
    std::string old = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ~Runtime() { ::setenv("XDG_RUNTIME_DIR", old.c_str(), 1); }
};

TEST(Morrin_Shot_Lock, ASecondOverlayFindsTheLockTaken) {
    Runtime keep;
    testkit::Temp_Dir run;
    ::setenv("XDG_RUNTIME_DIR", run.path.c_str(), 1);
    EXPECT_EQ(morrin_shot::lock_path(), (run.path / "tanvo-shot-overlay.lock").string());
    // A child holding the lock while it waits for its pipe to close; the parent's child is
    // turned away meanwhile, and let in once the holder is gone.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(fds[1]);
        if (morrin_shot::tqo_single_instance() != 0) ::_exit(9);
        char c;
        (void)::read(fds[0], &c, 1);
        ::_exit(0);
    }
    ::close(fds[0]);
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(run.path / "tanvo-shot-overlay.lock") && in_child() != 0; }));
    struct stat st {};
    ASSERT_EQ(::stat((run.path / "tanvo-shot-overlay.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fds[1]);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(in_child(), 0);
}

TEST(Morrin_Shot_Lock, WithoutARuntimeFolderTheLockIsInAPrivateFolderAndLinksAreNotFollowed) {
    Runtime keep;
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string path = morrin_shot::lock_path();
    const fs::path dir = fs::path(path).parent_path();
    EXPECT_EQ(dir, fs::path("/tmp/tanvo-shot-" + std::to_string(::getuid())));
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted at the lock's name in a runtime folder: the overlay runs without a
    // lock and the link's target is neither made nor written.
    testkit::Temp_Dir run;
    ::setenv("XDG_RUNTIME_DIR", run.path.c_str(), 1);
    fs::create_symlink(run.path / "target", run.path / "tanvo-shot-overlay.lock");
    EXPECT_EQ(in_child(), 0);
    EXPECT_FALSE(fs::exists(run.path / "target"));
}

}  // namespace

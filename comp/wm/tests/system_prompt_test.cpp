// A system prompt is known by the very file its process runs: a root-owned program no one
// else may write, at a listed path. A copy of it, a file others may change, or a process that
// is gone is not one.
#include "comp/wm/system_prompt.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>

namespace system_prompt_test {

namespace fs = std::filesystem;
using namespace comp;

// The process runs `program` once the link of its executable leads there (after its exec).
bool runs(pid_t pid, const fs::path& program) {
    return testkit::wait_for([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program;
    });
}

TEST(SystemPrompt, KnownByTheRootOwnedFileItsProcessRuns) {
    if (geteuid() != 0) GTEST_SKIP() << "the files checked are made root's and another user's";
    testkit::Temp_Dir dir{"prompt"};
    const fs::path prompter = dir.path / "prompter", copy = dir.path / "copy", other = dir.path / "other",
                   linked = dir.path / "linked";
    fs::copy_file("/bin/sleep", prompter);
    fs::copy_file("/bin/sleep", copy);
    fs::copy_file("/bin/true", other);
    fs::create_hard_link(prompter, linked);
    auto p = testkit::spawn({prompter.string(), "300"});
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE(runs(p->pid, prompter));

    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        fs::path listed;
        bool prompt;
    };
    const Case cases[] = {
        {"the listed program, root's", 0755, 0, prompter, true},
        {"the same file through another of its names", 0755, 0, linked, true},
        {"a copy of the same bytes at the listed path", 0755, 0, copy, false},
        {"another program", 0755, 0, other, false},
        {"its group may write it", 0775, 0, prompter, false},
        {"anyone may write it", 0757, 0, prompter, false},
        {"another user's", 0755, 65534, prompter, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chown(prompter.c_str(), c.owner, 0), 0);
        ASSERT_EQ(chmod(prompter.c_str(), c.mode), 0);
        const std::string path = c.listed.string();
        const char* list[] = {"/nonexistent/prompter", path.c_str()};
        EXPECT_EQ(runs_system_program(p->pid, list), c.prompt) << c.what;
    }

    ASSERT_EQ(chown(prompter.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(prompter.c_str(), 0755), 0);
    const std::string path = prompter.string();
    const char* list[] = {path.c_str()};
    const pid_t gone = p->pid;
    p->stop();
    EXPECT_FALSE(runs_system_program(gone, list)) << "a process that ended";
    EXPECT_FALSE(runs_system_program(0, list));
    EXPECT_FALSE(runs_system_program(getpid(), list)) << "the test itself";
}

}  // namespace system_prompt_test

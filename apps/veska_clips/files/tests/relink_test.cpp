// Media whose files moved, found again on real folders: the chooser asked for, the chosen
// file and the other missing files of its folder relinked as one undo step, cards that
// aren't missing left alone, a cancelled chooser, and the test hook that skips the window.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
using testing::fresh;
using testing::send;

// Four media that were in old/: a, b and c moved to new/ and their cards marked missing;
// d still in old/ and readable, with a file of its name in new/ too.
struct Moved {
    testkit::Temp_Dir dir{"relink"};
    State s = fresh();
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    fs::path old_dir = dir.path / "old", new_dir = dir.path / "new";
    Moved() {
        fs::create_directories(old_dir);
        fs::create_directories(new_dir);
        std::uint32_t* ids[] = {&a, &b, &c, &d};
        const char* names[] = {"a.mp4", "b.mp4", "c.mp4", "d.mp4"};
        videocore::Fixture f(s.project);
        for (int i = 0; i < 4; ++i) {
            *ids[i] = f.media(videocore::Media_Kind::Video, 4'000'000);
            s.project.media.edit()[std::size_t(i)].path = (old_dir / names[i]).string();
            s.project.media.edit()[std::size_t(i)].name = names[i];
            std::ofstream(new_dir / names[i]) << "x";
            auto item = std::make_shared<Item>();
            item->media = *ids[i];
            item->done = true;
            item->missing = i < 3;
            s.items[*ids[i]] = item;
        }
        std::ofstream(old_dir / "d.mp4") << "x";
        s.saved_version = s.history.version;
    }
    std::string path_of(std::uint32_t id) const { return videocore::find_media(s.project, id)->path; }
};

TEST(Clips_Relink, TheChooserAsksForTheFileInItsOldFolder) {
    Moved m;
    const Cmd c = send(m.s, msg::Find_File{m.a});
    const auto leaves = veska_test::cmd_leaves(c.core);
    ASSERT_EQ(leaves.size(), 1u);
    ASSERT_EQ(leaves[0]->kind, veska::Cmd_Kind::Open_Files);
    const platform::File_Dialog& d = leaves[0]->dialog;
    EXPECT_EQ(d.title, "Find a.mp4");
    EXPECT_EQ(d.accept_label, "Use This File");
    EXPECT_EQ(d.folder, m.old_dir.string());
    EXPECT_FALSE(d.multiple);
    EXPECT_FALSE(d.directory);
    ASSERT_EQ(d.filters.size(), 2u);
    EXPECT_EQ(d.filters[1].name, "Every file");
    EXPECT_EQ(m.s.relink_media, m.a);
    // A folder that is gone gives the home folder.
    fs::remove_all(m.old_dir);
    testkit::Env_Guard home("HOME", m.dir.path.string());
    const Cmd again = send(m.s, msg::Find_File{m.b});
    EXPECT_EQ(veska_test::cmd_leaves(again.core)[0]->dialog.folder, m.dir.path.string());
    // An id that is not in the project does nothing.
    m.s.relink_media = 0;
    EXPECT_TRUE(veska_test::cmd_leaves(send(m.s, msg::Find_File{999}).core).empty());
    EXPECT_EQ(m.s.relink_media, 0u);
}

TEST(Clips_Relink, OneFoundRelinksTheOthersMissingFromItsFolderInOneStep) {
    Moved m;
    const auto steps = m.s.history.undo.size();
    const std::string d_before = m.path_of(m.d);
    send(m.s, msg::Find_File{m.b});
    send(m.s, msg::File_Found{veska::Files{.paths = {(m.new_dir / "b.mp4").string()}, .ok = true}});
    EXPECT_EQ(m.s.relink_media, 0u);
    for (std::uint32_t id : {m.a, m.b, m.c}) {
        EXPECT_EQ(fs::path(m.path_of(id)).parent_path(), m.new_dir) << id;
        EXPECT_FALSE(m.s.items.at(id)->missing) << "its card is made again";
    }
    EXPECT_EQ(m.path_of(m.d), d_before) << "a card that isn't missing is left alone";
    EXPECT_EQ(m.s.notice, "Found it, and 2 more missing files in the same folder.");
    ASSERT_EQ(m.s.history.undo.size(), steps + 1);
    EXPECT_EQ(m.s.history.undo.back().name, "Find File");
    const auto relinked = std::ranges::count_if(m.s.imports, [](const auto& j) { return j->relinked; });
    EXPECT_EQ(relinked, 3);
    send(m.s, msg::Undo{});
    for (std::uint32_t id : {m.a, m.b, m.c}) EXPECT_EQ(fs::path(m.path_of(id)).parent_path(), m.old_dir) << id;
}

TEST(Clips_Relink, TheNoticeCountsTheOthersFound) {
    const struct {
        int others_there;
        std::string_view notice;
    } cases[] = {{0, ""}, {1, "Found it, and one more missing file in the same folder."}};
    for (const auto& c : cases) {
        Moved m;
        fs::remove(m.new_dir / "c.mp4");
        if (c.others_there == 0) fs::remove(m.new_dir / "b.mp4");
        send(m.s, msg::Find_File{m.a});
        send(m.s, msg::File_Found{veska::Files{.paths = {(m.new_dir / "a.mp4").string()}, .ok = true}});
        EXPECT_EQ(m.s.notice, c.notice);
        EXPECT_EQ(fs::path(m.path_of(m.c)).parent_path(), m.old_dir) << "not there: not relinked";
        EXPECT_EQ(videocore::find_media(m.s.project, m.a)->name, "a.mp4");
    }
}

TEST(Clips_Relink, ACancelledChooserChangesNothing) {
    Moved m;
    const auto steps = m.s.history.undo.size();
    send(m.s, msg::Find_File{m.a});
    send(m.s, msg::File_Found{veska::Files{.paths = {}, .ok = false}});
    EXPECT_EQ(m.s.relink_media, 0u);
    EXPECT_EQ(m.s.history.undo.size(), steps);
    EXPECT_TRUE(m.s.items.at(m.a)->missing);
    EXPECT_TRUE(m.s.imports.empty());
    // An answer that comes with nothing asked for (or its media removed since) does nothing.
    send(m.s, msg::File_Found{veska::Files{.paths = {(m.new_dir / "a.mp4").string()}, .ok = true}});
    EXPECT_EQ(m.s.history.undo.size(), steps);
}

// A relinked file that can't be read either says so, and not that it moved.
TEST(Clips_Relink, AFoundFileThatCantBeReadSaysSo) {
    Moved m;
    send(m.s, msg::Find_File{m.a});
    send(m.s, msg::File_Found{veska::Files{.paths = {(m.new_dir / "a.mp4").string()}, .ok = true}});
    auto job = std::ranges::find_if(m.s.imports, [&](const auto& j) { return j->media == m.a; });
    ASSERT_NE(job, m.s.imports.end());
    (*job)->imp.failed = videocore::Import_Step::Probe;
    send(m.s, msg::Import_Done{job->get()});
    EXPECT_EQ(m.s.notice, "a.mp4 couldn't be read either: find another.");
    EXPECT_TRUE(m.s.items.at(m.a)->missing);
}

// TQ_CLIPS_DEBUG=1 and TQ_CLIPS_PICK: the file is taken without a window. The switch is read
// once per process, so this runs in a child of its own.
TEST(Clips_Relink, TheTestHookPicksWithoutAWindow) {
    Moved m;
    const std::string pick = (m.new_dir / "a.mp4").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TQ_CLIPS_DEBUG", "1", 1);
        setenv("TQ_CLIPS_PICK", pick.c_str(), 1);
        const Cmd c = find_file(m.s, m.a);
        const bool no_window = std::ranges::none_of(veska_test::cmd_leaves(c.core), [](const auto* k) {
            return k->kind == veska::Cmd_Kind::Open_Files;
        });
        _exit(no_window && m.path_of(m.a) == pick && m.path_of(m.b) == (m.new_dir / "b.mp4").string() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace veska_clips

// Properties and quick look: the details read on a job and kept only when current, the
// permission bits flipped on disk (and a refused change leaving them), folder sizes from the
// size jobs; quick look's large picture loaded once per unchanged entry, late answers
// dropped, and a picture inside a zip made through the archive's own loader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "apps/veska_files/props/props.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/thumbs/make.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::props_test {
namespace {

namespace fs = std::filesystem;
using testing_fixtures::write_png;
using testing_fixtures::write_zip;

void focus(State& s, const std::string& name) {
    const auto names = testing::row_names(s);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) {
            s.win->selection.rows = {std::int64_t(i)};
            s.win->selection.cursor = std::int64_t(i);
            ++s.win->selection.version;
            return;
        }
    ADD_FAILURE() << "no row " << name;
}

TEST(Props, PermissionWords) {
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0644, "rw-r--r-- \u00b7 644"},
        {S_IFREG | 0755, "rwxr-xr-x \u00b7 755"},
        {S_IFDIR | 04751, "rwxr-x--x \u00b7 751"},  // set-id and sticky bits not shown
        {0, "--------- \u00b7 000"},
        {0007, "------rwx \u00b7 007"},
    };
    for (const auto& [mode, want] : cases) EXPECT_EQ(permission_words(mode), want) << mode;
}

TEST(Props, TheDetailsOfAnItemAndItsPermissionsFlipped) {
    testkit::Temp_Dir t("files-props");
    const fs::path file = t.path / "notes.txt", pic = t.path / "big.png", dir = t.path / "Folder";
    testing::put(file.string(), "hello\n");
    fs::permissions(file, fs::perms(0644));
    write_png(pic, 400, 300, {1, 2, 3});
    fs::create_directories(dir);
    testing::put((dir / "in.bin").string(), std::string(5000, 'x'));
    fs::create_directory_symlink(dir, t.path / "link");
    fs::create_hard_link(file, t.path / "again.txt");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));

    focus(s, "notes.txt");
    testing::settle(s, update(s, Msg(msg::Props_Start{false})));
    Window& w = *s.win;
    ASSERT_TRUE(w.props_open && w.props_loaded);
    EXPECT_EQ(w.props_path, file.string());
    const Props_Data& d = w.props;
    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.is_dir);
    EXPECT_EQ(d.mime, "text/plain");
    EXPECT_EQ(d.size, 6);
    EXPECT_EQ(d.nlink, 2);
    EXPECT_EQ(d.mode & 0777, 0644u);
    EXPECT_FALSE(d.owner.empty());
    EXPECT_EQ(d.w, 0);

    // owner's run bit (8 - 2 = 6) flips on disk, and back
    testing::settle(s, update(s, Msg(msg::Props_Toggle{6})));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0744));
    EXPECT_EQ(w.props.mode & 0777, 0744u);
    testing::settle(s, update(s, Msg(msg::Props_Toggle{6})));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    testing::settle(s, update(s, Msg(msg::Props_Toggle{40})));  // no such bit: nothing
    EXPECT_EQ(w.props.mode & 0777, 0644u);

    // a picture's stored size, whatever the thumbnails are
    focus(s, "big.png");
    testing::settle(s, update(s, Msg(msg::Props_Start{false})));
    EXPECT_EQ(w.props.w, 400);
    EXPECT_EQ(w.props.h, 300);

    // a link to a folder is the folder; a folder's size comes from the folder-size job
    focus(s, "link");
    testing::settle(s, update(s, Msg(msg::Props_Start{false})));
    EXPECT_TRUE(w.props.is_dir);
    EXPECT_TRUE(w.props_is_dir);
    focus(s, "Folder");
    testing::settle(s, update(s, Msg(msg::Props_Start{false})));
    ASSERT_TRUE(s.dir_sizes.contains(dir.string()));
    EXPECT_GE(s.dir_sizes[dir.string()].bytes, 5000);

    // the folder shown; a virtual place gives nothing
    testing::settle(s, update(s, Msg(msg::Props_Start{true})));
    EXPECT_EQ(w.props_path, t.path.string());
    EXPECT_TRUE(w.props.is_dir);
    EXPECT_FALSE(w.props.is_btrfs) << "a temporary folder is not on btrfs here";
}

TEST(Props, StaleAndLateReadingsAreDropped) {
    testkit::Temp_Dir t("files-props-stale");
    testing::put((t.path / "a.txt").string(), "a");
    testing::put((t.path / "b.txt").string(), "bb");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    focus(s, "a.txt");
    Cmd first = update(s, Msg(msg::Props_Start{false}));
    focus(s, "b.txt");
    Cmd second = update(s, Msg(msg::Props_Start{false}));
    // the second reading ends first, then the first's answer comes late
    testing::settle(s, std::move(second));
    testing::settle(s, std::move(first));
    EXPECT_EQ(s.win->props_path, (t.path / "b.txt").string());
    EXPECT_EQ(s.win->props.size, 2);
    // closed: a reading that arrives changes nothing
    Cmd again = props_probe_again(s);
    testing::settle(s, update(s, Msg(msg::Props_Close{})));
    s.win->props.size = -1;
    testing::settle(s, std::move(again));
    EXPECT_EQ(s.win->props.size, -1);
    // a file gone: not ok
    fs::remove(t.path / "a.txt");
    EXPECT_FALSE(props_read((t.path / "a.txt").string()).ok);
}

// The kernel refuses mode changes of /proc files to everyone, root included.
TEST(Props, ARefusedChangeShowsTheNoticeAndKeepsTheBits) {
    testkit::Temp_Dir t("files-props-refused");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    Window& w = *s.win;
    w.props_open = true;
    w.props_path = "/proc/self/status";
    w.props = props_read(w.props_path);
    w.props_loaded = true;
    ASSERT_TRUE(w.props.ok);
    const std::uint32_t before = w.props.mode;
    testing::settle(s, update(s, Msg(msg::Props_Toggle{4})));
    EXPECT_EQ(w.props.mode, before);
    ASSERT_FALSE(w.toasts.empty());
    EXPECT_EQ(w.toasts.back().text, "Couldn't change the permissions. Only the owner can.");
    EXPECT_EQ(w.toasts.back().tone, veska::Tone::Warning);
}

TEST(Quick_Look, LoadedOnceUntilTheFileChangesAndLateAnswersDropped) {
    testkit::Temp_Dir t("files-ql");
    const fs::path pic = t.path / "p.png";
    write_png(pic, 2000, 1000, {200, 10, 10});
    testing::put((t.path / "notes.txt").string(), "words\n");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    Window& w = *s.win;

    focus(s, "p.png");
    testing::Ran r = testing::settle(s, update(s, Msg(msg::Ql_Open{})));
    ASSERT_TRUE(w.ql_open);
    ASSERT_TRUE(w.ql_image);
    EXPECT_EQ(w.ql_image->width, 1440) << "fitted to 1,440 pixels";
    EXPECT_EQ(w.ql_image->height, 720);
    EXPECT_NE(std::find(r.cancels.begin(), r.cancels.end(), job_tag(w.id, Job_Kind::Quick_Look)), r.cancels.end());
    const int jobs_first = r.jobs;
    r = testing::settle(s, update(s, Msg(msg::Ql_Open{})));
    EXPECT_LT(r.jobs, jobs_first) << "no second picture job for the same entry";
    EXPECT_TRUE(w.ql_image);

    // closing frees it and stops the job; a late answer is dropped
    Cmd open = update(s, Msg(msg::Ql_Close{}));
    EXPECT_FALSE(w.ql_open);
    EXPECT_FALSE(w.ql_image);
    EXPECT_TRUE(w.ql_key.empty());
    testing::settle(s, std::move(open));
    Cmd pending = update(s, Msg(msg::Ql_Open{}));
    testing::settle(s, update(s, Msg(msg::Ql_Close{})));
    testing::settle(s, std::move(pending));
    EXPECT_FALSE(w.ql_image);

    // the file changed: a new key, loaded again
    testing::settle(s, update(s, Msg(msg::Ql_Open{})));
    const std::string key = w.ql_key;
    write_png(pic, 100, 50, {0, 0, 255});
    fs::last_write_time(pic, fs::last_write_time(pic) + std::chrono::seconds(5));
    testing::settle(s, load(s));
    focus(s, "p.png");
    testing::settle(s, update(s, Msg(msg::Ql_Open{})));
    EXPECT_NE(w.ql_key, key);
    ASSERT_TRUE(w.ql_image);
    EXPECT_EQ(w.ql_image->width, 100);

    // a text file gets no picture job, its details come through the preview's text head
    testing::settle(s, update(s, Msg(msg::Ql_Close{})));
    focus(s, "notes.txt");
    testing::settle(s, update(s, Msg(msg::Ql_Open{})));
    EXPECT_TRUE(w.ql_key.empty());
    EXPECT_EQ(w.text_head_path, (t.path / "notes.txt").string());
    EXPECT_EQ(w.text_head_text, "words\n");
}

TEST(Quick_Look, APictureInsideAZipAndADamagedOne) {
    testkit::Temp_Dir t("files-ql-zip");
    write_png(t.path / "src/in.png", 64, 48, {0, 255, 0});
    const std::string png = testing_fixtures::read_all(t.path / "src/in.png");
    const fs::path zip = t.path / "a.zip";
    if (!write_zip(zip, {{"pics/in.png", png}, {"pics/bad.png", "\x89PNG\r\n\x1a\nnot really"}}))
        GTEST_SKIP() << "no zip";
    const std::string place = "archive:" + zip.string() + "!/pics";
    auto got = ql_load(place + "/in.png", quick_look_px, nullptr);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 64);
    EXPECT_EQ(got->height, 48);
    EXPECT_FALSE(ql_load(place + "/bad.png", quick_look_px, nullptr));
    EXPECT_FALSE(ql_load(place + "/missing.png", quick_look_px, nullptr));

    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    testing::settle(s, go_to(s, place));
    ASSERT_EQ(s.win->path, place);
    focus(s, "bad.png");
    testing::settle(s, update(s, Msg(msg::Ql_Open{})));
    EXPECT_TRUE(s.win->ql_failed);
    EXPECT_FALSE(s.win->ql_image);
    testing::settle(s, update(s, Msg(msg::Ql_Close{})));
    focus(s, "in.png");
    testing::settle(s, update(s, Msg(msg::Ql_Open{})));
    ASSERT_TRUE(s.win->ql_image);
    EXPECT_EQ(s.win->ql_image->width, 64);
    EXPECT_FALSE(s.win->ql_failed);
}

}  // namespace
}  // namespace veska_files::props_test

// Results of the side services that come too late: thumbnails of another folder or of a key
// already held, folder sizes measured before a reload, searches and device scans of an older
// generation. Each is dropped; the fresh one is taken. And the wallpaper asked for with
// anything but one picture selected does nothing.
#include <gtest/gtest.h>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace veska_files::side_services_test {
namespace {

std::shared_ptr<veska::Image> picture() {
    return std::make_shared<veska::Image>();
}

TEST(Side_Services, StaleResultsDropped) {
    testkit::Temp_Dir t("files-side");
    const std::string T = t.path.string();
    for (const char* f : {"a.png", "b.txt", "sub/x", "sub2/y"}) testing::put(T + "/" + f);
    State s = testing::state_for({T});
    testing::settle(s, load(s));
    Window& w = *s.win;

    // Thumbnails: one of another folder is dropped, a second for a held key keeps the first,
    // one without a picture is remembered as a failure.
    const std::string mine = T + "/a.png:1", other = "/elsewhere/a.png:1";
    auto first = picture(), second = picture();
    testing::settle(s, update(s, Msg(msg::Thumb_Ready{other, picture(), 0, 0, w.id})));
    EXPECT_FALSE(w.thumbs.contains(other));
    testing::settle(s, update(s, Msg(msg::Thumb_Ready{mine, first, 640, 480, w.id})));
    testing::settle(s, update(s, Msg(msg::Thumb_Ready{mine, second, 10, 10, w.id})));
    ASSERT_TRUE(w.thumbs.contains(mine));
    EXPECT_EQ(w.thumbs[mine], first);
    EXPECT_EQ(w.pic_sizes[mine], (std::array<std::int64_t, 2>{640, 480}));
    testing::settle(s, update(s, Msg(msg::Thumb_Ready{T + "/b.txt:1", nullptr, 0, 0, w.id})));
    EXPECT_TRUE(w.thumb_failed.contains(T + "/b.txt:1"));

    // Folder sizes measured before the sizes were forgotten are not kept.
    const std::int64_t gen = s.dir_size_gen;
    testing::run(update(s, Msg(msg::Dir_Size_Ready{T + "/sub", Dir_Size{}, gen - 1})));
    EXPECT_FALSE(s.dir_sizes.contains(T + "/sub"));
    testing::run(update(s, Msg(msg::Dir_Size_Ready{T + "/sub2", Dir_Size{}, gen})));
    EXPECT_TRUE(s.dir_sizes.contains(T + "/sub2"));

    // A device change settles only at its latest generation.
    testing::settle(s, update(s, Msg(msg::Devices_Changed{})));
    EXPECT_EQ(testing::run(update(s, Msg(msg::Devices_Settled{s.devices_change_gen - 1}))).jobs, 0);
    EXPECT_GE(testing::run(update(s, Msg(msg::Devices_Settled{s.devices_change_gen}))).jobs, 1);

    // A search answer of an older generation leaves the results as they are.
    w.path = "search://";
    w.search_seq = 5;
    File_Entry e;
    e.name = "old";
    testing::settle(s, update(s, Msg(msg::Search_Done{4, {e}, false, w.id})));
    EXPECT_TRUE(std::none_of(w.entries.begin(), w.entries.end(), [](const File_Entry& f) { return f.name == "old"; }));
    e.name = "new";
    testing::settle(s, update(s, Msg(msg::Search_Done{5, {e}, false, w.id})));
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].name, "new");
}

TEST(Side_Services, WallpaperOnlyForOnePicture) {
    testkit::Temp_Dir t("files-side-wall");
    const std::string T = t.path.string();
    for (const char* f : {"a.png", "b.txt", "c.png", "pics.png/x"}) testing::put(T + "/" + f);
    State s = testing::state_for({T});
    testing::settle(s, load(s));
    ASSERT_EQ(testing::row_names(s), (std::vector<std::string>{"pics.png", "a.png", "b.txt", "c.png"}));
    struct Case {
        std::unordered_set<std::int64_t> rows;
        int jobs;
    };
    const Case cases[] = {{{}, 0}, {{0}, 0}, {{2}, 0}, {{1, 3}, 0}, {{1}, 1}};
    for (const Case& c : cases) {
        s.win->selection.rows = c.rows;
        Cmd cmd = update(s, Msg(msg::Wallpaper_Sel{}));
        EXPECT_EQ(cmd.core.kind == veska::Cmd_Kind::Job ? 1 : 0, c.jobs) << c.rows.size();
    }
}

}  // namespace
}  // namespace veska_files::side_services_test

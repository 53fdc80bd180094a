// The dispatch: the guards of archive and backup places, and the view and selection
// families' handling of their values.
#include <gtest/gtest.h>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::dispatch_test {
namespace {

// Sends one message at a time through update() and checks both the changed state and the work the
// returned command asks for. one_window() builds a state by hand with a current window and a spare
// one, since update() falls back to the spare when a message names a window that is gone. Its
// window has a path but no listing, which is enough for the guards and limits. Opening a selection
// needs real rows, so that test lists a temporary folder first. The last test needs no state: it
// checks the message type itself.
State one_window(std::string path) {
    State s;
    s.theme.motion.reduce = true;
    s.spare_win = std::make_unique<Window>();
    win_add(s, path, "");
    return s;
}

TEST(Dispatch, ArchiveAndBackupGuards) {
    const std::string arc = "An archive can't be changed here. Extract what you need, or compress a new one.";
    const std::string bk = "A backup can't be changed. Restore what you need from it instead.";
    struct Case {
        std::string path, search_root;
        Msg msg;
        std::string toast;  // empty: none
    };
    const Case cases[] = {
        {"archive:/srv/a.zip!/in", "", msg::Cut_Sel{}, arc},
        {"search://", "archive:/srv/a.zip!", msg::Trash_Sel{}, arc},
        {"archive:/srv/a.zip!", "", msg::Copy_Sel{}, ""},
        {"backup://snap/Documents", "", msg::New_Folder{}, bk},
        {"backup://snap", "", msg::Copy_Path{}, ""},
        {"backup://", "", msg::Ov_Open{}, ""},
    };
    for (const Case& c : cases) {
        State s = one_window(c.path);
        s.win->search_root = c.search_root;
        // Opened beforehand so the check below shows that the menu closes even when the message is
        // refused.
        s.win->ctx_open = true;
        auto r = testing::run(update(s, Msg(c.msg)));
        EXPECT_FALSE(s.win->ctx_open) << c.path;
        // A refusal starts nothing at all, not even a timer for its own toast.
        EXPECT_EQ(r.jobs + r.delays.size() + r.opened.size(), 0u) << c.path;
        if (c.toast.empty()) {
            EXPECT_TRUE(s.win->toasts.empty()) << c.path;
        } else {
            ASSERT_EQ(s.win->toasts.size(), 1u) << c.path;
            EXPECT_EQ(s.win->toasts[0].text, c.toast);
            EXPECT_EQ(s.win->toasts[0].tone, veska::Tone::Warning);
            // Each case has a fresh state, so its first toast is number 1.
            EXPECT_EQ(s.win->toasts[0].id, 1);
        }
    }
    // Extracting is still offered inside an archive: the guard lets it through there.
    State s = one_window("archive:/srv/a.zip!");
    s.win->ctx_open = true;
    testing::run(update(s, Msg(msg::Extract_To_Ask{false})));
    EXPECT_TRUE(s.extract_to_open);  // the folder chooser is asked for the archive
    // The source is the archive file itself: "archive:/srv/a.zip!" loses its prefix and the
    // closing "!".
    EXPECT_EQ(s.extract_to_srcs, std::vector<std::string>{"/srv/a.zip"});
    EXPECT_FALSE(s.win->ctx_open);
}

TEST(Dispatch, ZoomAndWidthsAreLimited) {
    struct Case {
        Msg msg;
        float zoom, side_w, preview_w;
    };
    // Zoom is held between 0.7 and 2.0 and the preview between 220 and 520, so 100 becomes 220 and
    // 900 becomes 520. A sidebar width of 1000 is kept as given. The other columns hold the
    // defaults (1.0, 224, 300), so each row also shows that a message leaves the other two values
    // alone.
    const Case cases[] = {
        {msg::Zoom_Set{5.0f}, 2.0f, 224, 300},     {msg::Zoom_Set{0.1f}, 0.7f, 224, 300},
        {msg::Zoom{480}, 2.0f, 224, 300},          {msg::Zoom_Reset{}, 1.0f, 224, 300},
        {msg::Set_Preview_W{100}, 1.0f, 224, 220}, {msg::Set_Preview_W{900}, 1.0f, 224, 520},
        {msg::Set_Sidebar{1000}, 1.0f, 1000, 300},
    };
    for (const Case& c : cases) {
        State s = one_window("/");
        auto r = testing::run(update(s, Msg(c.msg)));
        EXPECT_FLOAT_EQ(s.zoom, c.zoom) << tag_name(Msg(c.msg).tag());
        EXPECT_FLOAT_EQ(s.side_w, c.side_w);
        EXPECT_FLOAT_EQ(s.preview_w, c.preview_w);
        // Resetting a zoom that is already 1.0 counts as a change too. The file isn't written
        // here: one delayed Prefs_Save is asked for.
        EXPECT_TRUE(s.prefs_dirty);
        ASSERT_EQ(r.delays.size(), 1u);
        EXPECT_EQ(r.delays[0].msg.tag(), Msg_Tag::Prefs_Save);
    }
}

TEST(Dispatch, OpenSelectionOpensFilesOrTheOneFolder) {
    testkit::Temp_Dir t("files-dispatch");
    const std::string T = t.path.string();
    for (const char* f : {"a.txt", "b.txt", "dir/inner"}) testing::put(T + "/" + f);
    // no installed applications: documents go to the desktop's opener
    const testkit::Temp_Dir elsewhere("files-dispatch-home");
    const std::string E = elsewhere.path.string();
    testkit::Env_Guard data("XDG_DATA_HOME", E + "/data"), dirs("XDG_DATA_DIRS", E + "/none"), home("HOME", E);
    State s = testing::state_for({T});
    testing::settle(s, start(s));
    // Folders come before files, and the row numbers used below depend on this order.
    ASSERT_EQ(testing::row_names(s), (std::vector<std::string>{"dir", "a.txt", "b.txt"}));
    veska::selection_all(s.win->selection, 3);
    auto r = testing::settle(s, update(s, Msg(msg::Open_Sel{})));
    // With all three rows selected the folder is passed over: only the two files are opened and
    // the window stays where it is.
    EXPECT_EQ(r.opened, (std::vector<std::string>{T + "/a.txt", T + "/b.txt"}));
    EXPECT_EQ(s.win->path, T);
    // Row 0 is "dir"; selected alone, it is entered instead.
    s.win->selection.rows = {0};
    testing::settle(s, update(s, Msg(msg::Open_Sel{})));
    EXPECT_EQ(s.win->path, T + "/dir");
    // Rows that are not there any more do nothing.
    EXPECT_EQ(testing::run(update(s, Msg(msg::Activate_Row{7}))).jobs, 0);
}

TEST(Dispatch, TheMessageTableNamesEveryTag) {
    // Adding or removing a message changes this count, so the number has to be updated with it.
    EXPECT_EQ(msg_count, 223u);
    EXPECT_EQ(tag_name(Msg_Tag::Loaded), "Loaded");
    EXPECT_EQ(std::size_t(Msg_Tag::Loaded), 1u);
    EXPECT_EQ(tag_name(Msg_Tag::Bk_Step), "Bk_Step");
    EXPECT_EQ(family_name(Msg_Tag::Open_With_Pick), "open_with");
    EXPECT_EQ(family_name(Msg_Tag::Set_Grid), "view");
    // A number past the end of the table gets the name "None" rather than reading outside it.
    EXPECT_EQ(tag_name(Msg_Tag(400)), "None");
    Msg a = msg::Nav_To{"/srv"};
    Msg b = a;
    EXPECT_EQ(b.as<Msg_Tag::Nav_To>().path, "/srv");
    Msg c = std::move(a);
    // Moving from a message empties it, so its tag must not be relied on afterwards.
    EXPECT_EQ(a.tag(), Msg_Tag::None);
    EXPECT_EQ(c.get_if<msg::Nav_To>()->path, "/srv");
    EXPECT_EQ(c.get_if<msg::Go_Up>(), nullptr);
}

}  // namespace
}  // namespace veska_files::dispatch_test

// The typed path: what a text resolves to, the folders it completes to, the keys through
// them, what Enter opens, and completions that come too late.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::path_bar_test {
namespace {

namespace fs = std::filesystem;

TEST(PathBar, ResolveTyped) {
    struct Case {
        std::string_view text, base, want;
    };
    const Case cases[] = {
        {"", "/srv", ""},
        {"   ", "/srv", ""},
        {"~", "/srv", "/home/u"},
        {" ~/Music ", "/srv", "/home/u/Music"},
        {"~/", "/srv", "/home/u/"},
        {"~other", "/srv", "/srv/~other"},  // only "~" and "~/" are the home folder
        {"/etc", "/srv", "/etc"},
        {"docs", "", "docs"},  // a virtual place has no base
        {"docs", "/", "/docs"},
        {"docs/a", "/srv", "/srv/docs/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_typed(c.text, "/home/u", c.base), c.want) << "'" << c.text << "' in '" << c.base << "'";
}

struct Tree {
    testkit::Temp_Dir t{"files-pathbar"};
    std::string root = t.path.string();
    Tree() {
        for (const char* d : {"Music", "music-old", "MUsic2", "Mail", ".mu-hidden", "Other", "Music/Jazz", "Music/Rock"})
            fs::create_directories(root + "/" + d);
        testing::put(root + "/mu-file.txt");
        fs::create_directory_symlink(root + "/Other", root + "/mu-link");
    }
    std::string p(std::string_view name) const { return root + "/" + std::string(name); }
};

TEST(PathBar, Proposals) {
    Tree t;
    using V = std::vector<std::string>;
    // two letters in any case; folders and links to folders only; byte order
    const V mu = {t.p("MUsic2"), t.p("Music"), t.p("mu-link"), t.p("music-old")};
    EXPECT_EQ(path_proposals(t.p("mu"), false), mu);
    EXPECT_EQ(path_proposals(t.p("MU"), false), mu);
    // hidden folders: asked for with a leading ".", or shown anyway
    EXPECT_EQ(path_proposals(t.p(".m"), false), V{t.p(".mu-hidden")});
    EXPECT_EQ(path_proposals(t.p("mu"), true).size(), 4u);
    EXPECT_EQ(path_proposals(t.p(""), true).front(), t.p(".mu-hidden"));
    // an existing folder with and without its trailing "/": its own sub-folders
    const V in_music = {t.p("Music/Jazz"), t.p("Music/Rock")};
    EXPECT_EQ(path_proposals(t.p("Music"), false), in_music);
    EXPECT_EQ(path_proposals(t.p("Music/"), false), in_music);
    // nothing to list
    EXPECT_TRUE(path_proposals(t.p("nowhere/x"), false).empty());
    EXPECT_TRUE(path_proposals("relative", false).empty());
    EXPECT_TRUE(path_proposals("", false).empty());
    // "/x": the top folder
    for (const std::string& m : path_proposals("/e", false)) EXPECT_TRUE(m.starts_with("/e")) << m;
}

TEST(PathBar, AtMostEightInByteOrder) {
    testkit::Temp_Dir t("files-pathbar-many");
    const std::string root = t.path.string();
    for (char c : std::string("jihgfedcbaJ")) fs::create_directories(root + "/d" + c);
    const std::vector<std::string> got = path_proposals(root + "/d", false);
    std::vector<std::string> want;
    for (char c : std::string("Jabcdefg")) want.push_back(root + "/d" + c);
    EXPECT_EQ(got, want);
}

// The bar in a window: "~/" and two letters from the home folder, the keys, Enter.
TEST(PathBar, CompletesAndOpens) {
    Tree t;
    State s = testing::state_for({t.root});
    s.home = t.root;
    testing::settle(s, load(s));
    Window& w = *s.win;
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    EXPECT_EQ(veska::text_view(w.path_text), t.root);
    EXPECT_EQ(w.path_matches.size(), 6u) << "the shown folder's own sub-folders";
    veska::text_set(w.path_text, "~/mU");
    testing::settle(s, update(s, Msg(msg::Path_Changed{})));
    ASSERT_EQ(w.path_matches.size(), 4u);

    struct Step {
        veska::Key key;
        std::int64_t pick;
    };
    const Step steps[] = {{veska::Key::Up, 3},      {veska::Key::Down, 0},    {veska::Key::Up, 3},
                          {veska::Key::Down, 0},    {veska::Key::Down, 1},    {veska::Key::Page_Down, 3},
                          {veska::Key::Down, 0},    {veska::Key::Page_Up, 0}, {veska::Key::Left, 0}};
    for (const Step& st : steps) {
        testing::settle(s, update(s, Msg(msg::Path_Key{st.key})));
        EXPECT_EQ(w.path_pick, st.pick) << int(st.key);
    }
    // A new text forgets the highlight; Enter on a name that equals a proposal but for
    // case opens that one, not the first.
    veska::text_set(w.path_text, "~/music");
    testing::settle(s, update(s, Msg(msg::Path_Changed{})));
    EXPECT_EQ(w.path_pick, -1);
    testing::settle(s, update(s, Msg(msg::Path_Submit{})));
    EXPECT_FALSE(w.path_open);
    EXPECT_EQ(w.path, t.p("Music"));
    EXPECT_TRUE(w.path_matches.empty());

    // Relative text from the shown folder, a trailing "/" and a name matched by none:
    // the first proposal.
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    veska::text_set(w.path_text, "j");
    testing::settle(s, update(s, Msg(msg::Path_Changed{})));
    testing::settle(s, update(s, Msg(msg::Path_Submit{})));
    EXPECT_EQ(w.path, t.p("Music/Jazz"));

    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    veska::text_set(w.path_text, t.p("Music") + "//");
    testing::settle(s, update(s, Msg(msg::Path_Submit{})));
    EXPECT_EQ(w.path, t.p("Music"));
}

TEST(PathBar, NothingToOpenKeepsTheBar) {
    Tree t;
    State s = testing::state_for({t.root});
    testing::settle(s, load(s));
    Window& w = *s.win;
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    veska::text_set(w.path_text, t.p("zz/"));
    testing::settle(s, update(s, Msg(msg::Path_Changed{})));
    testing::settle(s, update(s, Msg(msg::Path_Submit{})));
    EXPECT_TRUE(w.path_open);
    EXPECT_EQ(w.path, t.root);
    EXPECT_EQ(veska::text_view(w.path_text), t.p("zz/"));
    ASSERT_FALSE(w.toasts.empty());
    EXPECT_EQ(w.toasts.back().text, "There's no folder “" + t.p("zz") + "”.");
    EXPECT_EQ(w.toasts.back().tone, veska::Tone::Warning);
}

TEST(PathBar, ServerAddresses) {
    struct Case {
        std::string_view typed;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"sftp://me@host/srv", "sftp://me@host/srv"},
        {"//nas/Share/a b", "smb://nas/Share/a%20b"},
        {"\\\\nas\\Share\\x", "smb://nas/Share/x"},
        {"//", std::nullopt},
        {"/srv", std::nullopt},
        {"nas", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(remote_address(c.typed), c.want) << c.typed;

    Tree t;
    State s = testing::state_for({t.root});
    testing::settle(s, load(s));
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    veska::text_set(s.win->path_text, "//nas/Share");
    Cmd mount = update(s, Msg(msg::Path_Submit{}));  // not run: there is no server
    EXPECT_EQ(s.net_pending_uri, "smb://nas/Share") << "a share is mounted, then opened";
    EXPECT_EQ(s.mount_jobs, 1);
    EXPECT_FALSE(s.win->path_open);
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    veska::text_set(s.win->path_text, "//nas");
    Cmd listing = update(s, Msg(msg::Path_Submit{}));
    EXPECT_EQ(s.win->path, "uri:smb://nas") << "a server is listed";
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    veska::text_set(s.win->path_text, "file://" + t.p("Mail"));
    testing::settle(s, update(s, Msg(msg::Path_Submit{})));
    EXPECT_EQ(s.win->path, t.p("Mail"));
}

// A completion for an earlier text, or one that comes after the bar closed, is dropped;
// a click on a list that changed under it opens nothing.
TEST(PathBar, LateAnswersAreDropped) {
    Tree t;
    State s = testing::state_for({t.root});
    testing::settle(s, load(s));
    Window& w = *s.win;
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    veska::text_set(w.path_text, t.p("Ma"));  // Mail
    testing::Ran first = testing::run(update(s, Msg(msg::Path_Changed{})));
    veska::text_set(w.path_text, t.p("Mu"));
    testing::settle(s, update(s, Msg(msg::Path_Changed{})));
    ASSERT_EQ(first.posted.size(), 1u);
    EXPECT_FALSE(first.cancels.empty()) << "a new completion cancels the window's last one";
    const std::vector<std::string> now = w.path_matches;
    EXPECT_EQ(now.size(), 4u);
    testing::settle(s, update(s, std::move(first.posted[0])));
    EXPECT_EQ(w.path_matches, now);

    testing::Ran late = testing::run(update(s, Msg(msg::Path_Changed{})));
    testing::settle(s, update(s, Msg(msg::Path_Cancel{})));
    ASSERT_EQ(late.posted.size(), 1u);
    testing::settle(s, update(s, std::move(late.posted[0])));
    EXPECT_TRUE(w.path_matches.empty());
    EXPECT_FALSE(w.path_open);

    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    ASSERT_FALSE(w.path_matches.empty());
    testing::settle(s, update(s, Msg(msg::Path_Pick{0, std::int64_t(fnv1a(t.p("Elsewhere")))})));
    EXPECT_TRUE(w.path_open);
    EXPECT_EQ(w.path, t.root);
    testing::settle(s, update(s, Msg(msg::Path_Pick{99, 0})));
    EXPECT_TRUE(w.path_open);
}

}  // namespace
}  // namespace veska_files::path_bar_test

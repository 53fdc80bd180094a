// Documents from templates: the Templates folder of user-dirs.dirs listed for the
// background menu (no hidden files, no folders), copies made under free names and never
// over anything, selected with their rename started, and failures that make nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_files::templates_test {
namespace {

std::string text_of(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A home whose user-dirs.dirs names a Templates folder holding the fixture templates, and
// a work folder to make documents in.
struct Templates_Home {
    testkit::Temp_Dir t{"files-templates"};
    fs::path conf = t.path / "conf", templ = t.path / "Templates", work = t.path / "work";
    Templates_Home() {
        ::setenv("XDG_CONFIG_HOME", conf.c_str(), 1);
        testing::put((conf / "user-dirs.dirs").string(), "XDG_TEMPLATES_DIR=\"" + templ.string() + "\"\n");
        testing::put((templ / "Letter.odt").string(), "letter bytes");
        testing::put((templ / "Report").string(), "report");
        testing::put((templ / "notes\tdraft.txt").string(), "tabbed");
        testing::put((templ / ".hidden.txt").string(), "no");
        fs::create_directories(templ / "Sub");
        testing::put((templ / "Sub" / "inner.txt").string(), "no");
        fs::create_directories(work);
    }
    ~Templates_Home() { ::unsetenv("XDG_CONFIG_HOME"); }
};

TEST(Templates, ListedWithoutHiddenFilesOrFolders) {
    Templates_Home h;
    EXPECT_EQ(templates_in(h.templ.string()),
              (std::vector<std::string>{(h.templ / "Letter.odt").string(), (h.templ / "Report").string(),
                                        (h.templ / "notes\tdraft.txt").string()}));
    EXPECT_TRUE(templates_in((h.t.path / "none").string()).empty());
    EXPECT_TRUE(templates_in("").empty());
    EXPECT_EQ(template_label("/t/Letter.odt"), "Letter");
    EXPECT_EQ(template_label("/t/Report"), "Report");
    EXPECT_EQ(template_label("/t/a.tar.gz"), "a.tar");
}

TEST(Templates, CopiesTakeTheNextFreeNameAndReplaceNothing) {
    Templates_Home h;
    struct Case {
        std::string templ;
        std::vector<std::string> names;  // what three copies in a row are called
    };
    for (const Case& c : std::vector<Case>{{"Letter.odt", {"Letter.odt", "Letter 2.odt", "Letter 3.odt"}},
                                           {"Report", {"Report", "Report 2", "Report 3"}},
                                           {"notes\tdraft.txt", {"notes\tdraft.txt", "notes\tdraft 2.txt", "notes\tdraft 3.txt"}}}) {
        for (const std::string& want : c.names) {
            std::string name;
            EXPECT_EQ(template_copy((h.templ / c.templ).string(), h.work.string(), name), "") << want;
            EXPECT_EQ(name, want);
            EXPECT_EQ(text_of(h.work / want), text_of(h.templ / c.templ)) << want;
        }
    }
    // A name taken by a folder or a link is passed over, the link's target left alone.
    fs::create_directories(h.work / "Letter 4.odt");
    fs::create_symlink(h.t.path / "elsewhere", h.work / "Letter 5.odt");
    std::string name;
    EXPECT_EQ(template_copy((h.templ / "Letter.odt").string(), h.work.string(), name), "");
    EXPECT_EQ(name, "Letter 6.odt");
    EXPECT_FALSE(fs::exists(h.t.path / "elsewhere"));
}

TEST(Templates, FailuresSayWhyAndMakeNothing) {
    Templates_Home h;
    std::string name;
    EXPECT_EQ(template_copy((h.templ / "Gone.odt").string(), h.work.string(), name), "File does not exist");
    EXPECT_TRUE(fs::is_empty(h.work));
    EXPECT_NE(template_copy((h.templ / "Report").string(), (h.work / "missing").string(), name), "");
    EXPECT_FALSE(fs::exists(h.work / "missing"));
    // A pipe among the templates is refused at once rather than read until it closes.
    ASSERT_EQ(::mkfifo((h.templ / "pipe.txt").c_str(), 0600), 0);
    EXPECT_NE(template_copy((h.templ / "pipe.txt").string(), h.work.string(), name), "");
    EXPECT_FALSE(fs::exists(h.work / "pipe.txt"));
    // Every name of the series taken: it gives up.
    testing::put((h.work / "Report").string());
    for (int k = 2; k <= 999; ++k) testing::put((h.work / ("Report " + std::to_string(k))).string());
    EXPECT_EQ(template_copy((h.templ / "Report").string(), h.work.string(), name),
              "too many documents with that name already");
}

TEST(Templates, TheBackgroundMenuMakesOneSelectedWithItsRenameStarted) {
    Templates_Home h;
    testing::put((h.work / "Letter.odt").string(), "mine");
    State s = testing::state_for({h.work.string()});
    s.theme.motion.reduce = true;
    testing::settle(s, load(s));
    testing::settle(s, update(s, Msg(msg::Context{-1})));
    ASSERT_EQ(s.win->templates.size(), 3u);
    EXPECT_TRUE(s.win->ctx_open);
    testing::settle(s, update(s, Msg(msg::New_From_Template{0})));
    EXPECT_FALSE(s.win->ctx_open);
    EXPECT_EQ(text_of(h.work / "Letter.odt"), "mine");
    EXPECT_EQ(text_of(h.work / "Letter 2.odt"), "letter bytes");
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"Letter 2.odt"});
    EXPECT_EQ(s.win->edit_name, "Letter 2.odt");

    // An index past the list, and a template gone since the menu opened.
    testing::settle(s, update(s, Msg(msg::Edit_Cancel{})));
    testing::settle(s, update(s, Msg(msg::New_From_Template{7})));
    fs::remove(h.templ / "Report");
    testing::settle(s, update(s, Msg(msg::New_From_Template{1})));
    ASSERT_FALSE(s.win->toasts.empty());
    EXPECT_EQ(s.win->toasts.back().text, "Couldn't create a document here: File does not exist");
    EXPECT_EQ(s.win->toasts.back().tone, veska::Tone::Danger);
    EXPECT_FALSE(fs::exists(h.work / "Report"));

    // Nothing is made in search results.
    s.win->path = "search://";
    testing::settle(s, update(s, Msg(msg::New_From_Template{0})));
    EXPECT_FALSE(fs::exists(h.work / "Letter 3.odt"));
}

}  // namespace
}  // namespace veska_files::templates_test

// The web smarts on a window with real project files: the index started by the first web
// document and made again once after a burst of saves, go to declaration across the
// project's files (one place, the list of places, the document's own declaration winning,
// href values), the re-checks by version with UTF-16 columns, and the completion answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "apps/veska_code/testing/drive_cmds.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code {
namespace {

namespace fs = std::filesystem;

struct Project {
    testkit::Temp_Dir dir{"code-web"};
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard ols{"TANVO_CODE_OLS", nullptr};
    State s;
    Win* w = &win_new(s);
    std::vector<std::pair<std::int64_t, Msg>> delayed;  // the delays the commands asked for

    Project() {
        fs::create_directories(dir.path / "proj");
        w->folder = (dir.path / "proj").string();
    }
    std::string path(const std::string& rel) const { return join(w->folder, rel); }
    void write(const std::string& rel, std::string_view text) {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << text;
    }
    Cmd_Driver driver{.on_delay = [this](std::int64_t ms, Msg& m) { delayed.emplace_back(ms, m); }};
    void drive(Cmd c) { driver.drive(s, std::move(c)); }
    void send(Msg m) { drive(update(s, std::move(m))); }
    // The delayed messages of one kind, taken out of the list.
    template <class T>
    std::vector<T> take() {
        std::vector<T> out;
        std::erase_if(delayed, [&](auto& d) {
            const T* t = std::get_if<T>(&d.second);
            if (t) out.push_back(*t);
            return t != nullptr;
        });
        return out;
    }
    Doc& open(const std::string& rel) {
        drive(open_file(s, *w, path(rel), false));
        Doc* d = doc_open_in(*w, path(rel));
        EXPECT_TRUE(d && !d->loading) << rel;
        return *d;
    }
    // Go to declaration at a place, the command driven.
    void go(Doc& d, std::int64_t line, std::int64_t col) {
        d.caret = {line, col};
        send(msg::Goto_Definition{d.id});
    }
    std::string last_toast() const { return w->toasts.empty() ? std::string() : w->toasts.back().text; }
};

TEST(Code_Editor_Web, IndexStartsWithTheFirstWebDocumentAndLeavesOutWhatItShould) {
    Project p;
    p.write("notes.txt", "plain\n");
    p.write("index.html", "<p class='a'>x</p>\n");
    p.write("js/app.js", "function go() {}\n");
    p.write("js/lib.min.js", "function tiny(){}\n");
    p.write("node_modules/dep/index.js", "function dep() {}\n");
    p.write("big.js", std::string(2 << 20, ' ') + "function big() {}\n");
    std::ofstream(p.path(".gitignore")) << "ignored.css\n";
    p.write("ignored.css", ".x {}\n");
    p.open("notes.txt");
    EXPECT_EQ(p.driver.jobs, 1) << "the load only";
    EXPECT_FALSE(p.w->web_indexing || p.w->web_indexed);

    p.open("index.html");
    EXPECT_TRUE(p.w->web_indexed);
    EXPECT_FALSE(p.w->web_indexing);
    EXPECT_EQ(p.w->web_gen, 1);
    std::vector<std::string> rels;
    for (const Web_File& f : p.w->web_files) rels.push_back(f.rel);
    EXPECT_EQ(rels, (std::vector<std::string>{"index.html", "js/app.js"}));
    EXPECT_NE(std::ranges::find(p.w->web_paths, "notes.txt"), p.w->web_paths.end()) << "every path the walk gave";
    EXPECT_NE(std::ranges::find(p.w->web_paths, "js/lib.min.js"), p.w->web_paths.end());
    ASSERT_EQ(p.w->web_files[1].scan.decls.size(), 1u);
    EXPECT_EQ(p.w->web_files[1].scan.decls[0].name, "go");
    // Once indexed, opening another web file starts nothing more.
    const int jobs = p.driver.jobs;
    p.open("js/app.js");
    EXPECT_EQ(p.driver.jobs, jobs + 1) << "its load only";
}

TEST(Code_Editor_Web, IndexStopsAtItsCap) {
    testkit::Temp_Dir dir{"code-web-cap"};
    for (int i = 0; i < int(web_index_max) + 3; ++i)
        std::ofstream(dir.path / std::format("f{:05}.css", i)) << ".c" << i << " {}\n";
    const Web_Index index = web_index(dir.path.string());
    ASSERT_EQ(index.files.size(), web_index_max);
    EXPECT_EQ(index.files.back().rel, std::format("f{:05}.css", web_index_max - 1));
    EXPECT_EQ(index.all.size(), web_index_max + 3);
}

struct Site : Project {
    Doc *page = nullptr, *other = nullptr;
    Site() {
        write("index.html",
              "<link href=\"css/site.css?v=2\" rel=\"stylesheet\">\n"
              "<div class=\"card\" id=\"app\"><a href=\"#top\">t</a><a href=\"http://x.org/a.css\">x</a>"
              "<a href=\"\">e</a><a href=\"gone.css?v=1\">g</a></div>\n"
              "<p class=\"twice\">x</p>\n"
              "<script>loadUsers();</script>\n");
        write("css/site.css", ".card { color: red; }\n#app { margin: 0; }\n.twice { }\n");
        write("css/more.css", ".twice { padding: 0; }\n");
        write("app.js", "function loadUsers() {}\nfunction local() {}\n");
        write("other.js", "function local() {}\nloadUsers();\nlocal();\nnowhere();\n");
        page = &open("index.html");
        other = &open("other.js");
    }
    Doc* active() { return doc_active(*w); }
};

TEST(Code_Editor_Web, GoToDeclarationAcrossTheProject) {
    Site p;
    struct Case {
        bool from_page;
        std::int64_t line, col;
        const char* opens;  // the file then active, relative to the project
        veska::Pos caret;
        const char* toast;  // "" for none
    };
    const Case cases[] = {
        {false, 1, 3, "app.js", {0, 9}, ""},         // a function of another file
        {false, 2, 1, "other.js", {0, 9}, ""},       // declared here too: here wins
        {false, 3, 2, "other.js", {3, 2}, "Couldn't find where \u201cnowhere\u201d is."},
        {true, 1, 14, "css/site.css", {0, 1}, ""},   // a class value: its selector
        {true, 1, 24, "css/site.css", {1, 1}, ""},   // an id value
        {true, 0, 16, "css/site.css", {-1, 0}, ""},  // an href with a query
        {true, 1, 40, "index.html", {1, 40}, ""},    // "#top": nothing
        {true, 1, 64, "index.html", {1, 64}, ""},    // "://": nothing
        {true, 1, 109, "index.html", {1, 109}, "There's no gone.css?v=1 here."},
        {true, 3, 10, "app.js", {0, 9}, ""},          // a name in the page's script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::format("{} {}:{}", c.from_page ? "page" : "other.js", c.line, c.col));
        p.w->toasts.clear();
        Doc& from = c.from_page ? *p.page : *p.other;
        p.w->active = std::ranges::find_if(p.w->docs, [&](const auto& d) { return d.get() == &from; }) - p.w->docs.begin();
        from.view_request = {};
        p.go(from, c.line, c.col);
        Doc* now = p.active();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->path, p.path(c.opens));
        if (c.caret.block >= 0 && (now != &from || now->view_request.apply)) {
            EXPECT_EQ(now->view_request.caret, c.caret);
        }
        EXPECT_EQ(p.last_toast(), c.toast);
        EXPECT_TRUE(p.w->def_places.empty());
    }
    // From a style sheet: a class and an id selector lead to the page; a property to nothing.
    Doc& css = *doc_open_in(*p.w, p.path("css/site.css"));
    for (auto [line, col, caret] : {std::tuple{0, 2, veska::Pos{1, 12}}, std::tuple{1, 2, veska::Pos{1, 22}}}) {
        p.w->active = std::ranges::find_if(p.w->docs, [&](const auto& d) { return d.get() == &css; }) - p.w->docs.begin();
        p.go(css, line, col);
        EXPECT_EQ(p.active(), p.page);
        EXPECT_EQ(p.page->view_request.caret, caret);
    }
    p.w->active = std::ranges::find_if(p.w->docs, [&](const auto& d) { return d.get() == &css; }) - p.w->docs.begin();
    css.view_request = {};
    p.go(css, 0, 9);
    EXPECT_EQ(p.active(), &css);
    EXPECT_FALSE(css.view_request.apply);
}

TEST(Code_Editor_Web, AClassInTwoStyleSheetsListsBothAndAPickOpensOne) {
    Site p;
    p.w->active = 0;
    p.go(*p.page, 2, 12);
    ASSERT_EQ(p.w->def_places.size(), 2u);
    EXPECT_EQ(p.w->def_word, "twice");
    EXPECT_EQ(p.w->def_places[0].label, "css/more.css:1 \u2014 .twice { padding: 0; }");
    EXPECT_EQ(p.w->def_places[1].label, "css/site.css:3 \u2014 .twice { }");
    p.send(msg::Def_Pick{p.w->id, 5});  // outside the list: nothing
    EXPECT_EQ(p.w->def_places.size(), 2u);
    p.send(msg::Def_Pick{p.w->id, 1});
    EXPECT_TRUE(p.w->def_places.empty());
    ASSERT_EQ(p.active()->path, p.path("css/site.css"));
    EXPECT_EQ(p.active()->view_request.caret, (veska::Pos{2, 1}));
    // Back returns to the page; closing the list keeps the word.
    p.w->active = 0;
    p.go(*p.page, 2, 12);
    p.send(msg::Def_Close{p.w->id});
    EXPECT_TRUE(p.w->def_places.empty());
    EXPECT_EQ(p.w->def_word, "twice");
}

TEST(Code_Editor_Web, AnOpenDocumentIsSearchedWithItsUnsavedEdits) {
    Site p;
    Doc& app = p.open("app.js");
    doc_set_text(app, "function loadUsers() {}\nfunction fresh() {}\n");
    p.w->active = 1;
    doc_set_text(*p.other, "fresh();\nloadUsers();\n");
    p.go(*p.other, 0, 2);
    EXPECT_EQ(p.active(), &app);
    EXPECT_EQ(app.view_request.caret, (veska::Pos{1, 9}));
    // The index's copy of app.js is not searched beside the open one: one place, no list.
    p.w->active = 1;
    p.go(*p.other, 1, 2);
    EXPECT_TRUE(p.w->def_places.empty());
    EXPECT_EQ(p.active(), &app);
}

TEST(Code_Editor_Web, ReindexOnceAfterABurstOfSavesAndOnlyTheNewestResult) {
    Project p;
    p.write("a.css", ".one {}\n");
    Doc& d = p.open("a.css");
    ASSERT_TRUE(p.w->web_indexed);
    p.take<msg::Web_Check>();
    // Two saves: two asks, and only the second one's ticket starts a job.
    p.send(msg::Save{d.id});
    p.send(msg::Save{d.id});
    std::vector<msg::Web_Reindex> asks = p.take<msg::Web_Reindex>();
    ASSERT_EQ(asks.size(), 2u);
    const auto delays = std::ranges::count_if(p.delayed, [](auto& x) { return x.first == web_reindex_delay_ms; });
    EXPECT_EQ(delays, 0) << "both taken";
    p.write("b.css", ".two {}\n");  // another program adds a file meanwhile
    const int jobs = p.driver.jobs;
    p.send(asks[0]);
    EXPECT_EQ(p.driver.jobs, jobs) << "an older ask does nothing";
    p.send(asks[1]);
    EXPECT_EQ(p.driver.jobs, jobs + 1);
    ASSERT_EQ(p.w->web_files.size(), 2u);
    EXPECT_EQ(p.w->web_files[1].rel, "b.css");
    p.send(asks[1]);
    EXPECT_EQ(p.driver.jobs, jobs + 1) << "a ticket is used once";
    // A result of an older generation is dropped; the index kept stays.
    auto old = std::make_shared<Web_Index>();
    old->files.push_back({"old.css", codecore::Web_Lang::CSS, {}});
    p.send(msg::Web_Indexed{p.w->id, p.w->web_gen - 1, old});
    EXPECT_EQ(p.w->web_files.size(), 2u);
    p.send(msg::Web_Indexed{p.w->id + 99, p.w->web_gen, old});  // no such window
    EXPECT_EQ(p.w->web_files.size(), 2u);
}

TEST(Code_Editor_Web, ReindexAskedAfterASaveInAnIndexedProjectOnly) {
    Project p;
    p.write("a.css", ".one {}\n");
    p.write("n.txt", "x\n");
    Doc& txt = p.open("n.txt");
    Doc& css = p.open("a.css");
    for (std::int64_t ms : {web_reindex_delay_ms}) {
        p.delayed.clear();
        p.send(msg::Save{txt.id});
        EXPECT_TRUE(p.take<msg::Web_Reindex>().empty()) << "not a web document";
        p.send(msg::Save{css.id});
        ASSERT_EQ(p.delayed.size(), 1u);
        EXPECT_EQ(p.delayed[0].first, ms);
    }
    // A folder of the tree listed again after a change on disk asks too.
    p.drive(tree_reset(*p.w, {}));
    p.delayed.clear();
    p.send(msg::Dir_Relist{p.w->id, 0});
    EXPECT_EQ(p.take<msg::Web_Reindex>().size(), 1u);
    Project none;  // no project folder: no asks
    none.w->folder.clear();
    EXPECT_EQ(web_reindex_ask(*none.w).core.kind, veska::Cmd_Kind::None);
}

// A document's text replaced as typing does, one version at a time.
void type(Doc& d, std::string_view text) {
    veska::document_replace(&d.text, {0, 0}, {0, 0}, text, d.text.version + 1);
}

TEST(Code_Editor_Web, ChecksRunOnceForTheLastVersion) {
    Project p;
    p.write("a.js", "let a = 1;\n");
    Doc& d = p.open("a.js");
    std::vector<msg::Web_Check> asks = p.take<msg::Web_Check>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].version, std::int64_t(d.text.version));
    // Ten keys: each new version asks once, and only the last ask finds its version.
    for (char c : std::string_view("f(x(y(z(((")) {
        type(d, std::string(1, c));
        p.send(msg::Edited{d.id});
    }
    std::vector<msg::Web_Check> more = p.take<msg::Web_Check>();
    ASSERT_EQ(more.size(), 10u);
    for (std::size_t i = 0; i + 1 < more.size(); ++i) {
        p.send(more[i]);
        EXPECT_TRUE(d.web_problems.empty()) << i;
    }
    p.send(asks[0]);
    EXPECT_TRUE(d.web_problems.empty());
    p.send(more.back());
    EXPECT_EQ(d.web_checked_version, d.text.version);
    EXPECT_FALSE(d.web_problems.empty());
    EXPECT_TRUE(p.take<msg::Web_Check>().empty()) << "a checked version asks no more";
    // A check of a closed document does nothing.
    type(d, "(");
    p.send(msg::Edited{d.id});
    std::vector<msg::Web_Check> last = p.take<msg::Web_Check>();
    ASSERT_EQ(last.size(), 1u);
    doc_remove(*p.w, d);
    p.send(last[0]);
}

TEST(Code_Editor_Web, ProblemColumnsCountUtf16AndBigTextsGoUnchecked) {
    struct Case {
        const char* text;
        codecore::Lsp_Pos at;
    };
    const Case cases[] = {
        {"\xF0\x9F\x98\x80(", {0, 2}},  // after a four-byte emoji
        {"\xC3\xA9(", {0, 1}},          // after a two-byte character
        {"\xE2\x82\xAC(", {0, 1}},      // after a three-byte one
        {"\xFF(", {0, 1}},              // a byte that starts nothing
        {"x\n\xF0\x9F\x98\x80 (", {1, 3}},
    };
    for (const Case& c : cases) {
        Doc d;
        d.lang = Lang::JS;
        d.text = veska::document_make(c.text);
        web_check_now(d);
        ASSERT_EQ(d.web_problems.size(), 1u) << c.text;
        EXPECT_EQ(d.web_problems[0].range.from, c.at) << c.text;
        EXPECT_EQ(d.web_problems[0].severity, codecore::Lsp_Severity::Error);
    }
    // A page's script: the problem at its place in the whole page.
    Doc page;
    page.lang = Lang::HTML;
    page.text = veska::document_make("<p>x</p>\n<script>\n  let a = [1,\n</script>\n");
    web_check_now(page);
    ASSERT_FALSE(page.web_problems.empty());
    EXPECT_EQ(page.web_problems[0].range.from, (codecore::Lsp_Pos{2, 10}));
    // Past 1 MiB the problems go, and come back once the text is smaller again.
    Doc big;
    big.lang = Lang::CSS;
    big.text = veska::document_make("a { colr: red; }\n");
    web_check_now(big);
    ASSERT_EQ(big.web_problems.size(), 1u);
    doc_set_text(big, "a { colr: red; }\n" + std::string(web_text_max, ' '));
    web_check_now(big);
    EXPECT_TRUE(big.web_problems.empty());
    EXPECT_EQ(big.web_checked_version, big.text.version);
    doc_set_text(big, "a { colr: red; }\n");
    web_check_now(big);
    EXPECT_EQ(big.web_problems.size(), 1u);
}

TEST(Code_Editor_Web, FormattedOnAskAndOnSaveUpTo1MiB) {
    Project p;
    p.write("a.css", "a{color:red;margin:0}\n");
    p.write("big.html", "<div>\n<p>x</p>\n</div>\n" + std::string(web_text_max, ' ') + "\n");
    Doc& css = p.open("a.css");
    p.send(msg::Format_Doc{css.id});
    EXPECT_EQ(veska::document_text(css.text), "a {\n  color: red;\n  margin: 0;\n}\n");
    EXPECT_TRUE(doc_modified(css));
    // With format on save, a save lays the text out first; the file gets the laid-out text.
    doc_set_text(css, "b{top:0}\n");
    p.w->format_on_save = true;
    p.send(msg::Save{css.id});
    EXPECT_EQ(load_text(p.path("a.css")).text, "b {\n  top: 0;\n}\n");
    // Past 1 MiB nothing changes.
    Doc& big = p.open("big.html");
    const std::string before = veska::document_text(big.text);
    p.send(msg::Format_Doc{big.id});
    EXPECT_EQ(veska::document_text(big.text), before);
}

TEST(Code_Editor_Web, OtherMessagesAndMissingIdsDoNothing) {
    Project p;
    for (Msg m : {Msg{msg::Def_Pick{99, 0}}, Msg{msg::Def_Close{99}}, Msg{msg::Web_Reindex{99, 1}},
                  Msg{msg::Web_Check{99, 1}}, Msg{msg::Web_Indexed{99, 1, nullptr}}, Msg{msg::Save_All{99}}})
        EXPECT_EQ(web_update(p.s, m).core.kind, veska::Cmd_Kind::None);
}

TEST(Code_Editor_Web, DefinitionLabels) {
    struct Case {
        std::string text;
        std::string want;
    };
    const std::string sixty(60, 'x'), seventy(70, 'y');
    const Case cases[] = {
        {"  .card {\t\r", "a.css:3 \u2014 .card {"},
        {sixty, "a.css:3 \u2014 " + sixty},
        {seventy, "a.css:3 \u2014 " + std::string(57, 'y') + "\u2026"},
        {std::string(56, 'z') + "\u00e9" + std::string(10, 'z'), "a.css:3 \u2014 " + std::string(56, 'z') + "\u2026"},
        {"", "a.css:3 \u2014 "},
    };
    for (const Case& c : cases) EXPECT_EQ(def_label("a.css", 2, c.text), c.want);
}

TEST(Code_Editor_Web, RelativePaths) {
    struct Case {
        const char* folder;
        const char* path;
        const char* want;
    };
    const Case cases[] = {
        {"/p/site", "/p/site/img/logo.svg", "img/logo.svg"},
        {"/p/site", "/p/other/file.js", "../other/file.js"},
        {"/p/src", "/p/Src/a.js", "../Src/a.js"},  // two folders on Linux
        {"/p/a/b", "/p/c.js", "../../c.js"},
        {"/p/", "/p", "."},
        {"/p/./x/../site", "/p/site/a.css", "a.css"},
        {"", "/p/a", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(path_from(c.folder, c.path), c.want) << c.folder << " " << c.path;
}

TEST(Code_Editor_Web, CompletionAnswers) {
    Project p;
    p.write("site/index.html", "<div class=\"main\"></div>\n");
    p.write("site/img/logo.svg", "<svg/>");  // images by name are not walked; a drawing is
    p.write("other/file.js", "function helper() {}\n");
    p.write("site/app.js", "");
    p.write("site/style.css", ".main { }\n");
    Doc& js = p.open("site/app.js");
    Doc& css = p.open("site/style.css");
    Doc& page = p.open("site/index.html");
    struct Case {
        Doc* d;
        const char* text;
        const char* prefix;  // the editor's own word
        const char* label;   // an item wanted
        const char* insert;
        veska::Token_Kind kind;
        const char* absent;  // an item not wanted, or ""
    };
    const Case cases[] = {
        {&js, "document.bo", "bo", "body", "", veska::Token_Kind::Ident, ""},
        {&js, "help", "help", "helper", "", veska::Token_Kind::Plain, ""},
        {&css, ".ma", "ma", ".main", "main", veska::Token_Kind::Type, ""},
        {&css, "a { col", "col", "color", "color: ", veska::Token_Kind::Attribute, ""},
        {&page, "<img src='im", "im", "img/logo.svg", "", veska::Token_Kind::String, "index.html"},
        {&page, "<img src='", "", "../other/file.js", "", veska::Token_Kind::String, "index.html"},
        {&page, "<a href='img/lo", "lo", "img/logo.svg", "logo.svg", veska::Token_Kind::String, ""},
        {&page, "<style>\na { col", "col", "color", "color: ", veska::Token_Kind::Attribute, ""},
        {&page, "<script>\ncon", "con", "const", "", veska::Token_Kind::Keyword, ""},
        {&page, "<object data='", "", "", "", veska::Token_Kind::Plain, "img/logo.svg"},
        {&page, "<di", "di", "div", "", veska::Token_Kind::Keyword, ""},
    };
    std::int64_t gen = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        doc_set_text(*c.d, c.text);
        const std::string_view t = c.text;
        const std::int64_t lines = std::ranges::count(t, '\n');
        const veska::Pos caret{lines, std::int64_t(t.size() - (t.rfind('\n') == std::string_view::npos ? 0 : t.rfind('\n') + 1))};
        p.send(msg::Complete_Asked{c.d->id, caret, ++gen, c.prefix});
        EXPECT_EQ(c.d->completions_gen, gen);
        auto find = [&](std::string_view label) {
            return std::ranges::find_if(c.d->completions, [&](const veska::Completion& x) { return x.label == label; });
        };
        if (*c.label) {
            auto it = find(c.label);
            ASSERT_NE(it, c.d->completions.end());
            EXPECT_EQ(it->insert, c.insert);
            EXPECT_EQ(it->kind, c.kind);
        } else {
            EXPECT_TRUE(c.d->completions.empty());
        }
        if (*c.absent) {
            EXPECT_EQ(find(c.absent), c.d->completions.end());
        }
    }
    // "<di": div first; the CSS properties cut to 300.
    doc_set_text(page, "<di");
    p.send(msg::Complete_Asked{page.id, {0, 3}, ++gen, "di"});
    ASSERT_FALSE(page.completions.empty());
    EXPECT_EQ(page.completions[0].label, "div");
    doc_set_text(css, "a { ");
    p.send(msg::Complete_Asked{css.id, {0, 4}, ++gen, ""});
    EXPECT_EQ(css.completions.size(), 300u);
}

}  // namespace
}  // namespace veska_code

// Project search in a window on real files: the settle delay and generations, edited open
// documents handed to the job, results kept by path, stale results and bad patterns, and a
// picked hit opened at its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "apps/veska_code/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code::search_test {
namespace {

namespace fs = std::filesystem;

struct Window {
    testkit::Temp_Dir dir{"code-search"};
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard ols{"TANVO_CODE_OLS", nullptr};
    State s;
    Win* w = &win_new(s);
    Window() {
        fs::create_directories(dir.path / "proj/src");
        w->folder = (dir.path / "proj").string();
    }
    void write(const std::string& rel, std::string_view text) {
        std::ofstream(join(w->folder, rel), std::ios::binary) << text;
    }
    Doc& loaded(const std::string& rel) {
        const std::string path = join(w->folder, rel);
        Doc& d = doc_add(s, *w, path, false);
        (void)update(s, msg::Doc_Loaded{d.id, std::make_shared<textfile::Loaded>(load_text(path)), {}, false});
        return d;
    }
    // Runs the job the command starts here, its results fed back as the job would post them.
    int run(Cmd c) {
        veska::Cmd_Core* core = &c.core;
        if (core->kind == veska::Cmd_Kind::Batch)
            for (veska::Cmd_Core& part : c.core.cmds)
                if (part.kind == veska::Cmd_Kind::Job) core = &part;
        if (core->kind != veska::Cmd_Kind::Job) return -1;
        std::unique_ptr<Search_Job> job = veska::job_take<Search_Job>(core->data);
        std::vector<msg::Search_Found> found;
        job->search.found = [&](codecore::File_Hits&& h) {
            static std::mutex m;
            std::lock_guard lock(m);
            found.push_back({job->w, job->gen, std::make_shared<codecore::File_Hits>(std::move(h))});
        };
        codecore::Search_Outcome out = codecore::search_project(job->search);
        for (msg::Search_Found& f : found) (void)update(s, f);
        (void)update(s, msg::Search_Done{job->w, job->gen, out.total, out.capped, out.ok});
        return int(found.size());
    }
    Cmd type(std::string_view query) {
        veska::text_set(w->query, query);
        return update(s, msg::Search_Changed{w->id});
    }
    std::vector<std::string> rels() const {
        std::vector<std::string> out;
        for (const Search_Result& r : w->results) out.push_back(r.hits.rel);
        return out;
    }
};

TEST(Code_Editor_Search, SettlesThenSearchesDiskAndEditedDocuments) {
    Window t;
    t.write("src/b.c", "int needle;\n");
    t.write("a.c", "needle needle\n");
    t.write("z.c", "nothing\n");
    t.write("open.c", "needle on disk\n");
    Doc& d = t.loaded("open.c");
    veska::document_set_text(&d.text, "no\nstill a needle here");  // unsaved
    ASSERT_TRUE(doc_modified(d));

    (void)t.type("needle");
    const std::int64_t gen = t.w->search_gen;
    // A run for an older generation (a key typed since) starts nothing.
    EXPECT_EQ(update(t.s, msg::Search_Run{t.w->id, gen - 1}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(t.run(update(t.s, msg::Search_Run{t.w->id, gen})), 3);
    EXPECT_FALSE(t.w->searching);
    EXPECT_EQ(t.rels(), (std::vector<std::string>{"a.c", "open.c", "src/b.c"}));
    EXPECT_EQ(t.w->total, 4);
    const codecore::File_Hits& open = t.w->results[1].hits;
    EXPECT_TRUE(open.open);
    ASSERT_EQ(open.hits.size(), 1u);
    EXPECT_EQ(open.hits[0].line, 1);  // the editor's text, not the file's

    // Picking a hit opens its file with the hit selected and notes it as recent.
    ASSERT_EQ(t.w->results[2].hits.rel, "src/b.c");
    (void)update(t.s, msg::Search_Pick{t.w->id, 2, 0});
    Doc* b = doc_active(*t.w);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->path, join(t.w->folder, "src/b.c"));
    ASSERT_FALSE(t.w->recent_files.empty());
    EXPECT_EQ(t.w->recent_files[0], "src/b.c");
    EXPECT_EQ(update(t.s, msg::Search_Pick{t.w->id, 9, 0}).core.kind, veska::Cmd_Kind::None);

    (void)update(t.s, msg::Search_Fold{t.w->id, 0});
    EXPECT_TRUE(t.w->results[0].folded);
}

TEST(Code_Editor_Search, StaleResultsDroppedAndANewRunCancelsTheOld) {
    Window t;
    t.write("a.c", "alpha beta\n");
    (void)t.type("alpha");
    Cmd first = update(t.s, msg::Search_Run{t.w->id, -1});
    ASSERT_EQ(first.core.kind, veska::Cmd_Kind::Job);
    std::shared_ptr<std::atomic<bool>> old = t.w->search_cancel;
    const std::int64_t old_gen = t.w->search_gen;
    (void)t.type("beta");  // typing moves the generation on at once
    auto late = std::make_shared<codecore::File_Hits>();
    late->rel = "a.c";
    late->hits = {{0, 0, 5}};
    (void)update(t.s, msg::Search_Found{t.w->id, old_gen, late});
    (void)update(t.s, msg::Search_Done{t.w->id, old_gen, 1, true, true});
    EXPECT_TRUE(t.w->results.empty());
    EXPECT_TRUE(t.w->searching);  // only the current run's end clears it
    EXPECT_FALSE(t.w->capped);
    EXPECT_EQ(t.run(update(t.s, msg::Search_Run{t.w->id, t.w->search_gen})), 1);
    EXPECT_TRUE(old->load());  // the first job was told to stop
    ASSERT_EQ(t.w->results.size(), 1u);
    EXPECT_EQ(t.w->results[0].hits.hits[0].from, 6);

    (void)t.type("");  // clearing the query clears the results without a job
    EXPECT_EQ(update(t.s, msg::Search_Run{t.w->id, t.w->search_gen}).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(t.w->results.empty());
    EXPECT_FALSE(t.w->searching);
}

TEST(Code_Editor_Search, BadExpressionSearchesNothingUntilPlain) {
    Window t;
    t.write("a.c", "f(x)\n");
    veska::text_set(t.w->query, "f(");
    Cmd c = update(t.s, msg::Search_Toggle{t.w->id, 2});  // regular expressions on
    EXPECT_TRUE(t.w->regex);
    EXPECT_TRUE(t.w->bad_pattern);
    EXPECT_FALSE(t.w->searching);
    EXPECT_EQ(t.run(std::move(c)), -1);  // no job among the commands
    EXPECT_EQ(t.run(update(t.s, msg::Search_Toggle{t.w->id, 2})), 1);  // and off: plain text
    EXPECT_FALSE(t.w->bad_pattern);
    EXPECT_EQ(t.w->total, 1);
    (void)update(t.s, msg::Search_Toggle{t.w->id, 7});  // no such option: searches again
    EXPECT_FALSE(t.w->match_case || t.w->whole_word || t.w->regex);
}

}  // namespace
}  // namespace veska_code::search_test

namespace veska_code::search_test {
namespace {

TEST(Code_Editor_Search, SnippetsOfHitLines) {
    struct Case {
        std::string line;
        codecore::Hit hit;
        const char *before, *match, *after;
        bool ellipsis;
    };
    const std::string long_line = std::string(40, 'a') + "needle" + std::string(200, 'b');
    const Case cases[] = {
        {"\t\tint needle = 1;", {0, 6, 12}, "int ", "needle", " = 1;", false},  // indentation dropped
        {"    x = compute(value) + needle;", {0, 25, 31}, "ue) + ", "needle", ";", true},
        {long_line, {0, 40, 46}, "aaaaaa", "needle", nullptr, true},
        {"éééééééééé needle", {0, 21, 27}, "éé ", "needle", "", true},  // 6 back is inside an é: moved on
    };
    for (const Case& c : cases) {
        Snippet s = hit_snippet(c.line, c.hit);
        EXPECT_EQ(s.before, c.before) << c.line;
        EXPECT_EQ(s.match, c.match) << c.line;
        if (c.after) EXPECT_EQ(s.after, c.after) << c.line;
        EXPECT_EQ(s.ellipsis, c.ellipsis) << c.line;
        EXPECT_LE(s.before.size() + s.match.size() + s.after.size(), 120u);
    }
    Snippet cut = hit_snippet(long_line, {0, 40, 46});
    EXPECT_EQ(cut.after.size(), 120u - 12u);
}

}  // namespace
}  // namespace veska_code::search_test

namespace veska_code::search_test {
namespace {

TEST(Code_Editor_Go_To_File, ListsRanksAndOpensAtALine) {
    Window t;
    t.write("main.c", "one\ntwo\nthree\n");
    t.write("src/util.c", "u\n");
    t.write("notes.md", "n\n");
    EXPECT_EQ(update(t.s, msg::Index_Built{t.w->id, 0, nullptr}).core.kind, veska::Cmd_Kind::None);
    Cmd c = update(t.s, msg::Quick_Open{t.w->id});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    Quick_State& q = t.w->quick;
    EXPECT_TRUE(q.open && q.indexing);
    EXPECT_TRUE(q.ranking.matches.empty());  // nothing listed yet
    // A listing of an older opening is dropped; the current one is taken.
    auto listed = std::make_shared<codecore::Walk_Result>(codecore::walk(t.w->folder));
    (void)update(t.s, msg::Index_Built{t.w->id, q.gen - 1, listed});
    EXPECT_TRUE(q.files.empty());
    (void)update(t.s, msg::Index_Built{t.w->id, q.gen, listed});
    EXPECT_FALSE(q.indexing);
    ASSERT_EQ(q.files.size(), 3u);
    EXPECT_EQ(q.ranking.matches.size(), 3u);  // the empty query lists every file

    veska::text_set(q.text, "util");
    (void)update(t.s, msg::Quick_Changed{t.w->id});
    ASSERT_EQ(q.ranking.matches.size(), 1u);
    (void)update(t.s, msg::Quick_Key{t.w->id, veska::Key::Page_Down});
    EXPECT_EQ(q.sel, 0);  // clamped to the one row

    veska::text_set(q.text, "main.c:3");
    (void)update(t.s, msg::Quick_Changed{t.w->id});
    EXPECT_EQ(q.ranking.line, 3);
    (void)update(t.s, msg::Quick_Submit{t.w->id});
    EXPECT_FALSE(q.open);
    Doc* d = doc_active(*t.w);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->path, join(t.w->folder, "main.c"));
    ASSERT_FALSE(t.w->recent_files.empty());
    EXPECT_EQ(t.w->recent_files[0], "main.c");

    // Opened again: recent first, then the files neither recent nor open (main.c is both).
    (void)update(t.s, msg::Quick_Open{t.w->id});
    ASSERT_EQ(q.ranking.matches.size(), 3u);
    EXPECT_EQ(q.files[std::size_t(q.ranking.matches[0].file)], "main.c");
    EXPECT_EQ(update(t.s, msg::Quick_Pick{t.w->id, 7}).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(q.open);  // a row out of range opens nothing
    (void)update(t.s, msg::Quick_Close{t.w->id});
    EXPECT_FALSE(q.open);

    t.w->folder.clear();  // no project, no dialog
    EXPECT_EQ(update(t.s, msg::Quick_Open{t.w->id}).core.kind, veska::Cmd_Kind::None);
}

}  // namespace
}  // namespace veska_code::search_test

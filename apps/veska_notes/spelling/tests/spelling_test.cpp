// Spelling in open notes, on a small word list of the test's own (TANVO_SPELL_DICT): marks
// where prose is misspelt, corrections worked out once per context menu, fixes and the
// user's own words.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/veska_notes/spelling/spelling.hpp"
#include "apps/veska_notes/testing/notes_fixture.hpp"

using namespace veska_notes;
using namespace veska_notes::testing;
namespace fs = std::filesystem;

namespace {

// Each test gets a home folder of its own that also holds the word list, so the user's words and
// the region settings are looked for there.
struct Spelling : ::testing::Test {
    Fixture f;
    void SetUp() override {
        std::ofstream(f.home.path / "words") << "the\ncat\nsat\non\nmat\nhello\nworld\nextraordinary\n";
        ::setenv("TANVO_SPELL_DICT", (f.home.path / "words").c_str(), 1);
        ::setenv("HOME", f.home.path.c_str(), 1);
        ::setenv("LANG", "C.UTF-8", 1);
    }
    void TearDown() override { ::unsetenv("TANVO_SPELL_DICT"); }
    // The state with the dictionary loaded by the program's own job.
    State loaded(std::string_view text) {
        // The job is run on the spot and its messages go through update, so the dictionary has
        // arrived and the note is marked when the state is returned.
        f.put("n", text);
        State s = f.state({.want_note = "n"});
        veska::Cmd_Core job(veska::Cmd_Kind::Job, spell_load_work);
        Cmd c{std::move(job)};
        for (Msg& m : run_job(c)) update(s, std::move(m));
        return s;
    }
    std::vector<std::string> marked(const State& s) {
        const Note_Doc& d = s.docs.at(id_of(s, "n"));
        std::vector<std::string> out;
        for (const veska::Mark& m : d.marks)
            out.push_back(d.doc.blocks[std::size_t(m.from.block)].text.substr(std::size_t(m.from.off),
                                                                              std::size_t(m.to.off - m.from.off)));
        return out;
    }
};

}  // namespace

TEST_F(Spelling, ProseIsMarkedCodeAndCapitalsAreNot) {
    // Of the words not in the list, "zzqq" stands inside a fence, "kode" between backticks, and
    // NASA is all capitals; that leaves "cta" and "teh" to be marked.
    State s = loaded("the cta sat\n```\nzzqq inside\n```\nNASA on teh `kode` mat");
    ASSERT_TRUE(s.dict);
    EXPECT_EQ(s.dict->lang, "en-GB") << "C.UTF-8 reads as British English";
    EXPECT_EQ(marked(s), (std::vector<std::string>{"cta", "teh"}));
}

TEST_F(Spelling, CorrectionsAreWorkedOutOnceWhenTheMenuOpens) {
    State s = loaded("Helo extraordinarry");
    const int id = id_of(s, "n");
    ASSERT_EQ(marked(s), (std::vector<std::string>{"Helo", "extraordinarry"}));
    // Offset 2 lies inside "Helo", marked from 0 to 4. Opening the menu only starts the job; the
    // list stays empty until the answer is passed to update.
    Cmd c = update(s, Msg{msg::Ctx_Open{id, {0, 2}}});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job) << "the corrections are a job of their own";
    EXPECT_TRUE(s.ctx_suggestions.empty());
    std::vector<Msg> posted = run_job(c);
    ASSERT_EQ(posted.size(), 1u);
    update(s, std::move(posted[0]));
    EXPECT_EQ(s.ctx_suggestions, (std::vector<std::string>{"Hello"})) << "the capital is kept";

    // Characters 0 to 4 of block 0 give way to the suggestion at index 0. "Hello" is one letter
    // longer, so the caret goes to 5, and the marks are worked out again for the new text.
    update(s, Msg{msg::Spell_Fix{id, 0, 0, 4, 0}});
    EXPECT_EQ(veska::document_text(s.docs.at(id).doc), "Hello extraordinarry");
    EXPECT_EQ(s.docs.at(id).pending_caret, (veska::Pos{0, 5}));
    EXPECT_TRUE(s.docs.at(id).changed);
    EXPECT_EQ(marked(s), (std::vector<std::string>{"extraordinarry"}));

    // A 14-letter word: one job, its answer from one and two edits away.
    Cmd again = update(s, Msg{msg::Ctx_Open{id, {0, 8}}});
    posted = run_job(again);
    ASSERT_EQ(posted.size(), 1u);
    update(s, std::move(posted[0]));
    EXPECT_EQ(s.ctx_suggestions, (std::vector<std::string>{"extraordinary"}));
    // A late answer for a menu since closed is dropped.
    update(s, Msg{msg::Ctx_Close{}});
    update(s, Msg{msg::Suggested{id, {0, 8}, {"stale"}}});
    EXPECT_NE(s.ctx_suggestions, (std::vector<std::string>{"stale"}));
}

TEST_F(Spelling, AddedWordsAreKeptForNextTime) {
    State s = loaded("zorp the cat");
    const int id = id_of(s, "n");
    // Adding characters 0 to 4, "zorp", takes the mark away at once and also writes the word to
    // the user's file.
    update(s, Msg{msg::Spell_Add{id, 0, 0, 4}});
    EXPECT_TRUE(marked(s).empty());
    bool ok = false;
    EXPECT_EQ(files::read_small_file((f.home.path / ".config/tanvo/editor/user_dict.txt").string(), 4096, &ok),
              "zorp\n");
    EXPECT_EQ(s.status, "");
    // A second state loads its dictionary afresh, so it can know "zorp" only from the file in the
    // shared home folder.
    State next = loaded("zorp");
    EXPECT_TRUE(marked(next).empty());
}

TEST_F(Spelling, RegionConfCanTurnSpellingOff) {
    fs::create_directories(f.home.path / ".config/tanvo");
    // The later of two lines for the same key wins. A dictionary still arrives, with "off" as its
    // language, and nothing is marked.
    std::ofstream(f.home.path / ".config/tanvo/region.conf") << "spelling = en-US\nspelling = off\n";
    State s = loaded("the cta sat");
    EXPECT_EQ(s.dict->lang, "off");
    EXPECT_TRUE(marked(s).empty());
}

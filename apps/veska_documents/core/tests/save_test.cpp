// Marks, check boxes and saving with the real helper: the saved file read back by qpdf,
// a symbolic link kept, a file changed by another program asked about, a copy's taken
// name asked about, and changes made while a save runs saved before the window closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/testkit.hpp"
#include "veska/rich/document.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

using Setting = doc_test::Real_Documents;
using doc_test::field_named;

// The file's structure as text, which the tests search. In it qpdf writes names as "/Highlight"
// and puts "u:" before text strings.
std::string qpdf_json(const fs::path& pdf) { return testkit::run({"qpdf", "--json", pdf.string()}).output; }
// qpdf exits with 0 only when it has neither errors nor warnings, so a file it had to repair fails
// too.
bool qpdf_checks(const fs::path& pdf) { return testkit::run({"qpdf", "--check", pdf.string()}).status == 0; }

// Steps on by one character after a match, so overlapping matches are counted as well. Searches
// for a PDF name include its closing quote, which keeps longer names with the same beginning out
// of the count.
int count_of(std::string_view text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A Quit may come alone or among a batch of commands; a batch is searched one level deep.
bool is_quit(const Cmd& c) {
    if (c.core.kind == veska::Cmd_Kind::Quit) return true;
    for (const auto& k : c.core.cmds)
        if (k.kind == veska::Cmd_Kind::Quit) return true;
    return false;
}

void select_all(State& s) { (void)update(s, msg::Select_All{}); }

// A left click at the middle of a rectangle of a page (points).
Cmd click_on(State& s, int page, const Rect& r) {
    // Rectangles of fields and marks are in points, pointer positions in shown pixels. At a scale
    // of 1.5, the middle of {300, 300, 302, 302} is 301 points and lands at 451.5.
    const float z = s.shown_scale;
    veska::Pointer_Sample press;
    press.kind = veska::Sample_Kind::Press;
    press.pos = {(r[0] + r[2]) / 2 * z, (r[1] + r[3]) / 2 * z};
    press.buttons.set(veska::Mouse_Button::Left);
    press.clicks = 1;
    veska::Pointer_Sample release = press;
    release.kind = veska::Sample_Kind::Release;
    // The release comes at the same spot with no button held, so the pair is a click and not a
    // drag.
    release.buttons = {};
    const veska::Pointer_Sample click[] = {press, release};
    return page_samples(s, page, click);
}

}  // namespace

// Follows a highlight from the selection to the request, the page's list of marks and at last the
// file, with the edited flag going on and off again on the way.
TEST(Marks_And_Saving, HighlightsOnTheSelectedWordsAreSavedInTheFile) {
    Setting set;
    const fs::path pdf = set.copy("pages.pdf", "marked.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    select_all(s);
    // Called directly only to look at the requests; nothing is sent until Mark_Add below.
    const auto requests = marks_on_selection(s, Mark_Kind::Highlight, "");
    ASSERT_EQ(requests.size(), 2u) << "one a page that has words; the third page has none";
    EXPECT_EQ(requests[0][0], "mark");
    EXPECT_EQ(requests[0][2], "highlight");
    EXPECT_EQ(requests[0][3], "ffd54a");
    EXPECT_EQ(hex_colour(0x00A0FF), "00a0ff") << "its leading zeros kept";
    // Adding the mark must raise this page's count by exactly one, which is what has the page
    // drawn again.
    const std::uint16_t before = s.page_edits[0];
    doc_test::settle(s, update(s, msg::Mark_Add{Mark_Kind::Highlight}));
    EXPECT_FALSE(s.selecting);
    EXPECT_TRUE(s.edited);
    EXPECT_EQ(s.page_edits[0], before + 1) << "the page is drawn again";
    ASSERT_FALSE(s.contents.at(0)->marks.empty());
    EXPECT_EQ(s.contents.at(0)->marks[0].kind, Mark_Kind::Highlight);

    // The save changes the file on disk, so the stored fingerprint has to move with it to the one
    // of the new file. A stale one would no longer match the document's own file.
    const std::string old_fp = s.doc->fp;
    doc_test::settle(s, update(s, msg::Save{}));
    EXPECT_FALSE(s.saving);
    EXPECT_FALSE(s.edited);
    EXPECT_EQ(s.toasts.back().text, "Saved");
    EXPECT_NE(s.doc->fp, old_fp) << "the fingerprint follows the file";
    EXPECT_EQ(s.doc->fp, fingerprint(pdf));
    EXPECT_TRUE(qpdf_checks(pdf));
    // One highlight for each of the two pages with words.
    EXPECT_EQ(count_of(qpdf_json(pdf), "\"/Highlight\""), 2);
}

// The box starts ticked, so a single click has to clear it, both in the page's contents and in the
// file.
TEST(Marks_And_Saving, ACheckBoxClickedTurnsAndIsSaved) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "form.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    const Field* agree = field_named(s, 0, "agree");
    ASSERT_TRUE(agree);
    ASSERT_EQ(agree->value, "1");
    doc_test::settle(s, click_on(s, 0, agree->rect));
    // Looked up again, since the pointer from before the click leads into contents that the change
    // may have replaced.
    agree = field_named(s, 0, "agree");
    ASSERT_TRUE(agree);
    EXPECT_EQ(agree->value, "0");
    EXPECT_TRUE(s.edited);
    doc_test::settle(s, update(s, msg::Save{}));
    EXPECT_FALSE(s.edited);
    EXPECT_TRUE(qpdf_checks(pdf));
    const std::string json = qpdf_json(pdf);
    // An unticked box is stored in a PDF as the name /Off.
    EXPECT_NE(json.find("\"/V\": \"/Off\""), std::string::npos) << json.substr(0, 2000);
}

// The document is opened through the link, and the save has to reach the file behind it. Putting a
// new file in the link's place would leave real.pdf without the underlines.
TEST(Marks_And_Saving, ALinkStaysALinkAndAChangeElsewhereIsAskedAbout) {
    Setting set;
    const fs::path real = set.copy("pages.pdf", "real.pdf");
    const fs::path link = set.dir.path / "link.pdf";
    fs::create_symlink(real, link);
    State s;
    doc_test::settle(s, open(s, link.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    select_all(s);
    doc_test::settle(s, update(s, msg::Mark_Add{Mark_Kind::Underline}));
    doc_test::settle(s, update(s, msg::Save{}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(count_of(qpdf_json(real), "\"/Underline\""), 2);

    // Another program writes the file: Save asks before writing over it.
    select_all(s);
    doc_test::settle(s, update(s, msg::Mark_Add{Mark_Kind::Strike}));
    // Written after the strike was made and before it is saved, so the reader's change and the
    // other program's are both at stake.
    fs::copy_file(pdfhelper::test::document("classic.pdf"), real, fs::copy_options::overwrite_existing);
    const std::string theirs = pdfhelper::test::read_file(real);
    doc_test::settle(s, update(s, msg::Save{}));
    // The question names the path the reader opened, the link, not the file it points to. Until it
    // is answered the changes still count as unsaved.
    EXPECT_EQ(s.outside_path, link.string());
    EXPECT_TRUE(s.edited);
    EXPECT_EQ(pdfhelper::test::read_file(real), theirs) << "untouched until the reader says so";
    doc_test::settle(s, update(s, msg::Save_Anyway{}));
    EXPECT_FALSE(s.edited);
    // After Save_Anyway the file holds the open document with its strikes, in place of the other
    // program's contents.
    EXPECT_EQ(count_of(qpdf_json(real), "\"/StrikeOut\""), 2);
}

// The picker returned "report", and adding the ending makes that "report.pdf", a name the reader
// never picked and which is taken. The app therefore has to ask for itself before writing.
TEST(Marks_And_Saving, SaveAsAsksBeforeReplacingANameItMadeLonger) {
    Setting set;
    const fs::path pdf = set.copy("pages.pdf", "a.pdf");
    const fs::path report = set.dir.path / "report.pdf";
    // Contents that are no PDF at all, so that any write over them is noticed.
    pdfhelper::test::write_file(report, "mine");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc);
    veska::Files picked;
    picked.ok = true;
    picked.paths = {(set.dir.path / "report").string()};
    doc_test::settle(s, update(s, msg::Save_As_Picked{picked}));
    EXPECT_EQ(s.replace_path, report.string());
    EXPECT_EQ(pdfhelper::test::read_file(report), "mine");
    // Closing the question without agreeing must leave the file alone.
    doc_test::settle(s, update(s, msg::Ask_Done{}));
    EXPECT_EQ(pdfhelper::test::read_file(report), "mine");
    // A free name that already has its ending in upper case: it is saved at once, nothing is
    // added, and the document then goes by this path.
    picked.paths = {(set.dir.path / "copy.PDF").string()};
    doc_test::settle(s, update(s, msg::Save_As_Picked{picked}));
    EXPECT_EQ(s.doc->path, (set.dir.path / "copy.PDF").string()) << "kept as named";
    EXPECT_EQ(s.recent.front(), s.doc->path);
    EXPECT_TRUE(qpdf_checks(s.doc->path));
    // The ending is added only when it is missing in any mix of cases; a name that is nothing but
    // ".pdf" is left as it is too.
    EXPECT_EQ(with_pdf("/x/report"), "/x/report.pdf");
    EXPECT_EQ(with_pdf("/x/a.Pdf"), "/x/a.Pdf");
    EXPECT_EQ(with_pdf(".pdf"), ".pdf");
}

// Takes the save apart by hand, so that a change can fall between the writing of the file and the
// arrival of its answer. A window that closed on that first answer would lose the underline.
TEST(Marks_And_Saving, ChangesMadeWhileASaveRunsAreSavedBeforeTheWindowCloses) {
    Setting set;
    const fs::path pdf = set.copy("pages.pdf", "busy.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc);
    select_all(s);
    doc_test::settle(s, update(s, msg::Mark_Add{Mark_Kind::Highlight}));
    ASSERT_TRUE(s.edited);
    // With unsaved changes, a request to close only opens the question.
    EXPECT_FALSE(is_quit(update(s, msg::Ask_Close{})));
    EXPECT_TRUE(s.unsaved_open);
    // "Save": the save's answer is held back while another change is made.
    auto jobs = doc_test::jobs_of(update(s, msg::Unsaved_Save{}));
    ASSERT_EQ(jobs.size(), 1u);
    // The file is written here, with the highlight alone. The answer is kept back, so the state
    // still believes the save is running.
    auto first = doc_test::run_one(std::move(jobs[0]));
    ASSERT_EQ(first.size(), 1u);
    select_all(s);
    doc_test::settle(s, update(s, msg::Mark_Add{Mark_Kind::Underline}));
    // The first save's answer must not clear the edited flag, because the underline came after it.
    // The wish to close is kept, and the command carries one more save instead of a Quit.
    Cmd after = update(s, std::move(first[0]));
    EXPECT_FALSE(is_quit(after)) << "the newer change isn't in the file yet";
    EXPECT_TRUE(s.edited);
    auto again = doc_test::jobs_of(std::move(after));
    ASSERT_EQ(again.size(), 1u);
    auto second = doc_test::run_one(std::move(again[0]));
    ASSERT_EQ(second.size(), 1u);
    // Only now does the file hold everything, so the second answer closes the window.
    EXPECT_TRUE(is_quit(update(s, std::move(second[0]))));
    const std::string json = qpdf_json(pdf);
    EXPECT_EQ(count_of(json, "\"/Highlight\""), 2);
    EXPECT_EQ(count_of(json, "\"/Underline\""), 2);
}

// A typed value lives in the field's editor until the field is left. Save has to send it to the
// helper first, or the file would keep the old value.
TEST(Marks_And_Saving, AValueTypedAndSavedWithoutLeavingItsFieldIsInTheFile) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "typed.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    const Field* name = field_named(s, 0, "Your name");
    ASSERT_TRUE(name);
    field_focus(s, 0, *name);
    veska::text_set(s.field_text, "Grace Hopper");
    doc_test::settle(s, update(s, msg::Save{}));
    EXPECT_FALSE(s.edited);
    // Saving isn't leaving: the editor stays open on its field, so the reader can type on.
    EXPECT_EQ(s.field_page, 0) << "still being filled in";
    EXPECT_NE(qpdf_json(pdf).find("Grace Hopper"), std::string::npos);
    // Leaving it unchanged sends nothing; a change sent on leaving is read back.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Field_Leave{})).empty());
    // The field is looked up afresh, as the save has read its page's contents again or may have
    // done so.
    field_focus(s, 0, *field_named(s, 0, "Your name"));
    veska::text_set(s.field_text, "Ada L.");
    doc_test::settle(s, update(s, msg::Field_Leave{}));
    EXPECT_EQ(s.field_page, -1);
    EXPECT_EQ(field_named(s, 0, "Your name")->value, "Ada L.");
    EXPECT_TRUE(s.edited);
}

// Ctrl+S right after the typed value has gone to the helper, its answer not back yet: the
// save waits for it, so the file holds the value (the two exchanges otherwise race for the
// helper, and the save could be written first).
TEST(Marks_And_Saving, ASaveAskedForWhileAValueIsOnItsWayWaitsForItsAnswer) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "racing.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    const Field* name = field_named(s, 0, "Your name");
    ASSERT_TRUE(name);
    field_focus(s, 0, *name);
    veska::text_set(s.field_text, "Grace Hopper");
    // Leaving the field makes the job that sends the value; it is held here without being run, as
    // if the helper were slow.
    auto change = doc_test::jobs_of(update(s, msg::Field_Leave{}));
    ASSERT_EQ(change.size(), 1u);
    // The save is remembered rather than started or dropped, and the answer below sets it going
    // without a second Ctrl+S.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Save{})).empty()) << "no save while the change is on its way";
    auto answered = doc_test::run_one(std::move(change[0]));
    ASSERT_EQ(answered.size(), 1u);
    // The answer starts the save (and the page's drawing).
    doc_test::settle(s, update(s, std::move(answered[0])));
    EXPECT_FALSE(s.saving);
    EXPECT_FALSE(s.edited) << "saved";
    EXPECT_NE(qpdf_json(pdf).find("Grace Hopper"), std::string::npos);
}

// Covers both kinds of note: one on selected words becomes highlights that carry its text, one at
// a point becomes a mark of its own.
TEST(Marks_And_Saving, NotesOnWordsAndAtAPointAreMadeListedAndSaved) {
    Setting set;
    const fs::path pdf = set.copy("pages.pdf", "notes.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    select_all(s);
    (void)update(s, msg::Note_On_Words{});
    ASSERT_TRUE(s.note_open);
    EXPECT_TRUE(s.note_on_words);
    // The spaces at both ends are trimmed, as the comparison with "Check this" shows further down.
    veska::document_set_text(s.note_doc.get(), "  Check this  ");
    doc_test::settle(s, update(s, msg::Note_Add{}));
    EXPECT_FALSE(s.note_open);
    EXPECT_FALSE(s.selecting);
    // An empty note at a point sends nothing; one with words makes a note there.
    (void)update(s, msg::Note_Here{1, {50, 60}});
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Note_Add{})).empty());
    (void)update(s, msg::Note_Here{1, {50, 60}});
    // A line break inside the note must survive the trip to the helper and back.
    veska::document_set_text(s.note_doc.get(), "Hi\nthere");  // a note of two lines
    doc_test::settle(s, update(s, msg::Note_Add{}));
    // The Notes tab lists every page's marks.
    doc_test::settle(s, update(s, msg::Side_Toggle{}));
    doc_test::settle(s, update(s, msg::Side_Tab_Set{2}));
    // Two highlights, one for each page with words and both with the same note, plus the note at a
    // point.
    ASSERT_EQ(s.notes.size(), 3u);
    int highlights = 0, notes = 0;
    for (const Mark& mk : s.notes) {
        // Each condition adds 1 when true. Pages count from zero, so the note made with
        // Note_Here{1, ...} is on the second page.
        highlights += mk.kind == Mark_Kind::Highlight && mk.note == "Check this";
        notes += mk.kind == Mark_Kind::Note && mk.note == "Hi\nthere" && mk.page == 1;
    }
    EXPECT_EQ(highlights, 2);
    EXPECT_EQ(notes, 1);
    doc_test::settle(s, update(s, msg::Save{}));
    const std::string json = qpdf_json(pdf);
    EXPECT_EQ(count_of(json, "Check this"), 2);
    // A note at a point is stored in a PDF as an annotation of subtype /Text.
    EXPECT_EQ(count_of(json, "\"/Text\""), 1);
    EXPECT_TRUE(qpdf_checks(pdf));
}

TEST(Marks_And_Saving, AComboItemPickedFromItsMenuIsSaved) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "combo.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    const Field* size = nullptr;
    // Found by its kind, since the test needs only the field's rectangle, id and items.
    for (const Field& f : s.contents.at(0)->fields)
        if (f.kind == Field_Kind::Combo) size = &f;
    ASSERT_TRUE(size);
    ASSERT_EQ(size->items, (std::vector<std::string>{"S", "M", "L"}));
    (void)click_on(s, 0, size->rect);
    EXPECT_EQ(s.choice_id, size->id) << "its menu opens";
    // There are three items, so 7 is out of range and nothing may be sent. The box is clicked
    // again before the real choice.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Choice_Pick{7})).empty()) << "no such item";
    (void)click_on(s, 0, size->rect);
    // Items count from zero: 2 picks "L", the value looked for in the file.
    doc_test::settle(s, update(s, msg::Choice_Pick{2}));
    EXPECT_EQ(s.choice_id, -1);
    EXPECT_TRUE(s.edited);
    doc_test::settle(s, update(s, msg::Save{}));
    const std::string json = qpdf_json(pdf);
    // Used only to start the failure message near the field; the check itself searches the whole
    // text.
    const std::size_t at = json.find("\"/T\": \"u:size\"");
    EXPECT_NE(json.find("\"/V\": \"u:L\""), std::string::npos) << json.substr(at == std::string::npos ? 0 : at, 400);
    EXPECT_TRUE(qpdf_checks(pdf));
}

// Removing a mark moves those after it up by one: the third, at index 2, ends at index 1. A place
// remembered from before the removal would then point to the wrong mark, or to none.
TEST(Marks_And_Saving, RemovingOneOfThreeMarksThenRecolouringTheThirdChangesExactlyThatOne) {
    Setting set;
    const fs::path pdf = set.copy("pages.pdf", "three-marks.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    // Three boxes one under the other, with tops at 240, 260 and 280 points, so each mark can be
    // told by its height after the list has changed.
    for (const char* box : {"20,240,60,250", "20,260,60,270", "20,280,60,290"})
        doc_test::settle(s, change_job(s, 0, {"mark", "0", "highlight", "ffd54a", box, "", ""}, false));
    // Returns copies, which stay valid when a change replaces the page's list of marks.
    const auto highlights = [&] {
        std::vector<Mark> out;
        for (const Mark& mk : s.contents.at(0)->marks)
            if (mk.kind == Mark_Kind::Highlight) out.push_back(mk);
        return out;
    };
    ASSERT_EQ(highlights().size(), 3u);
    const auto click_mark = [&](const Mark& mk) { (void)click_on(s, 0, mk.rect); };
    click_mark(highlights()[0]);
    ASSERT_EQ(s.mark_page, 0);
    // While that change is under way the page takes no other.
    Cmd removing = update(s, msg::Mark_Remove{});
    // The removal has been asked for but its job hasn't run, so the list still shows three marks.
    // A click on one must not open it until the new list is there.
    click_mark(highlights()[2]);
    EXPECT_EQ(s.mark_page, -1) << "not opened from a list about to change";
    doc_test::settle(s, std::move(removing));
    ASSERT_EQ(highlights().size(), 2u);
    click_mark(highlights()[1]);  // what was the third
    ASSERT_EQ(s.mark_page, 0);
    doc_test::settle(s, update(s, msg::Mark_Recolour{0x8BD17C}));
    const auto left = highlights();
    ASSERT_EQ(left.size(), 2u);
    // The heights prove which marks are left: 240 is gone, and of 260 and 280 only the latter has
    // the new colour. The tolerance of 1 allows for a rectangle that comes back slightly changed.
    EXPECT_NEAR(left[0].rect[1], 260, 1);
    EXPECT_EQ(left[0].rgb, 0xFFD54Au) << "the second keeps its colour";
    EXPECT_NEAR(left[1].rect[1], 280, 1);
    EXPECT_EQ(left[1].rgb, 0x8BD17Cu) << "the third is the one recoloured";
    doc_test::settle(s, update(s, msg::Save{}));
    EXPECT_TRUE(qpdf_checks(pdf));
    EXPECT_EQ(count_of(qpdf_json(pdf), "\"/Highlight\""), 2);
}

// A value still in its editor doesn't set the edited flag, so the flag alone isn't enough to
// decide whether closing may go ahead.
TEST(Marks_And_Saving, ClosingWithAValueTypedInItsFieldAsksAndSavesIt) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "closing.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    (void)click_on(s, 0, field_named(s, 0, "Your name")->rect);
    ASSERT_EQ(s.field_page, 0);
    veska::text_set(s.field_text, "Grace");
    ASSERT_FALSE(s.edited) << "typed, not yet sent";
    // One message does two things: it opens the question and returns the job that sends the typed
    // value.
    Cmd asked = update(s, msg::Ask_Close{});
    EXPECT_FALSE(is_quit(asked)) << "the typed value would be lost";
    EXPECT_TRUE(s.unsaved_open);
    doc_test::settle(s, std::move(asked));
    EXPECT_EQ(field_named(s, 0, "Your name")->value, "Grace");
    auto jobs = doc_test::jobs_of(update(s, msg::Unsaved_Save{}));
    // The value has already reached the helper, so one save is enough and its answer closes the
    // window.
    ASSERT_EQ(jobs.size(), 1u);
    auto saved = doc_test::run_one(std::move(jobs[0]));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(is_quit(update(s, std::move(saved[0]))));
    EXPECT_NE(qpdf_json(pdf).find("Grace"), std::string::npos);

    // Opening another document asks the same way.
    State t;
    doc_test::settle(t, open(t, pdf.string()));
    ASSERT_TRUE(t.doc);
    (void)click_on(t, 0, field_named(t, 0, "Your name")->rect);
    veska::text_set(t.field_text, "Ada");
    veska::Files other;
    other.ok = true;
    other.paths = {set.copy("pages.pdf", "other.pdf").string()};
    // Picking another file must not replace the document while a typed value is pending; the old
    // path stays until the question is answered.
    doc_test::settle(t, update(t, msg::Picked{other}));
    EXPECT_TRUE(t.unsaved_open);
    EXPECT_EQ(t.doc->path, pdf.string());
}

// The same text editor serves ordinary and password fields, so its secret flag has to be set and
// cleared as the reader moves between them.
TEST(Marks_And_Saving, APasswordFieldIsFilledInThroughASecretEditor) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "secret.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    const Field* secret = field_named(s, 0, "secret");
    ASSERT_TRUE(secret);
    ASSERT_EQ(secret->kind, Field_Kind::Password);
    (void)click_on(s, 0, secret->rect);
    ASSERT_EQ(s.field_page, 0) << "a password field takes an editor";
    EXPECT_TRUE(s.field_text.secret);
    veska::text_set(s.field_text, "hunter2");
    doc_test::settle(s, update(s, msg::Field_Leave{}));
    // The editor's own text is emptied after sending, while the value lives on in the page's
    // contents and goes into the file.
    EXPECT_EQ(s.field_text.len, 0) << "wiped once sent";
    EXPECT_EQ(field_named(s, 0, "secret")->value, "hunter2");
    // A text field after it gets an ordinary editor again.
    (void)click_on(s, 0, field_named(s, 0, "Your name")->rect);
    // Were the flag left on, the ordinary field would be treated as a secret one.
    EXPECT_FALSE(s.field_text.secret);
    (void)update(s, msg::Field_Leave{});
    doc_test::settle(s, update(s, msg::Save{}));
    EXPECT_NE(qpdf_json(pdf).find("hunter2"), std::string::npos);
}

TEST(Marks_And_Saving, ARadioButtonClickedTurnsOnAndStaysOn) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "radio.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    // Copies sorted from left to right, so index 0 is the same button before and after a change,
    // whatever order the page lists its fields in.
    const auto radios = [&] {
        std::vector<Field> out;
        for (const Field& f : s.contents.at(0)->fields)
            if (f.kind == Field_Kind::Radio) out.push_back(f);
        std::ranges::sort(out, {}, [](const Field& f) { return f.rect[0]; });
        return out;
    };
    ASSERT_EQ(radios().size(), 2u);
    ASSERT_EQ(radios()[0].value, "1");
    // Unlike a check box, a button that is on isn't turned off by a click, so there is nothing to
    // send and the document stays unedited.
    EXPECT_TRUE(doc_test::jobs_of(click_on(s, 0, radios()[0].rect)).empty()) << "on already";
    EXPECT_EQ(radios()[0].value, "1");
    EXPECT_FALSE(s.edited);
    // Turning one button on turns its neighbour off, and both values have to be read back.
    doc_test::settle(s, click_on(s, 0, radios()[1].rect));
    EXPECT_EQ(radios()[0].value, "0");
    EXPECT_EQ(radios()[1].value, "1");
    doc_test::settle(s, click_on(s, 0, radios()[1].rect));
    EXPECT_EQ(radios()[1].value, "1") << "a second click leaves it on";
}

// Takes an open note through each way its editor can be left or overtaken: closing the window,
// saving, recolouring, closing the editor and pressing elsewhere on the page. Each must send the
// typed text first.
TEST(Marks_And_Saving, ANoteIsEditedAfterItIsMadeAndTheEditIsNeverLost) {
    Setting set;
    const fs::path pdf = set.copy("pages.pdf", "edited-note.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    (void)update(s, msg::Note_Here{0, {50, 60}});
    veska::document_set_text(s.note_doc.get(), "Plover one");
    doc_test::settle(s, update(s, msg::Note_Add{}));
    // Saved at once, so that whatever is unsaved later on can only come from editing the note.
    doc_test::settle(s, update(s, msg::Save{}));
    ASSERT_FALSE(s.edited);
    // Searches the current list on each call, because a pointer kept across a change could lead
    // into a list that has been replaced.
    const auto note = [&]() -> const Mark* {
        for (const Mark& mk : s.contents.at(0)->marks)
            if (mk.kind == Mark_Kind::Note) return &mk;
        return nullptr;
    };
    ASSERT_TRUE(note());
    // True only when the click opened the mark and its editor starts with the stored text, so old
    // text left in the editor would be noticed.
    const auto open_note = [&] {
        (void)click_on(s, 0, note()->rect);
        return s.mark_page == 0 && veska::document_text(*s.mark_note) == note()->note;
    };
    ASSERT_TRUE(open_note());
    EXPECT_EQ(veska::document_text(*s.mark_note), "Plover one");
    // Closing the window with the note edited asks, and the note is sent first.
    veska::document_set_text(s.mark_note.get(), "Plover two");
    // The edit is sent with this command and the editor closes, so the question that opens already
    // covers the new text.
    Cmd asked = update(s, msg::Ask_Close{});
    EXPECT_FALSE(is_quit(asked));
    EXPECT_TRUE(s.unsaved_open);
    EXPECT_EQ(s.mark_page, -1);
    doc_test::settle(s, std::move(asked));
    EXPECT_EQ(note()->note, "Plover two");
    (void)update(s, msg::Unsaved_Cancel{});
    // Saved without closing the editor: the typed note is in the file.
    ASSERT_TRUE(open_note());
    veska::document_set_text(s.mark_note.get(), "Plover three");
    doc_test::settle(s, update(s, msg::Save{}));
    EXPECT_FALSE(s.edited);
    std::string json = qpdf_json(pdf);
    // Exactly one match, and none for the earlier text: the note is replaced, not added a second
    // time.
    EXPECT_EQ(count_of(json, "Plover three"), 1);
    EXPECT_EQ(count_of(json, "Plover two"), 0);
    // Recoloured while being edited: both go.
    veska::document_set_text(s.mark_note.get(), "Plover four");
    doc_test::settle(s, update(s, msg::Mark_Recolour{0x8BD17C}));
    EXPECT_EQ(note()->note, "Plover four");
    EXPECT_EQ(note()->rgb, 0x8BD17Cu);
    // Unchanged, it closes without a request; a press beside it closes it sending the edit.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Mark_Close{})).empty());
    ASSERT_TRUE(open_note());
    veska::document_set_text(s.mark_note.get(), "Plover five");
    // A spot away from the note, which was made at 50, 60.
    doc_test::settle(s, click_on(s, 0, {300, 300, 302, 302}));
    EXPECT_EQ(s.mark_page, -1);
    EXPECT_EQ(note()->note, "Plover five");
}

// Field_Focus tells of the focus coming and going. Coming to a field opens it only when the
// keyboard brought it there, and the value of the field left behind is sent first.
TEST(Marks_And_Saving, TheKeyboardMovingToAFieldSendsTheOneLeftAndOpensIt) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "tabbing.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    const int name = field_named(s, 0, "Your name")->id, notes = field_named(s, 0, "notes")->id,
              agree = field_named(s, 0, "agree")->id, fixed = field_named(s, 0, "fixed")->id;
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Field_Focus{0, name, true, true})).empty());
    ASSERT_EQ(s.field_id, name);
    veska::text_set(s.field_text, "Ada");
    doc_test::settle(s, update(s, msg::Field_Focus{0, notes, true, true}));
    EXPECT_EQ(s.field_id, notes);
    EXPECT_EQ(field_named(s, 0, "Your name")->value, "Ada") << "sent on leaving";
    // A field of several lines is edited in field_doc, not in the one-line field_text.
    EXPECT_EQ(veska::document_text(*s.field_doc), field_named(s, 0, "notes")->value) << "several lines";
    // The open field again, a check box, a read-only field, a field not there: nothing changes.
    for (int id : {notes, agree, fixed, 999}) {
        EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Field_Focus{0, id, true, true})).empty()) << id;
        EXPECT_EQ(s.field_id, notes) << id;
    }
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Field_Focus{0, name, true, false})).empty()) << "not by the keyboard";
    EXPECT_EQ(s.field_id, notes);
    // The focus leaving another field's editor changes nothing; leaving this one's sends it.
    veska::document_set_text(s.field_doc.get(), "Quokka");
    // The loss of focus comes from the name field, which is no longer the open one. Acting on it
    // would close the notes field while the reader is typing in it.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Field_Focus{0, name, false, false, true})).empty());
    EXPECT_EQ(s.field_id, notes);
    // The same message for the open field counts as leaving it: the text is sent and no field is
    // open afterwards.
    doc_test::settle(s, update(s, msg::Field_Focus{0, notes, false, false, true}));
    EXPECT_EQ(s.field_id, -1);
    EXPECT_EQ(field_named(s, 0, "notes")->value, "Quokka");
}

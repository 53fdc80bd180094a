// Filling in forms past the click: a value sent once the typing settles, a field of several
// lines, check boxes and choice fields worked from the keyboard, alike-named fields on other
// pages read again, a refused value's toast, a Notes row opening its mark and "Add a
// Printer…" starting the settings' printers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/testkit.hpp"
#include "veska/rich/document.hpp"
#include "veska/run/job.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

using Setting = doc_test::Real_Documents;
using doc_test::field_named;

// The message a delay command carries, and its wait; none for any other command.
struct Delayed {
    // Stays -1 for a command that isn't a delay, which is how a test sees that no wait was
    // started.
    std::int64_t ms = -1;
    std::optional<Msg> msg;
};
// The message is copied out, so it can be sent to update later, after the command is gone; the
// tests play the end of a wait that way instead of sleeping.
Delayed delayed(const Cmd& c) {
    Delayed out;
    if (c.core.kind != veska::Cmd_Kind::Delay) return out;
    out.ms = c.core.delay_ms;
    if (const Msg* m = veska::msg_get<Msg>(c.core.msg)) out.msg = *m;
    return out;
}

std::string qpdf_json(const fs::path& pdf) { return testkit::run({"qpdf", "--json", pdf.string()}).output; }

// A state with eight pages and a Doc no file was opened for, for tests that only look at what
// update changes or which jobs it returns. Pages not listed have no contents.
State with_fields(std::vector<std::pair<int, std::vector<Field>>> pages) {
    State s;
    s.doc = std::make_shared<Doc>();
    s.doc->pages.assign(8, {600, 800});
    for (auto& [p, fields] : pages) {
        auto c = std::make_shared<Page_Contents>();
        c->fields = std::move(fields);
        s.contents[p] = std::move(c);
        // Marks the page's contents as already asked for, so a test can see from the missing entry
        // that a change has them asked again.
        s.more_asked[p] = true;
    }
    return s;
}

}  // namespace

TEST(Forms_Typing, AValueGoesToTheHelperOnce700msPassWithoutAKeystroke) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "settle.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    field_focus(s, 0, *field_named(s, 0, "Your name"));
    // Three keystrokes: each starts its own 700 ms wait; only the last one's sends.
    std::vector<Msg> settles;
    // Setting the text alone tells the state nothing; Field_Typed is what starts the wait, so the
    // two always go together here.
    for (std::string_view typed : {"A", "Ad", "Ada Lovelace"}) {
        veska::text_set(s.field_text, typed);
        const Delayed d = delayed(update(s, msg::Field_Typed{}));
        EXPECT_EQ(d.ms, 700);
        ASSERT_TRUE(d.msg);
        settles.push_back(*d.msg);
    }
    // The earlier waits end after all the typing is done, as they would with quick keystrokes.
    // Each message must be known as outdated, or the helper would be sent the same value three
    // times.
    for (std::size_t i = 0; i + 1 < settles.size(); ++i)
        EXPECT_TRUE(doc_test::jobs_of(update(s, Msg(settles[i]))).empty()) << "typed since wait " << i;
    // "Ada" is the value the form came with, not the second keystroke's text.
    EXPECT_EQ(field_named(s, 0, "Your name")->value, "Ada") << "nothing sent yet";
    doc_test::settle(s, update(s, Msg(settles.back())));
    EXPECT_EQ(field_named(s, 0, "Your name")->value, "Ada Lovelace") << "read back from the helper";
    EXPECT_EQ(s.field_page, 0) << "the editor stays open";
    EXPECT_TRUE(s.edited);
    // A letter typed and taken back within the wait sends nothing: the value is the stored one.
    veska::text_set(s.field_text, "Ada Lovelacex");
    (void)update(s, msg::Field_Typed{});
    veska::text_set(s.field_text, "Ada Lovelace");
    // This wait is the latest, so it isn't dropped as outdated; it sends nothing because the text
    // equals the field's stored value.
    const Delayed back = delayed(update(s, msg::Field_Typed{}));
    ASSERT_TRUE(back.msg);
    EXPECT_TRUE(doc_test::jobs_of(update(s, Msg(*back.msg))).empty());
    // Typing then leaving at once sends on leaving; the wait that follows sends nothing more.
    veska::text_set(s.field_text, "Grace");
    // The message is kept past the leave to play a wait that ends when its editor is already
    // closed. It must neither send "Grace" again nor touch another field.
    const Delayed late = delayed(update(s, msg::Field_Typed{}));
    ASSERT_TRUE(late.msg);
    doc_test::settle(s, update(s, msg::Field_Leave{}));
    EXPECT_EQ(s.field_page, -1);
    EXPECT_EQ(field_named(s, 0, "Your name")->value, "Grace");
    EXPECT_TRUE(doc_test::jobs_of(update(s, Msg(*late.msg))).empty());
    // Keystrokes with no field open start no wait.
    EXPECT_EQ(delayed(update(s, msg::Field_Typed{})).ms, -1);
}

TEST(Forms_Typing, AWaitThatEndsWhileThePageChangesWaitsAgain) {
    State s = with_fields({{0, {{.id = 1, .kind = Field_Kind::Text, .value = "a", .name = "n"}}}});
    field_focus(s, 0, s.contents[0]->fields[0]);
    veska::text_set(s.field_text, "ab");
    const Delayed d = delayed(update(s, msg::Field_Typed{}));
    ASSERT_TRUE(d.msg);
    // A nonzero count says that page 0 still has a change under way.
    s.changing[0] = 1;  // a toggle of the same page not yet answered
    // The ended wait gives a new wait in place of a job. Sending now could let the older change's
    // answer put back fields from before the typing.
    const Delayed again = delayed(update(s, Msg(*d.msg)));
    EXPECT_EQ(again.ms, 700) << "sent only after the change before it, in typing order";
    EXPECT_EQ(s.contents[0]->fields[0].value, "a");
}

TEST(Forms_Fields, AFieldOfSeveralLinesIsEditedAsADocumentAndSavedWhole) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "lines.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    // Points at a field held by the state, whose list may be replaced by an answer. It is used
    // only up to the leave; afterwards the field is looked up by name again.
    const Field* notes = field_named(s, 0, "notes");
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->kind, Field_Kind::Multiline);
    const std::string before = notes->value;
    (void)update(s, msg::Field_Focus{0, notes->id, true, true});
    ASSERT_EQ(s.field_id, notes->id);
    EXPECT_EQ(veska::document_text(*s.field_doc), before) << "the editor starts from the value";
    // Fields of several lines are edited in field_doc, not field_text. No Field_Typed follows, so
    // it is the leave alone that has to send the text.
    veska::document_set_text(s.field_doc.get(), "first line\nsecond line");
    doc_test::settle(s, update(s, msg::Field_Leave{}));
    EXPECT_EQ(s.field_id, -1);
    EXPECT_NE(field_named(s, 0, "notes")->value.find("second line"), std::string::npos);
    doc_test::settle(s, update(s, msg::Save{}));
    EXPECT_FALSE(s.edited);
    // Reads the path that was opened, so the lines are found only if Save wrote back to that same
    // file.
    const std::string json = qpdf_json(pdf);
    EXPECT_NE(json.find("first line"), std::string::npos);
    EXPECT_NE(json.find("second line"), std::string::npos);
}

TEST(Forms_Keyboard, ACheckBoxAndAChoiceFieldReachedByTabAreWorkedWithSpace) {
    Setting set;
    const fs::path pdf = set.copy("forms.pdf", "keys.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    // The ids are taken as plain numbers up front, since each toggle below reads the fields again
    // and a kept pointer could be left hanging.
    const int agree = field_named(s, 0, "agree")->id, size = field_named(s, 0, "size")->id,
              fixed = field_named(s, 0, "fixed")->id;
    const std::string was = field_named(s, 0, "agree")->value;
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Field_Activate{})).empty()) << "no box holds the keyboard";
    (void)update(s, msg::Field_Focus{0, agree, true, true});
    // Two separate holds: keyed_id is the box Space works on, field_id the field with an open
    // editor. -1 means none in both.
    EXPECT_EQ(s.keyed_id, agree);
    EXPECT_EQ(s.field_id, -1) << "a check box takes no editor";
    // Activate names no field; it works on the one keyed_id holds, so the focus has to come first.
    doc_test::settle(s, update(s, msg::Field_Activate{}));
    EXPECT_NE(field_named(s, 0, "agree")->value, was);
    doc_test::settle(s, update(s, msg::Field_Activate{}));
    EXPECT_EQ(field_named(s, 0, "agree")->value, was) << "turned back";
    // The focus leaving the box lets it go; a read-only field never holds it.
    (void)update(s, msg::Field_Focus{0, agree, false, true});
    EXPECT_EQ(s.keyed_id, -1);
    (void)update(s, msg::Field_Focus{0, fixed, true, true});
    EXPECT_EQ(s.keyed_id, -1);
    // A choice field opens its items.
    (void)update(s, msg::Field_Focus{0, size, true, true});
    ASSERT_EQ(s.keyed_id, size);
    // Opening the items is the state's own affair, so no job goes to the helper until one is
    // picked.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Field_Activate{})).empty());
    EXPECT_EQ(s.choice_id, size);
    EXPECT_EQ(s.choice_page, 0);
}

TEST(Forms_Fields, AlikeNamedFieldsOnOtherPagesAreDrawnAndReadAgain) {
    // Page 3 shares the changed field's name under another id, so the match has to be by name.
    // Pages 5 and 6 hold check boxes without a name, to catch a match between empty names.
    State s = with_fields({{0, {{.id = 1, .kind = Field_Kind::Text, .value = "old", .name = "total"}}},
                           {3, {{.id = 7, .kind = Field_Kind::Text, .value = "old", .name = "total"}}},
                           {5, {{.id = 9, .kind = Field_Kind::Text, .value = "", .name = "other"},
                                {.id = 10, .kind = Field_Kind::Check, .value = "0"}}}});
    s.contents[6] = std::make_shared<Page_Contents>();
    s.contents[6]->fields = {{.id = 11, .kind = Field_Kind::Check, .value = "0"}};
    s.contents[0]->fields.push_back({.id = 2, .kind = Field_Kind::Check, .value = "1"});  // an empty name
    // The answer changes two fields of page 0: "total" from old to new and the nameless box from 1
    // to 0. Only the first may reach other pages.
    msg::Changed done{.doc = s.doc, .page = 0, .ok = true, .fields = true, .read = true};
    done.field_list = {{.id = 1, .kind = Field_Kind::Text, .value = "new", .name = "total"},
                       {.id = 2, .kind = Field_Kind::Check, .value = "0"}};
    (void)update(s, std::move(done));
    EXPECT_EQ(s.contents[0]->fields[0].value, "new");
    EXPECT_EQ(s.page_edits[0], 1);
    EXPECT_EQ(s.page_edits[3], 1) << "shares the name";
    EXPECT_FALSE(s.more_asked.contains(3)) << "its fields are asked again";
    EXPECT_EQ(s.page_edits[5], 0);
    EXPECT_TRUE(s.more_asked.contains(5));
    EXPECT_EQ(s.page_edits[6], 0) << "empty names are shared by nothing";
}

TEST(Forms_Fields, ARefusedValueSaysSoAndThePageKeepsItsFields) {
    State s = with_fields({{0, {{.id = 1, .kind = Field_Kind::Text, .value = "typed here", .name = "n"}}}});
    (void)update(s, msg::Changed{.doc = s.doc, .page = 0, .ok = false, .fields = true});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "That field couldn't be filled in.");
    // The refused answer carries an empty field list, which must not replace the page's own.
    EXPECT_EQ(s.contents[0]->fields.at(0).value, "typed here");
    (void)update(s, msg::Changed{.doc = s.doc, .page = 0, .ok = false, .fields = false});
    ASSERT_EQ(s.toasts.size(), 2u);
    // The fields flag alone chooses between the two messages; the answers are otherwise the same.
    EXPECT_EQ(s.toasts[1].text, "That mark couldn't be made.");
    // An answer for a document no longer open says nothing.
    (void)update(s, msg::Changed{.doc = std::make_shared<Doc>(), .page = 0, .ok = false, .fields = true});
    // Answers are matched to the open document by its pointer, so a late one from a document since
    // closed is dropped before any toast.
    EXPECT_EQ(s.toasts.size(), 2u);
}

TEST(Forms_Fields, AChangeWhoseListCantBeReadBackKeepsThePagesOwnAndCountsAsAnEdit) {
    State s = with_fields({{0, {{.id = 1, .kind = Field_Kind::Text, .value = "typed here", .name = "n"}}}});
    // A mark is added because the second answer below concerns marks, whose list must survive an
    // unread answer just as the fields do.
    s.contents[0]->marks = {{.id = "m1", .kind = Mark_Kind::Highlight}};
    (void)update(s, msg::Changed{.doc = s.doc, .page = 0, .ok = true, .fields = true, .read = false});
    // ok with read false means the change was made but the new list didn't come back. The empty
    // list in the answer then says nothing about the page.
    ASSERT_EQ(s.contents[0]->fields.size(), 1u) << "not taken for a page without fields";
    EXPECT_EQ(s.contents[0]->fields[0].value, "typed here");
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "That field couldn't be filled in.");
    EXPECT_TRUE(s.edited) << "the helper holds the value: closing asks first";
    EXPECT_EQ(s.page_edits[0], 1) << "its picture shows the value";
    // Cleared so that the check at the end shows the second answer setting it by itself.
    s.edited = false;
    (void)update(s, msg::Changed{.doc = s.doc, .page = 0, .ok = true, .fields = false, .read = false});
    ASSERT_EQ(s.contents[0]->marks.size(), 1u);
    EXPECT_EQ(s.toasts.size(), 1u) << "the mark was made";
    EXPECT_TRUE(s.edited);
}

TEST(Forms_Choices, TheItemsAFieldsValueListsArePickedAndPickingThePickedOneSendsNothing) {
    // The value is a list of item numbers parted by commas, each compared whole: "11" picks item
    // 11 and not item 1, and "01" picks nothing. Empty and unreadable parts are passed over, so
    // ",3," still gives 3. The order written doesn't matter, since the loop asks item by item.
    const struct {
        std::string_view value;
        std::vector<std::size_t> picked;  // of items 0 to 11
    } cases[] = {
        {"", {}}, {"0", {0}}, {"0,2", {0, 2}}, {"2,0", {0, 2}}, {"11", {11}}, {"1,11", {1, 11}},
        {"01", {}}, {",3,", {3}}, {"x,4", {4}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> got;
        for (std::size_t k = 0; k < 12; ++k)
            if (item_picked(c.value, k)) got.push_back(k);
        EXPECT_EQ(got, c.picked) << '"' << c.value << '"';
    }
    // Items count from 0, so the value "1" means "b" is the picked one.
    State s = with_fields({{0, {{.id = 4, .kind = Field_Kind::List, .value = "1", .items = {"a", "b", "c"}}}}});
    s.choice_page = 0;
    s.choice_id = 4;
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Choice_Pick{1})).empty());
    EXPECT_EQ(s.choice_id, -1) << "the menu closes";
    // Each pick closes the menu, so it is opened again by hand before the next.
    s.choice_page = 0;
    s.choice_id = 4;
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Choice_Pick{3})).empty()) << "past the items";
    s.choice_page = 0;
    s.choice_id = 4;
    // The job is only counted, never run: this state's Doc has no file behind it.
    EXPECT_EQ(doc_test::jobs_of(update(s, msg::Choice_Pick{2})).size(), 1u);
}

TEST(Forms_Notes, ANotesRowGoesToItsMarkAndOpensIt) {
    State s = with_fields({});
    (void)draw_wanted(s);
    // Each row's page and the second number of its rect are what Mark_Go carries along with the
    // row's index, so the first row is reached by {2, 300, 0}.
    s.notes = {{.page = 2, .id = "n1", .kind = Mark_Kind::Note, .rect = {10, 300, 30, 320}, .note = "look here"},
               {.page = 4, .id = "h2", .kind = Mark_Kind::Highlight, .rect = {10, 50, 90, 60}}};
    (void)update(s, msg::Mark_Go{2, 300, 0});
    EXPECT_EQ(s.mark_page, 2);
    EXPECT_EQ(s.mark_id, "n1");
    EXPECT_EQ(veska::document_text(*s.mark_note), "look here");
    EXPECT_EQ(s.hold_page, 2) << "and goes there";
    // A row whose list changed meanwhile only goes; the open mark stays.
    (void)update(s, msg::Mark_Go{3, 50, 1});
    // Row 1 exists but is on page 4, not 3, so the row is taken for another one and no mark is
    // opened.
    EXPECT_EQ(s.mark_id, "n1");
    (void)update(s, msg::Mark_Go{4, 50, 7});
    // Index 7 is past the two rows; it must be checked before the list is read.
    EXPECT_EQ(s.mark_id, "n1");
    (void)update(s, msg::Mark_Go{4, 50, 1});
    EXPECT_EQ(s.mark_page, 4);
    EXPECT_EQ(s.mark_id, "h2");
}

TEST(Forms_Printing, AddAPrinterStartsTheSettingsOnTheirPrintersAndClosesTheDialog) {
    testkit::Temp_Dir dir;
    const fs::path out = dir.path / "args";
    const fs::path shim = dir.path / "tanvo-settings";
    {
        // The script writes its arguments one to a line into a side file and then renames it, so
        // the waiting test never reads a half-written one. The braces close the stream first, so
        // the script is complete before it is run.
        std::ofstream f(shim);
        f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out.string() << ".part' && mv '" << out.string() << ".part' '"
          << out.string() << "'\n";
    }
    ::chmod(shim.c_str(), 0755);
    // Copied into a string, because setenv may leave getenv's pointer invalid. The old folders
    // stay behind the new one, since the script itself needs mv.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (dir.path.string() + ":" + path).c_str(), 1);
    State s = with_fields({});
    s.print.open = true;
    auto jobs = doc_test::jobs_of(update(s, msg::Print_Setup{}));
    EXPECT_FALSE(s.print.open);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(doc_test::run_one(std::move(jobs[0])).empty()) << "nothing comes back";
    ::setenv("PATH", path.c_str(), 1);
    // The program runs apart from the job that started it, so its output is waited for, up to 20
    // seconds.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(out); }, std::chrono::seconds(20)));
    std::ifstream f(out);
    std::string all((std::istreambuf_iterator<char>(f)), {});
    // The whole text is compared, so an extra argument would fail the test too.
    EXPECT_EQ(all, "--page=devices\n");
}

// Opening with the real helper: the password question, a document replacing one still
// opening, files that are no PDF, and a helper that dies with renders in flight.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/testkit.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

struct Real_Helper {
    Real_Helper() { ::setenv("TANVO_PDF_HELPER", pdfhelper::test::helper_program().c_str(), 1); }
    ~Real_Helper() { ::unsetenv("TANVO_PDF_HELPER"); }
};

bool process_gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }
// Gone, or ended and not yet reaped.
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool is_page_done(const Msg& m) { return std::holds_alternative<msg::Page_Done>(m); }

}  // namespace

TEST(Opening, ALockedDocumentAsksForItsPasswordUntilTheRightOne) {
    Real_Helper real;
    State s;
    doc_test::settle(s, open(s, pdfhelper::test::document("locked.pdf").string()));
    ASSERT_TRUE(s.locked_helper) << s.open_err;
    EXPECT_FALSE(s.password_wrong);
    EXPECT_FALSE(s.doc);
    const pid_t first = s.locked_helper->pid;

    veska::text_set(s.password, "not it");
    Cmd trying = update(s, msg::Password_Try{});
    // While it is tried the question stays up, its field keeping the keyboard.
    EXPECT_TRUE(password_asked(s));
    EXPECT_EQ(s.locked_path, pdfhelper::test::document("locked.pdf").string());
    doc_test::settle(s, std::move(trying));
    ASSERT_TRUE(s.locked_helper);
    EXPECT_TRUE(password_asked(s));
    EXPECT_TRUE(s.password_wrong);
    EXPECT_EQ(s.locked_helper->pid, first) << "the same helper asks again";
    EXPECT_EQ(veska::text_view(s.password), "") << "the typed password does not stay";

    veska::text_set(s.password, "user");
    doc_test::settle(s, update(s, msg::Password_Try{}));
    EXPECT_FALSE(s.locked_helper);
    EXPECT_FALSE(password_asked(s));
    EXPECT_TRUE(s.locked_path.empty());
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.doc->pages.size(), 3u);
    EXPECT_EQ(s.doc->password, "user");
    // The drawers opened it with the password too: the pages in view were drawn.
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(s.shown.contains(p)) << p;
    EXPECT_FALSE(s.doc->drawers[0].failed);
}

TEST(Opening, ASecondLockedDocumentStopsTheFirstOnesHelper) {
    Real_Helper real;
    testkit::Temp_Dir dir;
    const fs::path other = dir.path / "other.pdf";
    fs::copy_file(pdfhelper::test::document("locked.pdf"), other);
    State s;
    doc_test::settle(s, open(s, pdfhelper::test::document("locked.pdf").string()));
    ASSERT_TRUE(s.locked_helper);
    const pid_t first = s.locked_helper->pid;
    doc_test::settle(s, open(s, other.string()));
    ASSERT_TRUE(s.locked_helper);
    EXPECT_EQ(s.locked_path, other.string());
    EXPECT_TRUE(testkit::wait_for([&] { return process_gone(first); }));
    const pid_t second = s.locked_helper->pid;
    (void)update(s, msg::Password_Cancel{});
    EXPECT_FALSE(s.locked_helper);
    EXPECT_TRUE(testkit::wait_for([&] { return process_gone(second); }));
}

TEST(Opening, BOpenedWhileALoadsReplacesItAndAsHelpersAreReaped) {
    Real_Helper real;
    State s;
    Cmd a = open(s, pdfhelper::test::document("pages.pdf").string());
    ASSERT_TRUE(s.opening_helper);
    const pid_t a_pid = s.opening_helper->pid;
    Cmd b = open(s, pdfhelper::test::document("classic.pdf").string());
    // A's answer comes after B was asked for: it is dropped unseen, its helper gone.
    doc_test::settle(s, std::move(a));
    EXPECT_FALSE(s.doc);
    EXPECT_EQ(s.opening, pdfhelper::test::document("classic.pdf").string());
    EXPECT_TRUE(testkit::wait_for([&] { return process_gone(a_pid); })) << "no zombie left of A";
    doc_test::settle(s, std::move(b));
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.doc->path, pdfhelper::test::document("classic.pdf").string());
    EXPECT_EQ(s.title, "classic \u2014 Documents");

    // Opening another document retires this one: its three helpers are killed and reaped.
    const std::array<pid_t, 3> old{s.doc->helper->pid, s.doc->drawers[0].h->pid, s.doc->drawers[1].h->pid};
    doc_test::settle(s, open(s, pdfhelper::test::document("pages.pdf").string()));
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.doc->pages.size(), 3u);
    for (pid_t p : old) EXPECT_TRUE(testkit::wait_for([&] { return process_gone(p); })) << p;
    // The open document again: nothing happens.
    EXPECT_TRUE(doc_test::jobs_of(open(s, s.doc->path)).empty());
}

TEST(Opening, ChangesBegunWhileAnotherLoadsKeepTheOpenDocumentAndAskFirst) {
    Real_Helper real;
    State s;
    const std::string a = pdfhelper::test::document("forms.pdf").string();  // no contents
    const std::string b = pdfhelper::test::document("marks.pdf").string();  // with contents
    doc_test::settle(s, open(s, a));
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.side_tab, 1) << "no contents: the pages";
    Cmd next = open(s, b);
    ASSERT_TRUE(s.opening_helper);
    const pid_t b_pid = s.opening_helper->pid;
    s.edited = true;  // a change made on A while B opens
    doc_test::settle(s, std::move(next));
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.doc->path, a) << "A and its change stay";
    EXPECT_TRUE(s.edited);
    EXPECT_TRUE(s.unsaved_open);
    EXPECT_EQ(s.open_after, b);
    EXPECT_TRUE(testkit::wait_for([&] { return process_gone(b_pid); })) << "B's helper is not left behind";
    // The changes let go: B opens, with its contents shown.
    doc_test::settle(s, update(s, msg::Unsaved_Drop{}));
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.doc->path, b);
    EXPECT_EQ(s.side_tab, 0) << "a document with contents opens on them";
}

TEST(Opening, ADocumentReplacedWhileItIsSavedKeepsItsMainHelperForTheSave) {
    Real_Helper real;
    State s;
    doc_test::settle(s, open(s, pdfhelper::test::document("forms.pdf").string()));
    ASSERT_TRUE(s.doc);
    ASSERT_TRUE(s.doc->drawers[0].h && s.doc->drawers[1].h);
    Doc_Ref saving = s.doc;  // as the save job holds it
    s.saving = true;
    const pid_t main = s.doc->helper->pid, drawers[] = {s.doc->drawers[0].h->pid, s.doc->drawers[1].h->pid};
    doc_test::settle(s, open(s, pdfhelper::test::document("marks.pdf").string()));
    ASSERT_TRUE(s.doc);
    EXPECT_NE(s.doc, saving);
    for (pid_t p : drawers) EXPECT_TRUE(testkit::wait_for([&] { return process_ended(p); })) << "drawer " << p;
    EXPECT_FALSE(process_ended(main));
    EXPECT_EQ(helper_ask(saving->helper, {"fields", "0"}).status, 0u) << "the save's helper still answers";
    saving.reset();  // the save's answer handled
    EXPECT_TRUE(testkit::wait_for([&] { return process_gone(main); }));
}

TEST(Opening, TheSameFileOpenedTwiceWhileItLoadsOpensOnce) {
    Real_Helper real;
    State s;
    const std::string path = pdfhelper::test::document("pages.pdf").string();
    Cmd first = open(s, path);
    Cmd second = open(s, path);
    // The first answer, its helper killed by the second opening, is not taken for the second.
    doc_test::settle(s, std::move(first));
    EXPECT_EQ(s.open_err, "");
    EXPECT_EQ(s.opening, path);
    doc_test::settle(s, std::move(second));
    ASSERT_TRUE(s.doc) << s.open_err;
    EXPECT_EQ(s.doc->path, path);
}

TEST(Opening, FilesThatAreNoPdfKeepTheOpenDocumentAndAreNamed) {
    Real_Helper real;
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "notes.pdf") << "just some words\n";
    std::ofstream(dir.path / "empty.pdf").flush();
    std::ofstream(dir.path / "damaged.pdf") << "%PDF-1.7\n" << std::string(3000, '#') << "\n%%EOF\n";
    State s;
    for (const char* name : {"empty.pdf", "damaged.pdf"}) {
        State fresh;
        doc_test::settle(fresh, open(fresh, (dir.path / name).string()));
        EXPECT_FALSE(fresh.doc) << name;
        // The reader refuses it, or finds no page in it: either way the file is named.
        EXPECT_TRUE(fresh.open_err.starts_with(std::string("\u201c") + name + "\u201d ")) << fresh.open_err;
    }
    doc_test::settle(s, open(s, pdfhelper::test::document("pages.pdf").string()));
    ASSERT_TRUE(s.doc);
    doc_test::settle(s, open(s, (dir.path / "notes.pdf").string()));
    EXPECT_EQ(s.open_err, "\u201cnotes.pdf\u201d can't be read: it's empty, damaged or no PDF.");
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.doc->path, pdfhelper::test::document("pages.pdf").string());
    ASSERT_FALSE(s.toasts.empty()) << "told over the open document";
    EXPECT_EQ(s.toasts.back().text, s.open_err);
}

// A path that isn't there (a command line's, a recent file's) is said so by name, not
// taken for a damaged file.
TEST(Opening, AFileThatIsntThereIsSaidSo) {
    Real_Helper real;
    testkit::Temp_Dir dir;
    State s;
    doc_test::settle(s, open(s, (dir.path / "gone-file.mp3").string()));
    EXPECT_FALSE(s.doc);
    EXPECT_EQ(s.open_err, "\u201cgone-file.mp3\u201d isn't there.");
}

// A FIFO, a link to a device or a folder chosen in the dialog or handed over is said at once,
// by the name it was given, and no helper is started to wait on it; over an open document in
// a toast too.
TEST(Opening, WhatIsntAFileIsSaidAtOnceByItsName) {
    Real_Helper real;
    testkit::Temp_Dir dir;
    ASSERT_EQ(::mkfifo((dir.path / "pipe.pdf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path / "zero.pdf");
    fs::create_directories(dir.path / "Papers");
    const struct {
        const char* name;
        std::string said;
    } cases[] = {
        {"pipe.pdf", "\u201cpipe.pdf\u201d is a named pipe, not a file."},
        {"zero.pdf", "\u201czero.pdf\u201d is a device, not a file."},
        {"Papers", "\u201cPapers\u201d is a folder, not a file."},
    };
    State s;
    doc_test::settle(s, open(s, pdfhelper::test::document("pages.pdf").string()));
    ASSERT_TRUE(s.doc);
    for (const auto& c : cases) {
        State fresh;
        EXPECT_EQ(open(fresh, (dir.path / c.name).string()).core.kind, veska::Cmd_Kind::None) << c.name;
        EXPECT_FALSE(fresh.opening_helper) << c.name;
        EXPECT_TRUE(fresh.opening.empty()) << c.name;
        EXPECT_EQ(fresh.open_err, c.said);
        EXPECT_EQ(open(s, (dir.path / c.name).string()).core.kind, veska::Cmd_Kind::None) << c.name;
        ASSERT_FALSE(s.toasts.empty());
        EXPECT_EQ(s.toasts.back().text, c.said);
        EXPECT_EQ(s.doc->path, pdfhelper::test::document("pages.pdf").string()) << "the open document stays";
    }
}

TEST(Opening, AHelperThatDiesWithThreeRendersInFlightIsToldOnce) {
    Real_Helper real;
    State s;
    // Opened, the first pictures held back.
    doc_test::settle(s, open(s, pdfhelper::test::document("pages.pdf").string()),
                    [](const Msg& m) { return !is_page_done(m); });
    ASSERT_TRUE(s.doc);
    helper_kill(s.doc->helper);
    for (Drawer& d : s.doc->drawers) helper_kill(d.h);
    s.asked.clear();
    s.renders_out = 0;
    s.zoom = Zoom_Set::Custom;  // small enough for all three pages to be wanted
    s.scale = 0.5f;
    Cmd c = draw_wanted(s);
    std::vector<Msg> done;
    for (auto& j : doc_test::jobs_of(std::move(c)))
        for (Msg& m : doc_test::run_one(std::move(j)))
            if (is_page_done(m)) done.push_back(std::move(m));
    ASSERT_EQ(done.size(), 3u);
    for (Msg& m : done) (void)update(s, std::move(m));
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "Documents' PDF reader stopped. Open the PDF again to carry on.");
}

// What the launcher and Open With hand over: the entry's Exec line with the document's URI,
// and the path itself, name the document, resolved through the file it opens as (the
// folder reached through a link); an address of another kind is refused with the reason.
TEST(CommandLine, OpensWhatItsEntryHandsOver) {
    testkit::Temp_Dir dir;
    std::filesystem::create_directories(dir.path / "real");
    std::filesystem::create_directory_symlink(dir.path / "real", dir.path / "link");
    const std::string pdf = (dir.path / "link" / (std::string(appdb_testing::awkward_name) + ".pdf")).string();
    std::ofstream(pdf) << "x";
    const auto by_entry =
        appdb_testing::entry_argv(appdb_testing::source_entry("veska_documents", "tanvo-documents"), pdf);
    ASSERT_EQ(by_entry, (std::vector<std::string>{"tanvo-documents", uri::file_uri(pdf)}));
    for (const auto& argv : {by_entry, std::vector<std::string>{"tanvo-documents", pdf}})
        EXPECT_EQ(uri::file_to_open(first_argument(argv).value_or(""))->path, std::filesystem::canonical(pdf).string())
            << argv[1];
    EXPECT_EQ(first_argument(std::vector<std::string>{"tanvo-documents", "https://example.org/a.pdf"}),
              std::unexpected("\u201chttps://example.org/a.pdf\u201d can't be opened: only files on this computer "
                              "can, not \u201chttps:\u201d addresses."));
}

TEST(CommandLine, TheFirstArgumentIsAPathOrAFileUri) {
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "a b.pdf") << "x";
    const std::string ab = (dir.path / "a b.pdf").string();
    std::string uri = "file://" + dir.path.string() + "/a%20b.pdf";
    EXPECT_EQ(first_argument(std::vector<std::string>{"tanvo-documents", uri, "ignored"}), ab);
    EXPECT_EQ(first_argument(std::vector<std::string>{"tanvo-documents", ab}), ab);
    EXPECT_EQ(first_argument(std::vector<std::string>{"tanvo-documents"}), "");
    EXPECT_EQ(first_argument(std::vector<std::string>{"tanvo-documents", ""}), "");
    EXPECT_EQ(first_argument(std::vector<std::string>{"tanvo-documents", "file://"}),
              std::unexpected("\u201cfile://\u201d can't be opened: it doesn't name a file on this computer."));
    EXPECT_EQ(first_argument(std::vector<std::string>{"tanvo-documents", "missing.pdf"}), "missing.pdf");
    EXPECT_EQ(window_title(""), "Documents");
    EXPECT_EQ(window_title("/x/Report.PDF"), "Report \u2014 Documents");
    EXPECT_EQ(window_title("/x/x.PDF.pdf"), "x \u2014 Documents");
    EXPECT_EQ(window_title("/x/y.Pdf"), "y.Pdf \u2014 Documents");
}

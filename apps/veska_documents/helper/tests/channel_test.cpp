// The helper channel against the fake helper (framing, long bodies, helpers that die) and
// the real one (the sandbox command, a quote in a document's name); finding the helper.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_documents/helper/helper.hpp"
#include "apps/veska_documents/testing/fake_helper.hpp"
#include "testkit/testkit.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

// A function that returns a value can't use ASSERT, so a failed start is recorded and an empty
// reference comes back. helper_ask answers that with status_gone, while a test that reads h->pid
// or h->dead needs a real helper.
Helper_Ref fake(const std::string& mode, const fs::path& log) {
    Helper_Ref h = helper_start_argv(doc_test::fake_helper(mode, log.string()));
    EXPECT_TRUE(h);
    return h;
}

// A killed process that nobody has waited for keeps its /proc entry as a zombie, so a missing
// entry proves that it was reaped and not merely killed.
bool process_gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

}  // namespace

TEST(Channel, RequestsAreFramedAsTheHelperReadsThem) {
    testkit::Temp_Dir dir;
    const fs::path log = dir.path / "log";
    Helper_Ref h = fake("echo", log);
    struct Case {
        std::vector<std::string> fields;
        std::string line;  // as it reaches the helper, without its LF
    };
    // A raw TAB on the line can only be a field separator: the TAB inside "/a<TAB>b" goes out as a
    // backslash and a "t". CR, quotes, spaces and UTF-8 bytes pass unchanged, and an empty last
    // field still leaves its separator, so "find" with three fields ends in a TAB.
    const Case cases[] = {
        {{"outline"}, "outline"},
        {{"open", "/a\tb"}, "open\t/a\\tb"},
        {{"open", "/a\nb"}, "open\t/a\\nb"},
        {{"open", "/a\\b"}, "open\t/a\\\\b"},
        {{"open", "/a\rb"}, "open\t/a\rb"},
        {{"find", "caf\xc3\xa9", ""}, "find\tcaf\xc3\xa9\t"},
        {{"open", "/it's.pdf", "pass word"}, "open\t/it's.pdf\tpass word"},
    };
    // One helper serves all the cases and its log grows with each, so a single comparison at the
    // end also shows the order of the requests and that nothing extra was sent.
    std::string expected_log;
    for (const Case& c : cases) {
        Answer a = helper_ask(h.get(), c.fields);
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.body.text(), c.line);
        expected_log += c.line + "\n";
    }
    EXPECT_EQ(doc_test::fake_log(log.string()), expected_log);
    EXPECT_EQ(request_line(std::vector<std::string>{"outline"}), "outline\n");
}

TEST(Channel, BodiesUpToTheCapAreReadAndALongerOneEndsTheHelper) {
    testkit::Temp_Dir dir;
    const fs::path log = dir.path / "log";
    Helper_Ref h = fake("sizes", log);
    // An empty body is a valid answer: its status still comes through as 7, so callers must tell a
    // lost helper by status_gone and not by a size of 0.
    Answer empty = helper_ask(h, {"size 0"});
    EXPECT_EQ(empty.status, 7u);
    EXPECT_EQ(empty.body.size, 0u);
    Answer small = helper_ask(h, {"size 3"});
    EXPECT_EQ(small.status, 7u);
    EXPECT_EQ(small.body.size, 3u);
    {
        // 1073741824 is 2^30, exactly body_cap, and is still accepted. The inner block frees this
        // 1 GiB body before the next exchange.
        Answer whole = helper_ask(h, {"size 1073741824"});
        EXPECT_EQ(whole.status, 7u);
        EXPECT_EQ(whole.body.size, std::size_t{1} << 30);
    }
    // One byte above body_cap: the caller gets no partial body, and the helper is marked dead for
    // good although its process may still run.
    Answer over = helper_ask(h, {"size 1073741825"});
    EXPECT_EQ(over.status, status_gone);
    EXPECT_EQ(over.body.size, 0u);
    EXPECT_TRUE(h->dead);
    // Dead: every later exchange is 255 and writes nothing.
    EXPECT_EQ(helper_ask(h, {"size 1"}).status, status_gone);
    // Five requests were made after the start but "size 1" is absent, because the dead flag stops
    // an exchange before its write.
    EXPECT_EQ(doc_test::fake_log(log.string()), "size 0\nsize 3\nsize 1073741824\nsize 1073741825\n");
}

TEST(Channel, AHelperThatEndsOrHasNoneGivesGone) {
    // A vector does not convert to an initializer_list, so this call takes the overload with the
    // plain pointer, where null stands for no helper.
    EXPECT_EQ(helper_ask(nullptr, std::vector<std::string>{"outline"}).status, status_gone);
    testkit::Temp_Dir dir;
    // Each mode needs a helper of its own, since dead is never cleared, and a log of its own,
    // named after the mode.
    for (const char* mode : {"die", "short"}) {
        Helper_Ref h = fake(mode, dir.path / mode);
        EXPECT_EQ(helper_ask(h, {"outline"}).status, status_gone) << mode;
        EXPECT_TRUE(h->dead) << mode;
        // Its end does not end this program (a broken pipe fails the write).
        EXPECT_EQ(helper_ask(h, {"outline"}).status, status_gone) << mode;
    }
}

TEST(Channel, AKilledHelperEndsTheExchangeInFlightAndIsReaped) {
    testkit::Temp_Dir dir;
    Helper_Ref h = fake("hang", dir.path / "log");
    // Copied now because the Helper object no longer exists once h is reset below.
    const pid_t pid = h->pid;
    // Written by the asking thread and read by this one. It starts at 0 so that a store that never
    // happened can't pass for status_gone.
    std::atomic<std::uint32_t> status{0};
    std::thread asker([&] { status = helper_ask(h, {"render", "0"}).status; });
    // The kill must come after the request has reached the helper; otherwise the test might only
    // cover an exchange begun with a helper already killed.
    EXPECT_TRUE(testkit::wait_for([&] { return doc_test::fake_log((dir.path / "log").string()) == "render\t0\n"; }));
    // The asking thread holds the helper's lock while it waits for an answer, so a kill that took
    // the lock would wait as well. The join has to come before h.reset(), as the thread uses h by
    // reference.
    helper_kill(h);
    asker.join();
    EXPECT_EQ(status.load(), status_gone);
    h.reset();
    EXPECT_TRUE(process_gone(pid)) << "reaped, no zombie left";
}

// The steps depend on their order: each lookup relies on the files created so far and on those
// still absent, so moving a creation changes what the earlier lookups should find.
TEST(Channel, TheHelperIsFoundByTheVariableBesideTheProgramOrOnPath) {
    testkit::Temp_Dir dir;
    const fs::path bin = dir.path / "bin", apps = dir.path / "apps";
    fs::create_directories(bin);
    fs::create_directories(apps / "pdfhelper");
    // The files here are empty and ofstream gives them no execute permission, so the lookup must
    // not depend on a candidate being runnable.
    std::ofstream(bin / "tanvo-documents") << "";
    const std::string exe = (bin / "tanvo-documents").string();
    // Nothing beside it: the bare name, for PATH.
    EXPECT_EQ(find_helper(nullptr, exe), "tanvo-pdf-helper");
    EXPECT_EQ(find_helper("", exe), "tanvo-pdf-helper");
    // A value from the environment wins without a check that it exists, and a relative one stays
    // relative.
    EXPECT_EQ(find_helper("rel/helper", exe), "rel/helper");
    // In ../pdfhelper: the cleaned path.
    std::ofstream(apps / "pdfhelper" / "tanvo-pdf-helper") << "";
    // The folder has to exist for "documents/../pdfhelper" to resolve on disk; the expected result
    // has the ".." folded away.
    fs::create_directories(apps / "documents");
    EXPECT_EQ(find_helper(nullptr, (apps / "documents" / "tanvo-documents").string()),
              (apps / "pdfhelper" / "tanvo-pdf-helper").string());
    // Beside it first.
    std::ofstream(bin / "tanvo-pdf-helper") << "";
    EXPECT_EQ(find_helper(nullptr, exe), (bin / "tanvo-pdf-helper").string());
    EXPECT_EQ(find_helper("", exe), (bin / "tanvo-pdf-helper").string());
    // A program file replaced while it runs says nothing about where it was.
    EXPECT_EQ(find_helper(nullptr, exe + " (deleted)"), "tanvo-pdf-helper");
    EXPECT_EQ(find_helper(nullptr, ""), "tanvo-pdf-helper");
}

TEST(Channel, TheSandboxCommandShowsOnlyTheDocumentAndTheCertificates) {
    const Sandbox_Plan plan{.bwrap = "/usr/bin/bwrap", .program = "/opt/t'x/tanvo-pdf-helper",
                            .file = "/home/u/it's here.pdf", .nss_dir = "/home/u/.local/share/tanvo/certs"};
    Helper_Command c = helper_command(plan);
    EXPECT_EQ(c.nss_seen, "/nssdb");
    const auto& a = c.argv;
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.front(), "/usr/bin/bwrap");
    EXPECT_EQ(a.back(), plan.program);
    // Looks for three neighbouring arguments, so a path that merely occurs somewhere doesn't count
    // as a bind. Writing i + 2 < size avoids the unsigned wrap that size - 2 would give for a very
    // short command.
    auto bound = [&](const std::string& from, const std::string& to) {
        for (std::size_t i = 0; i + 2 < a.size(); ++i)
            if (a[i] == "--ro-bind" && a[i + 1] == from && a[i + 2] == to) return true;
        return false;
    };
    EXPECT_TRUE(bound(plan.file, plan.file));
    EXPECT_TRUE(bound(plan.nss_dir, "/nssdb"));
    EXPECT_TRUE(bound(plan.program, plan.program));
    EXPECT_TRUE(bound("/usr", "/usr"));
    for (const char* word : {"--unshare-all", "--die-with-parent", "--new-session", "--clearenv"})
        EXPECT_NE(std::find(a.begin(), a.end(), word), a.end()) << word;
    // Whole arguments are compared, so the "--ro-bind" entries are not counted.
    EXPECT_EQ(std::count(a.begin(), a.end(), "--bind"), 0) << "nothing writable";
    // Nothing else of the home folder.
    for (const std::string& w : a)
        if (w.starts_with("/home/")) {
            EXPECT_TRUE(w == plan.file || w == plan.nss_dir) << w;
        }

    // A program under /usr is not bound again; no document, no certificates: no binds of them.
    Helper_Command bare = helper_command({.bwrap = "/usr/bin/bwrap", .program = "/usr/bin/tanvo-pdf-helper"});
    // The one occurrence is the command itself; a bind would add the path twice more, as source
    // and target, and make it 3.
    EXPECT_EQ(std::count(bare.argv.begin(), bare.argv.end(), "/usr/bin/tanvo-pdf-helper"), 1);
    EXPECT_EQ(bare.nss_seen, "");
    EXPECT_EQ(std::find(bare.argv.begin(), bare.argv.end(), "/nssdb"), bare.argv.end());

    // Without bubblewrap: the program alone, given the real certificate folder.
    Helper_Command plain = helper_command({.program = "tanvo-pdf-helper", .nss_dir = "/certs"});
    EXPECT_EQ(plain.argv, std::vector<std::string>{"tanvo-pdf-helper"});
    EXPECT_EQ(plain.nss_seen, "/certs");
}

TEST(Channel, TheRealHelperOpensADocumentWithAQuoteInItsNameInAndOutOfTheSandbox) {
    testkit::Temp_Dir dir;
    const fs::path doc = dir.path / "it's \"here\".pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), doc);
    const std::string program = pdfhelper::test::helper_program().string();
    for (bool sandbox : {true, false}) {
        const std::string bwrap = sandbox ? picdecode::sandbox_program() : "";
        if (sandbox) {
            // A machine where bubblewrap doesn't work fails this test instead of skipping the
            // sandboxed half.
            ASSERT_FALSE(bwrap.empty()) << "bubblewrap does not work here";
        }
        Helper_Command c = helper_command({.bwrap = bwrap, .program = program, .file = doc.string()});
        Helper_Ref h = helper_start_argv(c.argv);
        ASSERT_TRUE(h);
        Answer a = helper_ask(h, {"open", doc.string()});
        EXPECT_EQ(a.status, 0u) << a.body.text();
        EXPECT_NE(a.body.text().find("pages 3\n"), std::string_view::npos) << a.body.text();
        if (sandbox) {
            // Only the document is there: a file beside it is not.
            const fs::path other = dir.path / "other.pdf";
            fs::copy_file(doc, other);
            // Status 4 is an answer from a living helper, unlike status_gone: the open failed
            // inside the sandbox although the file exists outside.
            EXPECT_EQ(helper_ask(h, {"open", other.string()}).status, 4u);
        }
        // The limits hold in the helper process.
        std::ifstream status("/proc/" + std::to_string(h->pid) + "/status");
        // In the sandboxed round h->pid is the process started from argv, which is bubblewrap.
        // Both limits read here are inherited across fork and exec, so they reach the helper below
        // it.
        std::string text((std::istreambuf_iterator<char>(status)), {});
        EXPECT_NE(text.find("NoNewPrivs:\t1"), std::string::npos) << text;
        if (helper_memory_limited()) {
            std::ifstream limits("/proc/" + std::to_string(h->pid) + "/limits");
            std::string l((std::istreambuf_iterator<char>(limits)), {});
            // 4294967296 is 4 << 30, the value of helper_memory in bytes.
            EXPECT_NE(l.find("4294967296"), std::string::npos) << l;
        }
    }
}

TEST(Channel, UnescapingUndoesTheHelpersEscapes) {
    EXPECT_EQ(unescaped("A\\nB"), "A\nB");
    // An unknown escape loses its backslash and keeps its letter, so "\q" gives "q". A lone
    // backslash at the very end has nothing to escape and stays.
    EXPECT_EQ(unescaped("a\\tb\\\\c\\qd"), "a\tb\\cqd");
    EXPECT_EQ(unescaped("end\\"), "end\\");
    EXPECT_EQ(unescaped(""), "");
}

// The shared command-line answer: what it prints, where, and the status it ends with.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "apps/cmdline/cmdline.hpp"
#include "testkit/testkit.hpp"

namespace {

constexpr cmdline::Option options[] = {
    {.name = "--new"}, {.name = "--page", .takes_value = true}, {.name = "-e", .ends_options = true}};
constexpr std::string_view usage = "usage: sample [--new] [--page NAME] [FILE...]\n       sample -e PROGRAM [ARG...]\n";

struct Said {
    int status = -1;  // -1: goes on
    std::string out, err;
};

Said run(std::vector<std::string> words, bool refuses_unknown = false) {
    std::vector<char*> argv;
    std::string name = "sample";
    argv.push_back(name.data());
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto end =
        cmdline::answer(int(argv.size()), argv.data(),
                        {.name = "sample", .usage = usage, .options = options, .refuses_unknown = refuses_unknown});
    Said s;
    s.out = testing::internal::GetCapturedStdout();
    s.err = testing::internal::GetCapturedStderr();
    s.status = end.value_or(-1);
    return s;
}

}  // namespace

TEST(Cmdline, AnswersHelpAndLeavesTheRestToTheProgram) {
    const std::string help = std::string(usage);
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{}, -1, ""},
        {{"--help"}, 0, help},
        {{"notes.txt", "-h"}, 0, help},
        {{"--new", "a.txt", "-"}, -1, ""},
        {{"--page", "--help"}, -1, ""},  // the page's name, not a request for help
        {{"--page=network"}, -1, ""},
        {{"--bogus", "--help"}, 0, help},  // a word the program doesn't know is its own to ignore
        {{"--bogus"}, -1, ""},
        {{"--", "--help"}, -1, ""},         // a file called --help
        {{"-e", "vim", "--help"}, -1, ""},  // the other program's
    };
    for (const Case& c : cases) {
        Said s = run(c.words);
        std::string what = testing::PrintToString(c.words);
        EXPECT_EQ(s.status, c.status) << what;
        EXPECT_EQ(s.out, c.out) << what;
        EXPECT_EQ(s.err, "") << what;
    }
}

// A program that takes no other options refuses one it doesn't list, saying so, with its
// usage, before anything else; its own options, their values, files and what follows "--"
// or an option that ends the options are not refused.
TEST(Cmdline, AProgramThatTakesNoOtherOptionsRefusesAnUnknownOne) {
    const std::string help = std::string(usage);
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;
    } cases[] = {
        {{"-x"}, 2, "sample: no option called -x\n" + help},
        {{"a.png", "--frob=1"}, 2, "sample: no option called --frob\n" + help},
        {{"--new", "--page", "-x", "a.png", "-"}, -1, ""},  // "-x" is the page's name, "-" a file
        {{"--", "-x"}, -1, ""},
        {{"-e", "vim", "-x"}, -1, ""},
        {{"-x", "--help"}, 2, "sample: no option called -x\n" + help},
    };
    for (const Case& c : cases) {
        Said s = run(c.words, true);
        std::string what = testing::PrintToString(c.words);
        EXPECT_EQ(s.status, c.status) << what;
        EXPECT_EQ(s.err, c.err) << what;
        EXPECT_EQ(s.out, "") << what;
    }
}

// Of the files a program is named, those it can't open are said on standard error, the
// program's name first, and left out; the rest are kept in their order, and the start goes on
// only while one of those named is left.
TEST(Cmdline, FilesThatArentFilesAreSaidAndLeftOut) {
    testkit::Temp_Dir dir;
    const std::string a = (dir.path / "a.txt").string(), pipe = (dir.path / "p.txt").string();
    std::ofstream(a) << "x";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string gone = (dir.path / "gone.txt").string(), folder = dir.path.string();
    const std::string said = "sample: \u201cp.txt\u201d is a named pipe, not a file.\n";
    const struct Case {
        std::vector<std::string> paths;
        uri::Takes takes;
        bool goes_on;
        std::vector<std::string> kept;
        std::string err;
    } cases[] = {
        {{pipe, a, gone}, uri::Takes::Files, true, {a, gone}, said},
        {{pipe}, uri::Takes::Files, false, {}, said},
        {{folder, pipe}, uri::Takes::Files_And_Folders, true, {folder}, said},
        {{folder},
         uri::Takes::Files,
         false,
         {},
         "sample: \u201c" + dir.path.filename().string() + "\u201d is a folder, not a file.\n"},
        {{}, uri::Takes::Files, true, {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths = c.paths;
        testing::internal::CaptureStderr();
        const bool goes_on = cmdline::keep_named_files("sample", paths, c.takes);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << testing::PrintToString(c.paths);
        EXPECT_EQ(goes_on, c.goes_on) << testing::PrintToString(c.paths);
        EXPECT_EQ(paths, c.kept) << testing::PrintToString(c.paths);
    }
    testing::internal::CaptureStderr();
    const auto named = cmdline::named_file("sample", a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->kind, files::Named_Kind::File);
}

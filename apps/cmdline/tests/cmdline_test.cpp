// The shared command-line answer: what it prints, where, and the status it ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/cmdline/cmdline.hpp"

namespace {

constexpr cmdline::Option options[] = {
    {.name = "--new"}, {.name = "--page", .takes_value = true}, {.name = "-e", .ends_options = true}};
constexpr std::string_view usage = "usage: sample [--new] [--page NAME] [FILE...]\n       sample -e PROGRAM [ARG...]\n";

struct Said {
    int status = -1;  // -1: goes on
    std::string out, err;
};

Said run(std::vector<std::string> words, bool operands = true) {
    std::vector<char*> argv;
    std::string name = "sample";
    argv.push_back(name.data());
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto end = cmdline::answer(int(argv.size()), argv.data(),
                               {.name = "sample", .usage = usage, .options = options, .operands = operands});
    Said s;
    s.out = testing::internal::GetCapturedStdout();
    s.err = testing::internal::GetCapturedStderr();
    s.status = end.value_or(-1);
    return s;
}

}  // namespace

TEST(Cmdline, AnswersHelpAndRefusesWhatTheProgramDoesNotTake) {
    const std::string bad = std::string(usage);
    struct Case {
        std::vector<std::string> words;
        bool operands;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{}, true, -1, "", ""},
        {{"--help"}, true, 0, bad, ""},
        {{"notes.txt", "-h"}, true, 0, bad, ""},
        {{"--new", "a.txt", "-"}, true, -1, "", ""},
        {{"--page", "--help"}, true, -1, "", ""},  // the page's name, not a request for help
        {{"--page=network"}, true, -1, "", ""},
        {{"--bogus"}, true, 2, "", "sample: no option called --bogus\n" + bad},
        {{"--new=1"}, true, 2, "", "sample: no option called --new\n" + bad},
        {{"--bogus=x"}, true, 2, "", "sample: no option called --bogus\n" + bad},
        {{"-x"}, true, 2, "", "sample: no option called -x\n" + bad},
        {{"--", "--help"}, true, -1, "", ""},         // a file called --help
        {{"-e", "vim", "--help"}, true, -1, "", ""},  // the other program's
        {{"notes.txt"}, false, 2, "", "sample: unknown argument notes.txt\n" + bad},
        {{"--", "x"}, false, 2, "", "sample: unknown argument x\n" + bad},
        {{"--new"}, false, -1, "", ""},
    };
    for (const Case& c : cases) {
        Said s = run(c.words, c.operands);
        std::string what = testing::PrintToString(c.words);
        EXPECT_EQ(s.status, c.status) << what;
        EXPECT_EQ(s.out, c.out) << what;
        EXPECT_EQ(s.err, c.err) << what;
    }
}

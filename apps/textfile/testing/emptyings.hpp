// For the editors' tests: emptyings of an open file as shells and programs make them, with
// the watch's notices when they come (`>` gives one as it truncates and one as it closes),
// played against an editor whose clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/textfile/textfile.hpp"

namespace textfile::testing {

struct Emptying_Step {
    int at_ms;
    const char* bytes;  // the file's new bytes before the notice; null: a notice alone
};
struct Emptying {
    const char* name;
    std::vector<Emptying_Step> steps;
    std::string last;  // the document's text in the end
};

inline std::vector<Emptying> emptyings() {
    return {
        {"> with its two notices together", {{0, ""}, {0, nullptr}}, ""},
        {"> with its second notice 50 ms later", {{0, ""}, {50, nullptr}}, ""},
        {"> with its second notice 180 ms later", {{0, ""}, {180, nullptr}}, ""},
        {"notices up to the look", {{0, ""}, {100, nullptr}, {300, nullptr}, {499, nullptr}}, ""},
        {"rewritten in place 100 ms after", {{0, ""}, {20, nullptr}, {100, "new text\n"}}, "new text\n"},
        {"rewritten in place 450 ms after", {{0, ""}, {450, "new text\n"}}, "new text\n"},
        {"emptied again before the first look", {{0, ""}, {300, "x\n"}, {350, ""}, {600, nullptr}}, ""},
        {"rewritten after the look", {{0, ""}, {700, "late\n"}}, "late\n"},
    };
}

// Plays `c` on `file`, open in an editor with the text "some text\n": `advance(ms)` moves
// the editor's clock and runs what comes due, `notice()` hands it the watch's notice and
// runs what that starts, `text()` is its document's text. The text is never empty sooner
// than the second look after the empty file was first read; in the end it is `c.last`.
template <class Advance, class Notice, class Text>
void play_emptying(const Emptying& c, const std::filesystem::path& file, Advance advance, Notice notice, Text text) {
    int emptied_at = -1, now = 0;
    auto check = [&](int step) {
        SCOPED_TRACE(::testing::Message() << "at " << now << " ms, step " << step);
        if (text().empty()) {
            ASSERT_GE(emptied_at, 0);
            EXPECT_GE(now - emptied_at, empty_wait_ms) << "believed before the second look";
        }
    };
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Emptying_Step& st = c.steps[i];
        advance(st.at_ms - now);
        now = st.at_ms;
        check(int(i));
        if (st.bytes) {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << st.bytes;
            // A stamp of its own for each version, whatever the clock's grain.
            std::filesystem::last_write_time(
                file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(int(i) + 1));
            emptied_at = *st.bytes ? -1 : now;
        }
        notice();
        check(int(i));
    }
    for (int t = 0; t < 4; ++t) {
        advance(int(empty_wait_ms / 2));
        now += int(empty_wait_ms / 2);
        check(100 + t);
    }
    EXPECT_EQ(text(), c.last);
}

}  // namespace textfile::testing

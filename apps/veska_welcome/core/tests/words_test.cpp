// The restore pages' own words: files put back, the capped lines under a step and the
// network connections a backup keeps.
#include <gtest/gtest.h>

#include "apps/veska_welcome/core/state.hpp"

namespace veska_welcome {
namespace {

// Each row is a state and the full text files_words must give for it. Between them the rows cover
// one, none and many files, an empty size (no brackets) and the change from "The other" to a bare
// number when nothing came back.
TEST(Welcome_Words, FilesBackAndConnections) {
    State s;
    // same stands last with a default, so a row without unchanged files can leave it out.
    struct Case {
        std::int64_t back, binned;
        std::string size, words;
        std::int64_t same = 0;
    } files[] = {
        {1204, 0, "3.2 GB", "1,204 files back (3.2 GB)."},
        {1, 0, "", "1 file back."},
        {0, 0, "", "0 files back."},
        {1204, 5, "3.2 GB", "1,204 files back (3.2 GB). 5 that were different here went to the Rubbish Bin."},
        {28, 0, "1 MB", "28 files back (1 MB). The other 13 were here already, the same as in the backup.", 13},
        {0, 2, "",
         "0 files back. 1 was here already, the same as in the backup. 2 that were different here went to "
         "the Rubbish Bin.",
         1},
        {3, 0, "", "3 files back. The other was here already, the same as in the backup.", 1},
        {4, 1, "", "4 files back. 1 that was different here went to the Rubbish Bin."},
    };
    // One State serves all the rows, so each pass sets all four fields again; a field left out
    // would carry over from the row before.
    for (const auto& c : files) {
        s.files_back = c.back;
        s.files_binned = c.binned;
        s.files_same = c.same;
        s.files_size = c.size;
        EXPECT_EQ(files_words(s), c.words);
    }
    // Every file of the backup is in the account: those left out on purpose are named.
    s = State{};
    s.files_back = 2;
    s.keyring_files = 1;
    s.own_files = 1;
    s.own_files_what = "the record of its backups (backup.json)";
    EXPECT_EQ(files_words(s),
              "2 files back. 1 file of the old keyring was left out: the saved passwords in it go into your keyring "
              "instead. 1 file of the old computer's own was left out: the record of its backups (backup.json).");
    // Just the own files change here. keyring_files is still 1, so the keyring sentence has to
    // come out as before while the last one turns plural.
    s.own_files = 2;
    s.own_files_what = "A and B";
    EXPECT_EQ(files_words(s),
              "2 files back. 1 file of the old keyring was left out: the saved passwords in it go into your keyring "
              "instead. 2 files of the old computer's own were left out: A and B.");
    // One connection is a Wi-Fi "or" VPN one; any other number, 0 included, takes "and" and the
    // plural.
    EXPECT_EQ(conn_words(1), "1 Wi-Fi or VPN connection");
    EXPECT_EQ(conn_words(0), "0 Wi-Fi and VPN connections");
    EXPECT_EQ(conn_words(3), "3 Wi-Fi and VPN connections");
    struct Net_Case {
        Nets nets;
        std::string words;
    } nets[] = {
        {{.wifi = 1}, "1 Wi-Fi network"},
        {{.vpn = 2, .wired = 1}, "2 VPNs and 1 wired connection"},
        {{.wifi = 2, .vpn = 1, .wired = 3}, "2 Wi-Fi networks, 1 VPN and 3 wired connections"},
        {{.missing = 4}, "No Wi-Fi or VPN connections"},
    };
    for (const auto& c : nets) EXPECT_EQ(nets_words(c.nets), c.words);
}

// Picks out the texts alone for comparing; the warn flags are checked on the notes themselves.
std::vector<std::string> texts(const Step_Notes& n, Step step) {
    std::vector<std::string> out;
    for (const auto& l : n[std::size_t(step)]) out.push_back(l.text);
    return out;
}

TEST(Welcome_Words, AStepShowsSixLinesAndCountsTheRestAndProgressReplacesItself) {
    Step_Notes n;
    note(n, Step::Files, "   12 of 40 files…", false, true);
    note(n, Step::Files, "   30 of 40 files…", false, true);
    EXPECT_EQ(texts(n, Step::Files), (std::vector<std::string>{"   30 of 40 files…"})) << "progress replaces progress";
    // A lasting line also takes away the progress line before it, so no "30 of 40" stays behind
    // once the step is done.
    note(n, Step::Files, "40 files back.", false, false);
    EXPECT_EQ(texts(n, Step::Files), (std::vector<std::string>{"40 files back."}));
    // Six lines fill the step exactly. The seventh isn't shown but opens the count line, which
    // makes seven entries, and later lines raise the count without adding entries.
    for (int i = 1; i <= 6; ++i) note(n, Step::Apps, "app " + std::to_string(i), false, false);
    EXPECT_EQ(n[std::size_t(Step::Apps)].size(), 6u);
    note(n, Step::Apps, "app 7", false, false);
    EXPECT_EQ(texts(n, Step::Apps).back(),
              "\xe2\x80\xa6"
              "and 1 more.");
    EXPECT_FALSE(n[std::size_t(Step::Apps)].back().warn);
    // The count goes from 1 to 3 with these two. App 9 carries no warning, so this also checks
    // that it doesn't wipe out the one from app 8.
    note(n, Step::Apps, "app 8 couldn't be installed", true, false);
    note(n, Step::Apps, "app 9", false, false);
    ASSERT_EQ(n[std::size_t(Step::Apps)].size(), 7u);
    EXPECT_EQ(texts(n, Step::Apps).back(),
              "\xe2\x80\xa6"
              "and 3 more.");
    EXPECT_TRUE(n[std::size_t(Step::Apps)].back().warn) << "a warning among the dropped lines stays told";
    // The loop adds 1,001 lines to the 3 already counted, which gives 1004. Past 999 it shows that
    // the number is still read back whole from the line's own text.
    for (int i = 10; i <= 1010; ++i) note(n, Step::Apps, "app", false, false);
    EXPECT_EQ(texts(n, Step::Apps).back(),
              "\xe2\x80\xa6"
              "and 1004 more.");
    // Lines belong to their own step: the notes for Files and Apps leave Secrets empty.
    EXPECT_TRUE(texts(n, Step::Secrets).empty());
}

}  // namespace
}  // namespace veska_welcome

/*
 * Checks the notification policy at its edges: values exactly at a limit and one past it, times
 * just before and after a token is due, and keys that differ by case. Most tests run a table of
 * cases through one function. The rate tests pass in made-up microsecond times, so they never
 * wait, and the icon test works on real files in a temporary folder.
 */
#include "apps/notifypolicy/policy.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace notifypolicy {
namespace {

TEST(NotifyPolicy, EachLimitIsItsOwnAndTheFirstBrokenIsNamed) {
    const std::string at(max_text, 'a'), over_text(max_text + 1, 'a'), over_path(max_path + 1, '/'),
        over_body(max_body + 1, 'b'), long_action(max_action_text + 1, 'k');
    const std::vector<std::string> ok_actions(max_action_strings, "k"), too_many(max_action_strings + 1, "k"),
        one_long{long_action};
    // Texts exactly at their limits pass, since only a greater length is refused. With both
    // summary and body too long the summary is named, because the body is never a ground for
    // refusal. The action count is given in pairs: 33 strings break the limit of 32, reported as
    // 16 actions.
    struct Case {
        Notify_Texts t;
        std::optional<std::string> refusal;
    } cases[] = {
        {{.app_name = at, .icon = std::string(max_path, '/'), .summary = at, .body = std::string(max_body, 'b'),
          .actions = ok_actions},
         std::nullopt},
        {{.app_name = over_text}, "The app name is longer than 1024 bytes"},
        {{.icon = over_path}, "The icon is longer than 4096 bytes"},
        {{.summary = over_text, .body = over_body}, "The summary is longer than 1024 bytes"},
        {{.body = over_body}, std::nullopt},  // cut, not refused
        {{.actions = too_many}, "A notification carries at most 16 actions"},
        {{.actions = one_long}, "The action is longer than 1024 bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(over_limit(c.t), c.refusal);
}

// A body over the limit is cut at a character's start and ends in "…", within the limit.
TEST(NotifyPolicy, ALongBodyIsCutWithinTheLimitAtACharacter) {
    // One-byte letters let the cut fall exactly at 16,381 bytes, which with the three bytes of the
    // ellipsis makes 16,384.
    const std::string word(60000, 'w');
    std::string accented;
    while (accented.size() < max_body + 10) accented += "\u00e9";  // two bytes each
    const struct Case {
        std::string body;
        std::string kept;  // the text before the ellipsis; the whole body when nothing is cut
        bool cut;
    } cases[] = {
        {std::string(max_body, 'b'), std::string(max_body, 'b'), false},
        {"", "", false},
        {word, word.substr(0, max_body - 3), true},
        // 16,381 bytes would end inside a two-byte letter: one fewer is kept.
        {accented, accented.substr(0, max_body - 4), true},
    };
    for (const Case& c : cases) {
        const std::string shown = cut_body(c.body);
        EXPECT_LE(shown.size(), max_body);
        EXPECT_EQ(shown, c.cut ? c.kept + "\u2026" : c.kept) << c.body.size();
    }
}

TEST(NotifyPolicy, ABurstThenTheSteadyRateEachSenderApart) {
    Rates r;
    // All calls bear the same time, so nothing refills and the burst of 100 is used up exactly.
    for (int i = 0; i < int(burst); ++i) ASSERT_TRUE(rate_take(r, ":1.5", 1'000'000)) << i;
    EXPECT_FALSE(rate_take(r, ":1.5", 1'000'000));
    EXPECT_TRUE(rate_take(r, ":1.6", 1'000'000));  // another sender has its own budget
    // 20 a second: one more after 50 ms, not before.
    EXPECT_FALSE(rate_take(r, ":1.5", 1'040'000));
    // The refused call at 1,040,000 still stored its 0.8 token. Another 11,000 µs add 0.22, which
    // makes 1.02; taking one leaves 0.02, and the 0.02 gained by 1,052,000 is not enough for the
    // next.
    EXPECT_TRUE(rate_take(r, ":1.5", 1'051'000));
    EXPECT_FALSE(rate_take(r, ":1.5", 1'052'000));
    // A clock that goes back refills nothing and takes nothing away.
    EXPECT_FALSE(rate_take(r, ":1.5", 10));
    // A rate of 0 returns before the bucket is looked at, so the empty budget no longer matters.
    r.per_s = 0;
    EXPECT_TRUE(rate_take(r, ":1.5", 1'052'000));
}

TEST(NotifyPolicy, ManySendersAreForgottenOnceWholeAgain) {
    Rates r;
    // Each sender is left with 99 tokens. From the 258th call on the map is swept each time, but
    // no time has passed, so no bucket is full and none is dropped.
    for (int i = 0; i < 300; ++i) rate_take(r, ":1." + std::to_string(i), 0);
    EXPECT_EQ(r.by_sender.size(), 300u);  // none whole yet while they keep coming at once
    // After 60 seconds all 300 buckets are back at 100 and are erased before the new sender is
    // added, which leaves just that one.
    rate_take(r, ":9.9", 60'000'000);
    EXPECT_EQ(r.by_sender.size(), 1u);
}

TEST(NotifyPolicy, OnlyTheSenderMayChangeItsOwnAndNobodyTheServers) {
    // In the last row owner and sender are equal, yet the call is refused: the own-notice flag
    // decides before the names are compared.
    struct Case {
        bool own;
        const char *owner, *sender;
        bool allowed;
    } cases[] = {
        {false, ":1.4", ":1.4", true},
        {false, ":1.4", ":1.5", false},
        {true, "", ":1.4", false},
        {true, "", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(may_change(c.own, c.owner, c.sender), c.allowed) << c.owner << c.sender;
}

TEST(NotifyPolicy, ReservedKeysActOnlyOnTheServersOwnNotices) {
    struct Case {
        bool own;
        const char* key;
        Action_Route route;
    } cases[] = {
        {true, "tanvo-update-now", Action_Route::Desktop},
        {false, "tanvo-update-now", Action_Route::Sender},
        {false, "tanvo-open-videos:/etc", Action_Route::Sender},
        {true, "default", Action_Route::Sender},
        {true, "Tanvo-update-now", Action_Route::Sender},
    };
    for (const Case& c : cases) EXPECT_EQ(route_action(c.own, c.key), c.route) << c.key;
}

void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A PNG as encoded, with its header's size patched to claim another.
std::vector<std::uint8_t> png_claiming(std::uint32_t w, std::uint32_t h) {
    veska::Image img;
    img.width = img.height = 16;
    img.pixels.assign(16 * 16 * 4, 200);
    std::vector<std::uint8_t> png = *veska::image_encode_png(img);
    // In a PNG the width is at byte 16 and the height at byte 20, both big-endian: 60000 becomes
    // 00 00 EA 60. The header's checksum is not renewed, so the huge case relies on the declared
    // size being read without it.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = std::uint8_t(w >> (24 - 8 * i));
        png[20 + i] = std::uint8_t(h >> (24 - 8 * i));
    }
    return png;
}

TEST(NotifyPolicy, IconFilesAreRegularSmallAndOfIconSize) {
    testkit::Temp_Dir dir;
    const auto fifo = dir.path / "fifo.png", huge = dir.path / "huge.png", fine = dir.path / "fine.png",
               svg = dir.path / "a.svg", big_file = dir.path / "big.png";
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_bytes(huge, png_claiming(60000, 60000));
    write_bytes(fine, png_claiming(16, 16));
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'/>";
    std::vector<std::uint8_t> padded = png_claiming(16, 16);
    // The header still claims 16 by 16, so only the file's length, one byte over the limit, can
    // refuse it.
    padded.resize(max_icon_file + 1);
    write_bytes(big_file, padded);
    struct Case {
        std::filesystem::path path;
        std::optional<Icon_Refusal> refusal;
    } cases[] = {
        {fifo, Icon_Refusal::Not_Regular},
        {huge, Icon_Refusal::Too_Many_Pixels},
        {fine, std::nullopt},
        {svg, std::nullopt},
        {big_file, Icon_Refusal::Too_Large},
        {dir.path / "missing.png", Icon_Refusal::Unreadable},
        {dir.path, Icon_Refusal::Not_Regular},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(icon_file_refusal(c.path.string()), c.refusal) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;  // a FIFO never blocks
    }
}

}  // namespace
}  // namespace notifypolicy
